// Measure templates in memory: checking, extracting, merging and replacing
// groups, the settings that apply and the summary.
#include "core/measure/measure_template.h"

#include "core/canvas/canvas_model.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using json = TemplateJson;

// Makes a template that passes validation, so a test can break one part and know what caused the
// error. The spaces around the name are deliberate: the summary has to show it trimmed.
json tpl_with(json measure, json settings = json::object()) {
  return {{"format", "Korvane-template"}, {"version", 1},         {"name", " 戸建 "},
          {"note", ""},                  {"created", "2026-12-26"}, {"measure_groups", std::move(measure)},
          {"manual_groups", json::array()}, {"settings", std::move(settings)}};
}

// Turns the outcome into a string, so refusals and successes compare in the same way. Only
// TemplateError is caught; another exception type would fail the test.
std::string message_of(const json& tpl) {
  try {
    validate_template(tpl);
  } catch (const TemplateError& e) {
    return e.what();
  }
  return "(no error)";
}

// Extraction is lenient where reading is strict: it drops or replaces what is out of range, so
// that its own output passes validate_template.
TEST(MeasureTemplate, ExtractKeepsGroupsAndSettingsAndDropsWhatIsOutOfRange) {
  std::vector<MeasureGroup> groups(3);
  // The values are id, name, floor, deduct, repeat, thickness in mm and slope ratio.
  groups[0] = {7, "居室", 2, false, 1, 0.0, 0.0};
  groups[1] = {8, "バルコニー", 1, true, 2, 150.0, 0.4};
  groups[2] = {9, "  ", 100, false, 1, -1.0, 0.0};  // blank name, floor and thickness out of range
  // Covers three outcomes: known settings are kept, app_version moves to the top level of the
  // template, and the unknown colour is dropped.
  const json settings = {{"rounding_mode", "round"}, {"unit", 1}, {"app_version", "6.2.15"}, {"colour", "red"}};
  const json t = extract_template(measure_groups_json(groups), json::array(), settings, " 名前 ", "", "2026-12-26");
  EXPECT_EQ(t["name"], "名前");
  EXPECT_EQ(t["app_version"], "6.2.15");
  EXPECT_EQ(t["settings"], (json{{"rounding_mode", "round"}, {"unit", "m2"}})) << "a unit index is kept as its name";
  ASSERT_EQ(t["measure_groups"].size(), 3u);
  // Ids belong to one drawing. Applying a template assigns new ones or keeps those of the groups
  // already there.
  EXPECT_FALSE(t["measure_groups"][0].contains("id"));
  EXPECT_EQ(t["measure_groups"][1]["thickness_mm"], 150.0);
  // A blank name is replaced by one made from the group's position, counted from 1. Out-of-range
  // numbers are left out instead of being clamped.
  EXPECT_EQ(t["measure_groups"][2]["name"], "グループ3");
  EXPECT_FALSE(t["measure_groups"][2].contains("floor"));
  EXPECT_FALSE(t["measure_groups"][2].contains("thickness_mm"));
  // What was extracted reads back unchanged.
  EXPECT_EQ(validate_template(t), t);
}

TEST(MeasureTemplate, ReadingRefusesBadValuesWithPositionAndName) {
  struct Case {
    json group;
    const char* message;
  };
  const Case cases[] = {
      {{{"name", "床"}, {"thickness_mm", -1}}, "計測テンプレートの計測グループ 2 番目「床」の厚みの値を読めません（-1）。"},
      {{{"name", "床"}, {"floor", 100}}, "計測テンプレートの計測グループ 2 番目「床」の階の値を読めません（100）。"},
      {{{"name", "床"}, {"repeat", 1.5}}, "計測テンプレートの計測グループ 2 番目「床」の繰り返し（×N）の値を読めません（1.5）。"},
      {{{"name", ""}}, "計測テンプレートの計測グループ 2 番目の名前を読めません（\"\"）。"},
      {json(5), "計測テンプレートの計測グループ 2 番目の形式を読めません（5）。"},
      {{{"name", "床"}, {"deduct", 1}}, "計測テンプレートの計測グループ 2 番目「床」の差引の値を読めません（1）。"},
  };
  for (const Case& c : cases) {
    // The valid group "A" comes first, so the faulty one has to be reported as the second; this
    // shows that positions count from 1.
    EXPECT_EQ(message_of(tpl_with(json::array({{{"name", "A"}}, c.group}))), c.message);
  }
  EXPECT_EQ(message_of(tpl_with(json::array({{{"name", "A"}, {"repeat", 2.0}}}))), "(no error)") << "2.0 is integral";
  // The quoted value is cut after 40 characters: the opening quote and 39 of the 60 letters, then
  // an ellipsis. The closing quote falls in the part cut off.
  const std::string long_name(60, 'x');
  EXPECT_EQ(message_of(tpl_with(json::array({{{"name", "A"}, {"floor", long_name}}}))),
            "計測テンプレートの計測グループ 1 番目「A」の階の値を読めません（\"" + std::string(39, 'x') + "…）。");
}

TEST(MeasureTemplate, FormatVersionAndSettingsChecks) {
  json t = tpl_with(json::array());
  EXPECT_EQ(message_of(t), "(no error)");
  // The version must be an integer of at least 1. Even 1.0 is refused, unlike a repeat of 2.0,
  // which is accepted as integral.
  for (const json& v : {json("1"), json(true), json(0), json(1.0)}) {
    t["version"] = v;
    EXPECT_EQ(message_of(t), not_a_template_message()) << v.dump();
  }
  t["version"] = 2;
  EXPECT_EQ(message_of(t), "この計測テンプレートは新しい版の Korvane で作られています（テンプレート形式 2・この版で読めるのは 1 まで）。Korvane を更新してから開いてください。");
  // Each field is put back before the next one is broken, since otherwise the earlier check would
  // answer first.
  t["version"] = 1;
  t["format"] = "other";
  EXPECT_EQ(message_of(t), not_a_template_message());
  t["format"] = "Korvane-template";
  t["note"] = 5;
  EXPECT_EQ(message_of(t), "計測テンプレートのメモを読めません（5）。");
  t["note"] = nullptr;
  // An unknown word or an out-of-range unit index is dropped silently, while a value of the wrong
  // type, such as the 3 used below, is an error.
  t["settings"] = {{"rounding_mode", "banker"}, {"unit", 9}, {"calc_method", "heron"}};
  EXPECT_EQ(validate_template(t)["settings"], (json{{"calc_method", "heron"}})) << "unknown values dropped";
  t["settings"] = {{"rounding_mode", 3}};
  EXPECT_EQ(message_of(t), "計測テンプレートの出力の設定「端数処理」の値を読めません（3）。");
}

TEST(MeasureTemplate, MergeKeepsEveryExistingGroupInPlace) {
  const json existing = json::array({{{"id", 0}, {"name", "B"}, {"repeat", 1}}, {{"id", 1}, {"name", "C"}}});
  // A comes first in the template but lands last in the result, because existing groups hold their
  // places and only unmatched ones are appended.
  auto [out, report] = apply_groups(json::array({{{"name", "A"}}, {{"name", "B"}, {"repeat", 1}}}), existing, "merge");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["name"], "B");
  EXPECT_EQ(out[1]["name"], "C");
  EXPECT_EQ(out[2]["name"], "A");
  EXPECT_EQ(out[2]["id"], 2) << "a new id skips the ids in use";
  EXPECT_EQ(report.added, std::vector<std::string>{"A"});
  EXPECT_EQ(report.kept, (std::vector<std::string>{"B", "C"})) << "B matched, nothing changed";
  EXPECT_TRUE(report.updated.empty());

  // A changed value updates the group in place, keeping its id and position, so figures assigned
  // to it stay with it.
  auto [out2, report2] = apply_groups(json::array({{{"name", "B"}, {"repeat", 3}}}), existing, "merge");
  EXPECT_EQ(out2[0]["repeat"], 3);
  EXPECT_EQ(out2[0]["id"], 0);
  EXPECT_EQ(report2.updated, std::vector<std::string>{"B"});
  EXPECT_EQ(existing[0]["repeat"], 1) << "the input list is not changed";

  // An existing group can be matched only once, so the second B finds no partner and becomes a new
  // group.
  auto [out3, report3] = apply_groups(json::array({{{"name", "B"}}, {{"name", "B"}}}), existing, "merge");
  ASSERT_EQ(out3.size(), 3u) << "the second B of the template is appended";
  EXPECT_EQ(out3[2]["name"], "B");
}

TEST(MeasureTemplate, ReplaceWarnsOfGroupsThatGoOrMove) {
  const json existing = json::array({{{"id", 4}, {"name", "A"}}, {{"id", 5}, {"name", "B"}}});
  // The last argument is the first id to hand out, giving 10 and 11 instead of reusing 4 and 5.
  auto [out, report] = apply_groups(json::array({{{"name", "B"}}, {{"name", "C"}, {"deduct", true}}}), existing,
                                    "replace", 10);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (json{{"id", 10}, {"name", "B"}}));
  EXPECT_EQ(out[1], (json{{"id", 11}, {"name", "C"}, {"deduct", true}}));
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{
                "テンプレートに無いグループは無くなります: 「A」。そのグループに入れた計測済みの図形があれば、所属が変わります。",
                "「B」の順番が 2 番目から 1 番目に変わります（計測済みの図形はグループの順番で所属を持つため、所属が変わります）。"}));
  // An empty group list changes nothing in either mode; even replace does not wipe the existing
  // groups.
  for (const char* mode : {"replace", "merge"}) {
    auto [kept, r] = apply_groups(json::array(), existing, mode);
    EXPECT_EQ(kept, existing) << mode;
    EXPECT_EQ(r.kept, (std::vector<std::string>{"A", "B"})) << mode;
  }
  EXPECT_THROW(apply_groups(json::array(), existing, "append"), TemplateError);
}

TEST(MeasureTemplate, StandardsFixTheRoundingAndTheSummaryListsTwentyGroups) {
  // The chosen standard overrides the template's own rounding mode: truncate goes in and round
  // comes out.
  EXPECT_EQ(apply_settings(tpl_with(json::array(), {{"sekisan_std", "mlit"}, {"rounding_mode", "truncate"}})),
            (json{{"rounding_mode", "round"}, {"sekisan_std", "mlit"}}));
  json groups = json::array();
  for (int i = 1; i <= 25; ++i) groups.push_back({{"name", "G" + std::to_string(i)}});
  // Sets each optional field once to fix its wording and order: 12.3456 is shown as 12.35mm, a
  // slope of 0.4 as 4寸 and floor −1 as -1F. With 25 groups, 20 are named and the other 5 only
  // counted.
  groups[0] = {{"name", "屋根"}, {"slope_ratio", 0.4}, {"thickness_mm", 12.3456}, {"deduct", true}, {"repeat", 2}, {"floor", -1}};
  const std::string text = describe(tpl_with(groups, {{"unit", "tsubo"}}));
  EXPECT_EQ(text,
            "テンプレート「戸建」（2026-12-26 作成）\n"
            "計測グループ 25 件: 屋根［差引・厚み12.35mm・4寸勾配・×2・-1F］／G2／G3／G4／G5／G6／G7／G8／G9／G10／G11／"
            "G12／G13／G14／G15／G16／G17／G18／G19／G20／ほか 5 件\n"
            "手動計測グループ: なし\n"
            "出力の設定: 単位（計測） 坪");
  EXPECT_NE(describe(tpl_with(json::array())).find("出力の設定: 含みません（今の設定のまま）"), std::string::npos);
}

// A field absent from the JSON takes its default in the record, as deduct does here by becoming
// false.
TEST(MeasureTemplate, GroupsGoBackIntoTheCanvasRecords) {
  const auto groups = measure_groups_from_json(json::array({{{"id", 3}, {"name", "A"}, {"floor", 2}, {"repeat", 4}}}));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].id, 3);
  EXPECT_EQ(groups[0].floor, 2);
  EXPECT_EQ(groups[0].repeat, 4);
  EXPECT_FALSE(groups[0].deduct);
}

}  // namespace
}  // namespace korvane
