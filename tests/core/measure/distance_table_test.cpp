/*
 * Checks the table that lists measured distances: which rows a group produces, how they are
 * marked, how lengths are scaled and rounded, and what reaches the grand total. Each test places
 * groups in the canvas's `_dist_groups`, calls `build_distance_table`, and compares labels, flags
 * and lengths. Table lengths are in millimetres, and `format_distance` turns them into text in a
 * unit chosen by index. The last test runs the same path on the shared agreement fixture.
 */
#include "core/measure/distance_table.h"

#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace korvane {
namespace {

// The length is derived from the end points, so `dist_mm` cannot disagree with the position that
// decides a segment's scale zone.
DistanceSegment seg(double x1, double y1, double x2, double y2, std::string label, bool subtract = false) {
  DistanceSegment s;
  s.p1 = {x1, y1};
  s.p2 = {x2, y2};
  s.dist_mm = std::hypot(x2 - x1, y2 - y1);
  s.label = std::move(label);
  s.subtract = subtract;
  return s;
}

// `recompute_total` has to follow the assignment of the segments, since the group's total is
// worked out from them.
std::shared_ptr<DistanceGroup> group(std::string name, std::vector<DistanceSegment> segs) {
  auto g = std::make_shared<DistanceGroup>();
  g->name = std::move(name);
  g->segments = std::move(segs);
  g->recompute_total();
  return g;
}

std::vector<std::string> labels(const DistanceTable& t) {
  std::vector<std::string> out;
  for (const auto& r : t.rows) out.push_back(r.label);
  return out;
}

TEST(DistanceTable, NoGroupGivesNoRowsAndAZeroTotal) {
  CanvasModel c;
  const DistanceTable t = build_distance_table(c);
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(format_distance(t.grand_total_mm, DEFAULT_DISTANCE_UNIT, 3), "0.000 m");
}

// The second argument is a unit index (0 mm, 1 m, 2 cm) and the third the number of decimals.
TEST(DistanceTable, LengthsFormatByUnitAndDigits) {
  EXPECT_EQ(format_distance(12345.0, 0, 0), "12,345 mm");
  EXPECT_EQ(format_distance(12345.0, 1, 3), "12.345 m");
  EXPECT_EQ(format_distance(12345.0, 2, 1), "1,234.5 cm");
}

// Each segment is 1000.4 mm, which reads 1.000 m. Three such rows must total 3.000 m, although the
// raw sum of 3001.2 mm would read 3.001 m. The fourth, summary-only group adds one more rounded
// metre to the grand total.
TEST(DistanceTable, ShownTotalsAreTheSumsOfTheShownRows) {
  CanvasModel c;
  c._dist_groups = {group("計測1", {seg(0, 0, 1000.4, 0, "A"), seg(0, 0, 1000.4, 0, "B"), seg(0, 0, 1000.4, 0, "C")}),
                    group("計測2", {seg(0, 0, 1000.4, 0, "D")})};
  c._dist_groups[1]->summary_only = true;  // one row: its total, rounded once
  struct Case {
    int unit, dp;
    const char* group_total;
    const char* grand;
  } cases[] = {{1, 3, "3.000 m", "4.000 m"},     // rows 1.000 m each
               {-1, -1, "3.001 m", "4.002 m"},   // unrounded sums (3.0012, 4.0016)
               {0, 0, "3,000 mm", "4,000 mm"}};  // rows 1,000 mm
  for (const Case& k : cases) {
    const DistanceTable t = build_distance_table(c, k.unit, k.dp);
    // Passing -1 asks for unrounded sums, so the test picks metres with three decimals itself to
    // make the extra 1.2 mm and 1.6 mm visible.
    const int unit = k.unit < 0 ? 1 : k.unit, dp = k.dp < 0 ? 3 : k.dp;
    ASSERT_EQ(t.rows.size(), 5u);
    EXPECT_EQ(format_distance(t.rows[0].length_mm, unit, dp), unit == 1 ? "1.000 m" : "1,000 mm");
    EXPECT_EQ(format_distance(t.rows[3].length_mm, unit, dp), k.group_total) << k.unit;
    EXPECT_EQ(format_distance(t.grand_total_mm, unit, dp), k.grand) << k.unit;
  }
}

// The first segment's midpoint (600, 100) lies in the zone, so 1000 mm counts as 1000 × 100 / 50 =
// 2000 mm. The second has its midpoint at x = 6500, outside the zone, and stays at 1000 mm.
TEST(DistanceTable, SegmentsInAZoneUseTheMidpointFactor) {
  CanvasModel c;
  c._base_scale = 50.0;
  c._scale_zones = {ScaleZone{RectF{0, 0, 5000, 5000}, 100.0}};  // factor 2
  c._dist_groups = {group("計測1", {seg(100, 100, 1100, 100, "計測1-A"), seg(6000, 0, 7000, 0, "計測1-B")})};
  c._dist_current_grp = 0;
  const DistanceTable t = build_distance_table(c);
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(format_distance(t.rows[0].length_mm, 1, 3), "2.000 m");
  EXPECT_EQ(format_distance(t.rows[1].length_mm, 1, 3), "1.000 m");
  EXPECT_EQ(t.rows[2].label, "── 計測1 小計");
  EXPECT_DOUBLE_EQ(t.grand_total_mm, 3000.0);
}

// The second group always contributes 1000 mm. With 外周 at 3000 mm the grand total is 4000 when
// counted, 1000 when excluded and 1000 − 3000 = −2000 when deducted.
TEST(DistanceTable, GroupStatesDecideMarksGreyRowsAndTheGrandTotal) {
  struct Case {
    bool subtract;
    std::optional<bool> deduct;
    DistGroupState state;
    const char* total_label;
    bool grey;
    double grand;
  } cases[] = {
      {false, std::nullopt, DistGroupState::Counted, "── 外周 小計", false, 4000.0},
      {true, false, DistGroupState::Excluded, "── 【除外】外周 小計", true, 1000.0},
      {false, true, DistGroupState::Deduct, "── 【差引−】外周 小計", false, -2000.0},
      // Both flags (no operation makes this): shown as deduct, grey, subtracted.
      {true, true, DistGroupState::Deduct, "── 【差引−】外周 小計", true, -2000.0},
  };
  for (const Case& k : cases) {
    CanvasModel c;
    auto g = group("外周", {seg(0, 0, 3000, 0, "外周-A"), seg(0, 0, 500, 0, "外周-B", true)});
    g->subtract = k.subtract;
    g->deduct = k.deduct;
    c._dist_groups = {g, group("計測2", {seg(0, 0, 1000, 0, "計測2-A")})};
    const DistanceTable t = build_distance_table(c);
    // Two segments and a subtotal for 外周, then one segment and a subtotal for 計測2.
    ASSERT_EQ(t.rows.size(), 5u);
    const DistanceTableRow& total = t.rows[2];
    EXPECT_TRUE(total.is_total());
    EXPECT_EQ(total.state, k.state);
    EXPECT_EQ(total.label, k.total_label);
    EXPECT_EQ(total.grey, k.grey);
    EXPECT_DOUBLE_EQ(total.length_mm, 3000.0);  // positive also when deducting
    // Grey follows the group's `subtract` flag rather than its state, so a group that only deducts
    // keeps its normal colour.
    EXPECT_EQ(t.rows[0].grey, k.subtract);
    // The excluded segment: grey, its own state, out of the group's total.
    EXPECT_TRUE(t.rows[1].grey);
    EXPECT_TRUE(t.rows[1].excluded_segment);
    EXPECT_FALSE(t.rows[0].excluded_segment);
    EXPECT_DOUBLE_EQ(t.grand_total_mm, k.grand);
  }
}

// The summary row carries the whole group, 100 + 200 = 300 mm. A group without segments yields no
// row, with or without `summary_only`.
TEST(DistanceTable, SummaryOnlyGroupsShowOneRowAndEmptyGroupsNone) {
  CanvasModel c;
  auto r = group("R部", {seg(0, 0, 100, 0, "R部-A"), seg(0, 0, 200, 0, "R部-B")});
  r->summary_only = true;
  auto empty = group("空", {});
  empty->summary_only = true;
  c._dist_groups = {r, empty, group("計測3", {})};
  const DistanceTable t = build_distance_table(c);
  EXPECT_EQ(labels(t), (std::vector<std::string>{"⚡ R部 合計"}));
  EXPECT_DOUBLE_EQ(t.rows[0].length_mm, 300.0);
}

TEST(DistanceTableAgreement, FixtureGrandTotalByHand) {
  CanvasModel c;
  testing::install_area_agreement(c);
  // 壁A 3000 (its 500 excluded), 壁B excluded, 開口 800 deducted.
  const DistanceTable t = build_distance_table(c);
  EXPECT_EQ(format_distance(t.grand_total_mm, 1, 3), "2.200 m");
  EXPECT_EQ(format_distance(t.grand_total_mm, 0, 0), "2,200 mm");
}

}  // namespace
}  // namespace korvane
