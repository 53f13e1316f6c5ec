/*
 * Checks how repeat counts are parsed and shown, and how build_repeat_rows turns figures and
 * manual shapes into one row per group. Each area is scaled by its zone and rounded on its own,
 * then summed per group and multiplied by the group's repeat count; deducted groups are subtracted
 * from the grand total. Nothing is built unless some group repeats, so the tests set a count above
 * 1 before they expect rows.
 */
#include "core/figures/group_repeat.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"

#include <gtest/gtest.h>

#include <limits>

using namespace korvane;

TEST(GroupRepeat, ParseRepeat) {
  struct Case {
    const char* in;
    std::optional<int> out;
  };
  // Full-width digits, the multiplication marks and the counters 回 and 倍 are accepted around the
  // number. What remains has to be a whole value from 1 to 999: 1e2 passes as 100, while 2.5 is
  // refused, not rounded.
  const Case cases[] = {
      {"３回", 3},  {"×12", 12},   {"x2倍", 2},        {"2.0", 2},         {" X*x 4 回", 4},
      {"999", 999}, {"1", 1},      {"1e2", 100},       {"2.5", std::nullopt}, {"0", std::nullopt},
      {"1000", std::nullopt},      {"abc", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt},       {"-3", std::nullopt}, {"×", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The explicit view selects the text form of parse_repeat, beside the forms for double and
    // long long.
    EXPECT_EQ(parse_repeat(std::string_view(c.in)), c.out);
  }
  EXPECT_EQ(parse_repeat(2.0), 2);
  EXPECT_EQ(parse_repeat(2.5), std::nullopt);
  EXPECT_EQ(parse_repeat(std::numeric_limits<double>::infinity()), std::nullopt);
  EXPECT_EQ(parse_repeat(7LL), 7);
  EXPECT_EQ(parse_repeat(0LL), std::nullopt);

  EXPECT_EQ(fmt_repeat(3LL), "×3");
  // A count of 1 shows nothing, as do negative and fractional ones, so only a real repetition
  // leaves a mark.
  EXPECT_EQ(fmt_repeat(1LL), "");
  EXPECT_EQ(fmt_repeat(-2LL), "");
  EXPECT_EQ(fmt_repeat(4.0), "×4");
  EXPECT_EQ(fmt_repeat(2.5), "");
}

TEST(GroupRepeat, GroupCountsAndUse) {
  std::vector<MeasureGroup> m = {{0, "A", 1}, {2, "B", 1}};
  std::vector<ManualGroup> h = {{0, "M"}};
  EXPECT_EQ(group_repeat(m, 0), 1);
  // An index beyond the list counts as a single repeat, as does any index into an empty list.
  EXPECT_EQ(group_repeat(m, 5), 1);
  EXPECT_EQ(group_repeat(std::vector<MeasureGroup>{}, 0), 1);
  EXPECT_FALSE(any_repeat_in_use(m, h));
  m[1].repeat = 1000;  // out of range counts as 1
  EXPECT_EQ(group_repeat(m, 1), 1);
  EXPECT_FALSE(any_repeat_in_use(m, h));
  // A repeat in a manual group is enough, even while each measured group still counts as 1.
  h[0].repeat = 2;
  EXPECT_TRUE(any_repeat_in_use(m, h));
}

namespace {

// Named with its type because build_repeat_rows also takes shared ManualShape pointers, and a bare
// {} would not say which is meant.
const std::vector<RepeatManualShape> kNoShapes;

EntityPtr figure(double area_mm2, int group, bool subtract = false) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  // The area is set directly and is not derived from the points, whose triangle covers only 200
  // mm². Points and centroid only place the figure inside the scale zone used below.
  e->area = area_mm2;
  e->measure_group = group;
  e->subtract = subtract;
  e->centroid = {10, 10};
  e->points = {{0, 0}, {20, 0}, {20, 20}};
  return e;
}

}  // namespace

TEST(GroupRepeat, BuildRowsWithDeductAndExcluded) {
  CanvasModel view;
  // Figures name their group by position in this list, not by the first number of an entry: a
  // figure with group 1 belongs to 吹抜, whose number is 2.
  view._measure_groups = {{0, "1階", 1}, {2, "吹抜", 1}, {3, "除外のみ", 1}};
  view._measure_groups[0].repeat = 3;
  view._measure_groups[1].repeat = 2;
  view._measure_groups[1].deduct = true;

  // With all counts 1 nothing is built.
  CanvasModel plain;
  auto none = build_repeat_rows({figure(1e6, 0)}, kNoShapes, &plain);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.grand_total_m2, 0.0);

  EntityList ents = {
      figure(10.004e6, 0), figure(5.006e6, 0),
      figure(7e6, 0, /*subtract=*/true),  // excluded: not counted
      figure(2.0e6, 1),
      figure(1.0e6, 2, true),             // a group of excluded figures only: no row
      figure(0.5e6, 9),                   // outside the list: group 0
  };
  auto deleted = figure(100e6, 0);
  deleted->deleted = true;
  ents.push_back(deleted);

  // The fourth value is an area in mm². The last is an optional area in m² that is used in its
  // place when present, as in the second shape.
  std::vector<RepeatManualShape> shapes = {
      {true, false, 0, 3.0e6, std::nullopt},
      {true, false, 0, 0.0, 1.239},        // the canvas's real area, truncated to 1.23
      {false, false, 0, 50e6, std::nullopt},  // open: ignored
  };
  std::vector<ManualGroup> hgroups = {{0, "敷地"}};
  std::map<int, std::string> names = {{0, "1F"}};
  // The name map overrides the group's own name, so 1階 appears as 1F; 吹抜 has no entry and keeps
  // its name.
  auto r = build_repeat_rows(ents, shapes, &view, &names, &hgroups);
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[0].kind, "measure");
  EXPECT_EQ(r.rows[0].group, "1F");
  EXPECT_EQ(r.rows[0].count, 3);
  // Each area is cut to two decimals before adding: 10.00 + 5.00 + 0.50 = 15.50. Cutting only the
  // sum of 15.510 would give 15.51.
  EXPECT_NEAR(r.rows[0].once_m2, 15.50, 1e-9);
  EXPECT_EQ(r.rows[0].repeat, 3);
  EXPECT_NEAR(r.rows[0].total_m2, 46.50, 1e-9);
  EXPECT_EQ(r.rows[1].group, "吹抜");
  EXPECT_TRUE(r.rows[1].deduct);
  EXPECT_NEAR(r.rows[1].total_m2, 4.00, 1e-9);
  EXPECT_EQ(r.rows[2].kind, "manual");
  EXPECT_EQ(r.rows[2].group, "敷地");
  EXPECT_EQ(r.rows[2].count, 2);
  EXPECT_NEAR(r.rows[2].once_m2, 4.23, 1e-9);
  // A group that is not repeated still gets its row once another group is, so the grand total
  // covers everything: 46.50 - 4.00 + 4.23 = 46.73.
  EXPECT_EQ(r.rows[2].repeat, 1);
  EXPECT_NEAR(r.grand_total_m2, 46.50 - 4.00 + 4.23, 1e-9);
}

TEST(GroupRepeat, SpecExampleAndRoundingMode) {
  CanvasModel view;
  // A new canvas already holds one measuring group, named グループ1, so index 0 exists without any
  // setup.
  view._measure_groups[0].repeat = 3;
  auto r = build_repeat_rows({figure(10.004e6, 0), figure(5.006e6, 0)}, kNoShapes, &view);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_NEAR(r.rows[0].once_m2, 15.00, 1e-9);
  EXPECT_NEAR(r.rows[0].total_m2, 45.00, 1e-9);
  EXPECT_EQ(r.rows[0].group, "グループ1");
  auto c = build_repeat_rows({figure(10.004e6, 0), figure(5.006e6, 0)}, kNoShapes, &view, nullptr, nullptr, "ceil");
  // Rounding up also works per figure: 10.01 + 5.01 = 15.02, where rounding up the sum of 15.010
  // would give 15.01.
  EXPECT_NEAR(c.rows[0].once_m2, 15.02, 1e-9);
}

TEST(GroupRepeat, ScaleZonesScaleFigures) {
  CanvasModel view;
  view._measure_groups[0].repeat = 2;
  view._base_scale = 50;
  ScaleZone z;
  z.rect = {0, 0, 100, 100};
  z.scale = 100;  // factor 2 against the base
  view._scale_zones.push_back(z);
  auto r = build_repeat_rows({figure(1.0e6, 0)}, kNoShapes, &view);
  ASSERT_EQ(r.rows.size(), 1u);
  // The factor applies to lengths and so enters an area squared: 1 m² × 2² = 4 m², then 8 m² for
  // two repeats.
  EXPECT_NEAR(r.rows[0].once_m2, 4.0, 1e-9);
  EXPECT_NEAR(r.grand_total_m2, 8.0, 1e-9);
}

TEST(GroupRepeat, CanvasManualShapesAndZones) {
  CanvasModel view;
  view._manual_groups = {{0, "敷地"}, {1, "住戸"}};
  view._manual_groups[1].repeat = 4;
  view._base_scale = 50;
  ScaleZone z;
  z.rect = {0, 0, 1000, 1000};
  z.scale = 100;  // factor 2 inside
  view._scale_zones.push_back(z);

  auto square = [](long long id, double x0, double side, int group) {
    auto s = std::make_shared<ManualShape>(id);
    s->vertices = {{x0, 0}, {x0 + side, 0}, {x0 + side, side}, {x0, side}};
    s->closed = true;
    s->group_id = group;
    // Has to follow the vertices and the closed flag, since an open shape computes to 0 and leaves
    // its stored area unchanged.
    s->compute_area();
    return s;
  };
  std::vector<std::shared_ptr<ManualShape>> shapes = {square(0, 0, 1000, 1),      // inside: 1 m² × 4
                                                      square(1, 5000, 1000, 1),   // outside: 1 m²
                                                      square(2, 0, 500, 0)};
  EXPECT_NEAR(view.get_manual_shape_area_m2(*shapes[0]), 4.0, 1e-12);
  EXPECT_NEAR(view.get_manual_shape_area_m2(*shapes[1]), 1.0, 1e-12);

  auto r = build_repeat_rows({}, shapes, &view);
  ASSERT_EQ(r.rows.size(), 2u);
  // Rows follow the order of the groups, not of the shapes: group 0 comes first although its only
  // shape is last in the list.
  EXPECT_EQ(r.rows[0].group, "敷地");
  EXPECT_NEAR(r.rows[0].once_m2, 1.0, 1e-12);  // 0.25 m² × 2²
  EXPECT_EQ(r.rows[1].repeat, 4);
  EXPECT_NEAR(r.rows[1].once_m2, 5.0, 1e-12);
  // Group 1 adds 4 m² from inside the zone and 1 m² from outside, and repeats four times: 1 + 5 ×
  // 4 = 21.
  EXPECT_NEAR(r.grand_total_m2, 21.0, 1e-12);

  // The canvas's own area function, when given, wins; a failing one counts as none.
  auto given = build_repeat_rows({}, shapes, &view, nullptr, nullptr, "truncate", 2,
                                 [](const ManualShape&) { return 2.0; });
  // With 2 m² for every shape, group 0 gives 2 and the two shapes of group 1 give 4, repeated four
  // times: 18 in all, with no zone factor on top.
  EXPECT_NEAR(given.grand_total_m2, 2.0 + 4 * 4.0, 1e-12);
  auto failing = build_repeat_rows({}, shapes, &view, nullptr, nullptr, "truncate", 2,
                                   [](const ManualShape&) -> double { throw std::runtime_error("x"); });
  // After a throw the stored areas count without the zone factor: 0.25 m² for group 0 and 1 + 1 m²
  // for group 1, repeated four times, so 8.25.
  EXPECT_NEAR(failing.grand_total_m2, 0.25 + 4 * 2.0, 1e-12);
}
