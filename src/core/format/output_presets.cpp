/*
 * Serves fixed tables of report presets and municipal rounding rules, and carries out the rounding
 * that such a rule names. Two function-local static tables are built on first use and not changed
 * afterwards, so references into them stay valid for the run of the program. Lookups scan a table
 * from the top and fall back to its first row, which makes row order part of the behaviour. A
 * municipal row stores its modes as text keys, and the same keys select the rounding, the dialog
 * text and the list mode.
 */
#include "core/format/output_presets.h"

#include "core/format/number_format.h"
#include "core/figures/vertex_numbering.h"

#include <cmath>

namespace korvane {

namespace {

struct KeyedPreset {
  std::string key;
  OutputPreset preset;
};

// Row order is the order of preset_names(), and the first row is what get_preset() returns for an
// unknown key, so a new preset belongs below it. The keys must match the PRESET_ constants of the
// class letter for letter.
const std::vector<KeyedPreset>& presets() {
  using V = VertexNumberConverter;
  static const std::vector<KeyedPreset> table = {
      {"kenchiku",
       {"建築確認", false, false, false, V::MODE_VERTEX_ONLY, {"applicant", "lot_number", "rounding"},
        "民間確認検査機関・特定行政庁向け"}},
      {"kancho",
       {"官庁営繕", true, true, false, V::MODE_BOTH,
        {"surveyor", "company", "survey_date", "survey_method", "cad_type", "coordinate_system"},
        "国・県・市の公共建築工事向け"}},
      {"minkan",
       {"民間設計", false, false, true, V::MODE_VERTEX_ONLY, {"project_name", "drawing_number", "checker", "approver"},
        "設計事務所・工務店の社内資料向け"}},
      {"survey",
       {"測量成果品", true, true, false, V::MODE_SURVEY_ONLY,
        {"surveyor", "company", "registration_number", "equipment", "coordinate_system", "source_map"},
        "測量会社の成果品提出向け"}},
  };
  return table;
}

struct NamedMunicipality {
  std::string name;
  MunicipalPreset preset;
};

// The rows start with the same modes and date and differ in name and source; exceptions are
// patched in below. The first and last rows are addressed by position, so a new municipality goes
// between them.
const std::vector<NamedMunicipality>& municipalities() {
  static const std::vector<NamedMunicipality> table = [] {
    const std::pair<const char*, const char*> rows[] = {
        {"標準（建築基準法）", "建築基準法施行規則第1条の3"},
        {"札幌市", "札幌市建築確認申請の手引き"},
        {"仙台市", "仙台市建築指導課"},
        {"さいたま市", "さいたま市建築指導部"},
        {"千葉市", "千葉市建築指導課"},
        {"横浜市", "横浜市建築局建築指導部"},
        {"川崎市", "川崎市まちづくり局建築審査課"},
        {"相模原市", "相模原市建築審査課"},
        {"新潟市", "新潟市建築指導課"},
        {"静岡市", "静岡市建築指導課"},
        {"浜松市", "浜松市建築指導課"},
        {"名古屋市", "名古屋市住宅都市局"},
        {"京都市", "京都市都市計画局"},
        {"大阪市", "大阪市都市計画局建築確認課"},
        {"堺市", "堺市建築都市局建築安全課"},
        {"神戸市", "神戸市住宅都市局"},
        {"岡山市", "岡山市建築指導課"},
        {"広島市", "広島市都市整備局指導部建築指導課"},
        {"北九州市", "北九州市建築都市局"},
        {"福岡市", "福岡市住宅都市局"},
        {"熊本市", "熊本市都市建設局建築指導課"},
        {"東京都（特別区）", "東京都都市整備局市街地建築部"},
        {"高松市", "高松市建築指導課"},
        {"松山市", "松山市建築指導課"},
        {"那覇市", "那覇市建築指導課"},
        {"カスタム", "ユーザー設定"},
    };
    std::vector<NamedMunicipality> out;
    for (const auto& [name, source] : rows) {
      out.push_back({name, {"truncate_2decimal", "down_1decimal", "down_1decimal", source, "2024-04-01", ""}});
    }
    out.front().preset.notes = "標準規定。自治体指定がない場合。";
    for (auto& m : out) {
      // Matched by the exact row text, so renaming the row above without this line would leave its
      // notes empty.
      if (m.name == "東京都（特別区）") m.preset.notes = "23特別区共通の標準規定";
    }
    out.back().preset.updated.clear();
    out.back().preset.notes = "任意設定。変更するとその設定が使用されます。";
    return out;
  }();
  return table;
}

}  // namespace

const OutputPreset& FormatPresetManager::get_preset(std::string_view key) {
  for (const KeyedPreset& p : presets()) {
    if (p.key == key) return p.preset;
  }
  return presets().front().preset;
}

std::vector<std::pair<std::string, std::string>> FormatPresetManager::preset_names() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const KeyedPreset& p : presets()) out.emplace_back(p.key, p.preset.name);
  return out;
}

std::pair<std::string, std::string> FormatPresetManager::preset_description_lines(const OutputPreset& preset) {
  std::string extras;
  auto add = [&extras](bool on, const char* text) {
    if (!on) return;
    if (!extras.empty()) extras += "　";
    extras += text;
  };
  add(preset.show_signature, "署名欄あり");
  add(preset.show_survey_info, "測量情報あり");
  add(preset.show_internal_check, "社内チェック欄あり");
  return {"<b>" + preset.name + "</b> — " + preset.description, extras};
}

const std::vector<std::string>& FormatPresetManager::municipality_names() {
  // Copied once from the table in the same order, so a position here is also the row's position
  // there.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const NamedMunicipality& m : municipalities()) out.push_back(m.name);
    return out;
  }();
  return names;
}

const MunicipalPreset& FormatPresetManager::get_municipality(std::string_view name) {
  for (const NamedMunicipality& m : municipalities()) {
    if (m.name == name) return m.preset;
  }
  return municipalities().front().preset;
}

// Area keys and ratio keys share one chain, so truncate_2decimal and down_2decimal both cut to two
// places. A ratio of 60.49 becomes 60.4 with down_1decimal.
double FormatPresetManager::apply_municipality_round(double value, std::string_view mode) {
  // The list rounding's rules, so a ratio on a step (37.8 % held as
  // 37.7999…) stays on it like every area does.
  if (mode == "truncate_2decimal" || mode == "down_2decimal") return _truncate_area(value, 2, "truncate");
  if (mode == "truncate_3decimal") return _truncate_area(value, 3, "truncate");
  if (mode == "round_2decimal") return round_to_decimals(value, 2);
  if (mode == "ceil_2decimal") return _truncate_area(value, 2, "ceil");
  if (mode == "down_1decimal") return _truncate_area(value, 1, "truncate");
  return value;
}

std::string FormatPresetManager::area_round_mode_text(std::string_view mode) {
  if (mode == "truncate_2decimal") return "小数第3位以下切捨て (12.345→12.34)";
  if (mode == "truncate_3decimal") return "小数第4位以下切捨て";
  if (mode == "round_2decimal") return "小数第3位四捨五入 (12.345→12.35)";
  if (mode == "ceil_2decimal") return "小数第3位以上切上げ";
  return std::string(mode);
}

std::string FormatPresetManager::ratio_round_mode_text(std::string_view mode) {
  if (mode == "down_1decimal") return "小数第2位以下切捨て (60.49%→60.4%)";
  if (mode == "down_2decimal") return "小数第3位以下切捨て";
  return std::string(mode);
}

// The number of places is dropped: truncate_3decimal maps to "truncate" just like
// truncate_2decimal, and so does an unknown key. The places have to come from elsewhere.
std::string FormatPresetManager::list_rounding_mode_for(std::string_view area_round_mode) {
  if (area_round_mode == "round_2decimal") return "round";
  if (area_round_mode == "ceil_2decimal") return "ceil";
  return "truncate";
}

}  // namespace korvane
