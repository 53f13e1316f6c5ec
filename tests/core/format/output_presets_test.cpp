/*
 * Checks two lookup tables, output presets and municipal rules, and the project record that starts
 * from them. Lookups do not fail on an unknown key: they fall back to the standard entry. The
 * rounding key of a municipality is used in several ways, to round a value, to give an explanatory
 * text and to choose the mode for lists, and the tests cover each with known and unknown keys.
 */
#include "core/format/output_presets.h"

#include "core/figures/vertex_numbering.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

using F = FormatPresetManager;

// Names come as pairs of key and label in a fixed order. An unknown key gives the
// building-confirmation preset, the same one as "kenchiku".
TEST(OutputPresets, TableAndFallback) {
  const auto names = F::preset_names();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], (std::pair<std::string, std::string>{"kenchiku", "建築確認"}));
  EXPECT_EQ(names[3], (std::pair<std::string, std::string>{"survey", "測量成果品"}));
  EXPECT_EQ(F::get_preset("nonsense").name, "建築確認");
  const OutputPreset& kancho = F::get_preset(F::PRESET_KANCHO);
  EXPECT_TRUE(kancho.show_signature && kancho.show_survey_info && !kancho.show_internal_check);
  EXPECT_EQ(kancho.vertex_mode, VertexNumberConverter::MODE_BOTH);
  EXPECT_EQ(F::get_preset(F::PRESET_SURVEY).vertex_mode, VertexNumberConverter::MODE_SURVEY_ONLY);
  EXPECT_EQ(F::get_preset(F::PRESET_MINKAN).extra_fields,
            (std::vector<std::string>{"project_name", "drawing_number", "checker", "approver"}));
  const auto [head, extras] = F::preset_description_lines(kancho);
  EXPECT_EQ(head, "<b>官庁営繕</b> — 国・県・市の公共建築工事向け");
  EXPECT_EQ(extras, "署名欄あり　測量情報あり");
  // A preset without extras gives an empty second line, not a missing one.
  EXPECT_EQ(F::preset_description_lines(F::get_preset("kenchiku")).second, "");
}

TEST(MunicipalPresets, TableAndFallback) {
  const auto& names = F::municipality_names();
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(names.front(), "標準（建築基準法）");
  EXPECT_EQ(names.back(), "カスタム");
  EXPECT_EQ(F::get_municipality("どこか").source, "建築基準法施行規則第1条の3");
  EXPECT_EQ(F::get_municipality("東京都（特別区）").notes, "23特別区共通の標準規定");
  EXPECT_EQ(F::get_municipality("那覇市").updated, "2024-04-01");
  EXPECT_EQ(F::get_municipality("カスタム").updated, "");
  EXPECT_EQ(F::get_municipality("横浜市").bcr_round_mode, "down_1decimal");
}

// 1.15 must survive truncation although 1.15 * 100 is 114.99999999999999 in doubles.
// "round_2decimal" works on the binary value with ties to even: 0.125 gives 0.12. An unknown mode
// returns the value unrounded.
TEST(MunicipalPresets, Rounding) {
  struct Case {
    double value;
    const char* mode;
    double expected;
  };
  const Case cases[] = {
      {60.49, "down_1decimal", 60.4},      {12.345, "truncate_2decimal", 12.34},
      {1.15, "truncate_2decimal", 1.15},   {12.345, "ceil_2decimal", 12.35},
      {12.34, "ceil_2decimal", 12.34},     {2.675, "round_2decimal", 2.67},
      {0.125, "round_2decimal", 0.12},     {12.3456, "truncate_3decimal", 12.345},
      {12.349, "down_2decimal", 12.34},    {12.3456, "other", 12.3456},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(F::apply_municipality_round(c.value, c.mode), c.expected) << c.value << " " << c.mode;
  }
  EXPECT_EQ(F::area_round_mode_text("round_2decimal"), "小数第3位四捨五入 (12.345→12.35)");
  EXPECT_EQ(F::ratio_round_mode_text("down_1decimal"), "小数第2位以下切捨て (60.49%→60.4%)");
  // An unknown key is shown as it stands.
  EXPECT_EQ(F::area_round_mode_text("weird"), "weird");
  EXPECT_EQ(F::list_rounding_mode_for("truncate_3decimal"), "truncate");
  EXPECT_EQ(F::list_rounding_mode_for("ceil_2decimal"), "ceil");
  EXPECT_EQ(F::list_rounding_mode_for("round_2decimal"), "round");
  // For lists an unknown key means truncation, unlike the value rounding above, which then leaves
  // the number alone.
  EXPECT_EQ(F::list_rounding_mode_for("x"), "truncate");
}

TEST(ProjectInfo, DefaultsAreIndependent) {
  ProjectInfo a = F::default_project_info();
  const ProjectInfo b = F::default_project_info();
  EXPECT_EQ(a.cad_type, "JW-CAD");
  EXPECT_EQ(a.rounding, 2);
  EXPECT_EQ(a.municipality, "標準（建築基準法）");
  EXPECT_EQ(a.site_area_m2, 0.0);
  // Changing one record must not reach the defaults handed out before or after it.
  a.project_name = "changed";
  EXPECT_NE(a, b);
  EXPECT_TRUE(F::default_project_info().project_name.empty());
}

}  // namespace
