/*
 * Checks that a project record survives the way to JSON and back, and that damaged or older stored
 * text still yields a usable record.
 */
#include "core/format/project_info_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace korvane;

namespace {

// The ordered JSON type keeps keys as they were inserted, so first key, last key and opening text
// can be checked.
TEST(ProjectInfoJson, WritesEveryKeyInOrder) {
  ProjectInfo info;
  info.project_name = "南棟";
  info.site_area_m2 = 165.5;
  const nlohmann::ordered_json j = project_info_to_json(info);
  ASSERT_EQ(j.size(), 21u);
  EXPECT_EQ(j.begin().key(), "project_name");
  EXPECT_EQ((--j.end()).key(), "municipality");
  EXPECT_TRUE(j.dump().starts_with(R"({"project_name":"南棟","location":"","lot_number":)")) << j.dump();
  EXPECT_EQ(j["rounding"], 2);
  EXPECT_EQ(j["cad_type"], "JW-CAD");
  EXPECT_EQ(project_info_from_json(j), info);
}

TEST(ProjectInfoJson, StoredRecordsReadOverTheDefaults) {
  // Absent keys keep their defaults, the unknown "extra" is ignored, and the whole number 60 is
  // accepted for a decimal field.
  const ProjectInfo older = project_info_from_json_text(R"({"project_name":"A邸","allowed_bcr":60,"extra":1})");
  EXPECT_EQ(older.project_name, "A邸");
  EXPECT_EQ(older.allowed_bcr, 60.0);
  EXPECT_EQ(older.municipality, "標準（建築基準法）");
  EXPECT_EQ(older.cad_type, "JW-CAD");
  // A value of the wrong type costs only its own field; the text "3" is not converted to a number.
  const ProjectInfo wrong = project_info_from_json_text(R"({"rounding":"3","site_area_m2":"big","checker":5})");
  EXPECT_EQ(wrong.rounding, 2);
  EXPECT_EQ(wrong.site_area_m2, 0.0);
  EXPECT_EQ(wrong.checker, "");
  EXPECT_EQ(project_info_from_json_text("not json"), ProjectInfo{});
  EXPECT_EQ(project_info_from_json_text("[1,2]"), ProjectInfo{});
}

}  // namespace
