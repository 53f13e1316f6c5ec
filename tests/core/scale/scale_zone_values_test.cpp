/*
 * Covers the values behind scale zones, the areas of a drawing that need their own conversion. The
 * first half plans zones for a converted JWW drawing: entities are assigned to layer groups by a
 * callback on the layer name, and each group is sorted by its scale, line count and position. The
 * second half finds the main real-size zone and turns a typed denominator or a calibration result
 * into a zone value relative to it.
 */
#include "core/scale/scale_detector.h"

#include <gtest/gtest.h>

using namespace korvane;
using SD = ScaleDetector;

namespace {

// Layer names of a converted JWW drawing: "_G-L_name".
std::optional<int> glayer(std::string_view name) {
  // The length test must come first because the later ones index up to position 4. The group is
  // one lowercase hex digit, so "_a-0_x" gives 10.
  if (name.size() < 5 || name[0] != '_' || name[2] != '-' || name[4] != '_') return std::nullopt;
  const char c = name[1];
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

EntityPtr ent(const char* type, const std::string& layer, PointList pts) {
  static long long id = 1;
  auto e = std::make_shared<DrawingEntity>(type, id++);
  e->layer = layer;
  e->points = std::move(pts);
  return e;
}

// Each line is 100 wide, and n lines span (n - 1) × dy in height: 30 lines at the default step
// reach 290, and a step of 0 stacks them all at one height.
void add_lines(EntityList& ents, const std::string& layer, int n, double x0, double y0, double dy = 10.0) {
  for (int i = 0; i < n; ++i) ents.push_back(ent("LINE", layer, {{x0, y0 + i * dy}, {x0 + 100, y0 + i * dy}}));
}

}  // namespace

TEST(JwwZonePlan, NothingToPlan) {
  EntityList ents;
  add_lines(ents, "_1-0_x", 30, 0, 0);
  JwwZoneStats one{1.0, {{1, "a", 100, 30}}};
  JwwZoneStats no_groups{200.0, {}};
  JwwZoneStats unreadable{std::nullopt, {{1, "a", 100, 30}}};
  // Each entry lacks something a plan needs: a main scale other than 1, any groups, a readable
  // scale, or the statistics themselves.
  const std::vector<const JwwZoneStats*> all = {&one, &no_groups, &unreadable, nullptr};
  for (const JwwZoneStats* s : all) {
    JwwGroupZonePlan p = SD::jww_group_zone_plan(ents, s, glayer);
    EXPECT_FALSE(p.main_scale.has_value());
    EXPECT_TRUE(p.frame.empty() && p.small.empty() && p.skipped.empty() && p.zoned.empty());
  }
}

TEST(JwwZonePlan, GroupsSortedIntoLists) {
  EntityList ents;
  add_lines(ents, "_0-0_plan", 30, 0, 0);           // main scale 200: box (0,0)-(100,290)
  add_lines(ents, "_1-0_frame", 4, -500, -500);      // 1/1
  add_lines(ents, "_2-0_detail", 19, 1000, 0);       // 19 lines and 50 texts: small
  for (int i = 0; i < 50; ++i) ents.push_back(ent("TEXT", "_2-1_notes", {{1000, i * 1.0}}));
  add_lines(ents, "_3-0_touch", 20, 100, 290);       // box touches the main box at a corner: skipped
  add_lines(ents, "_4-0_stair", 20, 5000, 0, 0.0);   // all on one line: height 0
  add_lines(ents, "_5-0_gone", 25, 9000, 0);
  // The statistics still list 25 entities for group 5, but once deleted they no longer count, and
  // the group lands in none of the lists.
  for (auto& e : ents) {
    if (e->layer == "_5-0_gone") e->deleted = true;
  }
  JwwZoneStats stats{200.0,
                     {{4, "stair", 100, 20}, {0, "plan", 200, 30}, {1, "frame", 1, 4}, {2, "detail", 100, 69},
                      {3, "touch", 100, 20}, {5, "gone", 50, 25}, {6, "listed only", 100, 3}, {7, "frame2", 1, 0}}};
  JwwGroupZonePlan p = SD::jww_group_zone_plan(ents, &stats, glayer);
  EXPECT_EQ(p.main_scale, 200.0);
  ASSERT_EQ(p.frame.size(), 2u);
  EXPECT_EQ(p.frame[0].group.glayer, 1);
  EXPECT_FALSE(p.frame[0].factor.has_value());
  EXPECT_EQ(p.frame[1].group.glayer, 7);  // a 1/1 group is listed without entities too
  // Group 2 has 69 entities but only 19 lines, and the texts do not lift it over the minimum that
  // group 4 meets with 20 lines.
  ASSERT_EQ(p.small.size(), 1u);
  EXPECT_EQ(p.small[0].group.glayer, 2);
  EXPECT_DOUBLE_EQ(*p.small[0].factor, 0.5);
  ASSERT_EQ(p.skipped.size(), 1u);
  EXPECT_EQ(p.skipped[0].group.glayer, 3);
  ASSERT_EQ(p.zoned.size(), 1u);
  EXPECT_EQ(p.zoned[0].group.glayer, 4);
  // The factor is the group's scale over the main scale, 100 / 200.
  EXPECT_DOUBLE_EQ(*p.zoned[0].factor, 0.5);
  ASSERT_TRUE(p.zoned[0].rect.has_value());
  // The margin is 2 for a width of 100. The flat side also gets a small margin of 0.02, so the
  // zone never collapses to zero height.
  EXPECT_DOUBLE_EQ(p.zoned[0].rect->min_x, 5000 - 2.0);
  EXPECT_DOUBLE_EQ(p.zoned[0].rect->max_x, 5100 + 2.0);
  EXPECT_DOUBLE_EQ(p.zoned[0].rect->min_y, -0.02);
  EXPECT_DOUBLE_EQ(p.zoned[0].rect->max_y, 0.02);

  // A lower minimum turns the small group into a zone candidate.
  JwwGroupZonePlan q = SD::jww_group_zone_plan(ents, &stats, glayer, 10);
  EXPECT_TRUE(q.small.empty());
  EXPECT_EQ(q.zoned.size(), 2u);
}

TEST(ZoneValues, RealsizeMainAndManualZones) {
  ScaleZone whole;
  whole.rect = {0, 0, 1000, 1000};
  whole.scale = 1;
  whole.print_scale = 200;
  ScaleZone part;
  part.rect = {0, 0, 10, 10};
  part.scale = 0.5;
  auto m = SD::realsize_main({part, whole});
  ASSERT_TRUE(m.has_value());
  // The index refers to the list as passed in, where the main zone comes second.
  EXPECT_EQ(m->index, 1u);
  EXPECT_EQ(m->s, 1.0);
  EXPECT_EQ(m->M, 200.0);
  // With a conversion of 50 the zone is no longer real size, so its print scale cannot serve as
  // the reference.
  whole.scale = 50;
  EXPECT_FALSE(SD::realsize_main({part, whole}).has_value());
  EXPECT_FALSE(SD::realsize_main({}).has_value());

  struct DenomCase {
    double n;
    std::optional<double> s, M;
    std::optional<ManualZoneValue> out;
  };
  // Against a real-size main zone printed at 1/200, a typed 100 becomes 100 / 200 = 0.5, and 200
  // needs no zone at all. Without such a main zone, or with a main conversion of 50, the typed
  // number is itself the conversion.
  const DenomCase dcases[] = {
      {100, 1, 200, ManualZoneValue{0.5, 100}}, {200, 1, 200, std::nullopt}, {100, std::nullopt, std::nullopt, ManualZoneValue{100, std::nullopt}},
      {0, std::nullopt, std::nullopt, std::nullopt}, {100, 50, 200, ManualZoneValue{100, std::nullopt}},
  };
  for (const auto& c : dcases) EXPECT_EQ(SD::manual_zone_from_denom(c.n, c.s, c.M), c.out) << c.n;
  // Calibration snaps to a nearby standard scale: 0.52 × 200 = 104 becomes 100 and so 0.5, and
  // 48.5 becomes 50. A value with no standard close by, such as 0.7 × 200 = 140, is kept as
  // measured.
  const DenomCase ccases[] = {
      {0.52, 1, 200, ManualZoneValue{0.5, 100}}, {0.7, 1, 200, ManualZoneValue{0.7, std::nullopt}},
      {48.5, std::nullopt, std::nullopt, ManualZoneValue{50, std::nullopt}}, {0, std::nullopt, std::nullopt, std::nullopt},
      {0.37, std::nullopt, std::nullopt, ManualZoneValue{0.37, std::nullopt}},
  };
  for (const auto& c : ccases) EXPECT_EQ(SD::manual_zone_from_calibration(c.n, c.s, c.M), c.out) << c.n;

  auto items = SD::manual_zone_items(1, 200);
  ASSERT_EQ(items.size(), 12u);
  EXPECT_EQ(items[6].first, "1/200（主縮尺と同じ＝ゾーン不要）");
  EXPECT_EQ(items[5].first, "1/100（計測の換算 ×0.5）");
  // The label shows the factor, but the item carries the denominator.
  EXPECT_EQ(items[5].second, 100.0);
  auto plain = SD::manual_zone_items();
  EXPECT_EQ(plain.front().first, "1/1");
  EXPECT_EQ(plain.back().first, "1/2000");
  EXPECT_EQ(SD::manual_zone_items(std::nullopt, std::nullopt, {2.5}).front().first, "1/2.5");

  EXPECT_EQ(SD::_fmt_scale_val(2.5), "2.5");
  EXPECT_EQ(SD::_fmt_scale_val(2.0), "2");
  EXPECT_EQ(SD::_fmt_scale_val(1.0 / 3.0), "0.333");
  EXPECT_TRUE(SD::_is_realsize(1.05, 200));
  EXPECT_FALSE(SD::_is_realsize(1.2, 200));
  EXPECT_FALSE(SD::_is_realsize(1, 0));
}
