/*
 * Checks the path of a slope from typed text to a listed area. Text is parsed to a ratio of rise
 * to run, the ratio gives a display string and a factor that stretches the plan area, and an
 * item's own ratio is preferred to its group's. The last two tests run the whole chain through
 * build_slope_rows, which reads measure groups, overrides and scale zones from the canvas and
 * lists measured figures before manual shapes. A ratio of 0.0 means no slope throughout.
 */
#include "core/tools/slope.h"

#include "addon_fixtures.h"
#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;
using testing_addon::rect_figure;
using testing_addon::rect_shape;
using testing_addon::zone;

// A bare number reads like 寸, the rise over a run of 10, so 4 gives 0.4 just as 4/10 and 40% do.
// Full-width digits, symbols and spaces read like the ASCII ones, and empty text is accepted as
// slope 0 rather than refused.
TEST(Slope, ParseAcceptedForms) {
  struct Case {
    const char* text;
    double r;
  } cases[] = {
      {"４寸", 0.4},  {"4 寸", 0.4},  {"4寸勾配", 0.4}, {"4", 0.4},    {"4/10", 0.4},  {"40%", 0.4},
      {"４０％", 0.4}, {"　4.5寸　", 0.45}, {"１：２", 0.5}, {"3／4", 0.75}, {"25寸", 2.5},
      {"0", 0.0},    {"", 0.0},      {"0%", 0.0},      {"0/3", 0.0},  {"0.0寸", 0.0}, {"0°", 0.0},
      {"0度", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_slope(c.text);
    ASSERT_TRUE(r.has_value());
    EXPECT_DOUBLE_EQ(*r, c.r);
  }
  EXPECT_EQ(_fmt_round(*parse_slope("1:1.5"), 4), "0.6667");
  EXPECT_EQ(_fmt_round(*parse_slope("30°"), 4), "0.5774");
  EXPECT_EQ(*parse_slope("30度"), *parse_slope("30°"));
  // Compared bit for bit: the parser must group the conversion as 45 × (π / 180), because another
  // order of operations can differ in the last digit.
  EXPECT_EQ(*parse_slope("45°"), std::tan(45.0 * (std::numbers::pi / 180.0)));
}

// A refusal is an empty optional, distinct from the 0.0 that empty text gives. It covers angles of
// 90° and more, division by zero in either notation, signs, exponents, incomplete decimals such as
// .5 and 4., and a valid start followed by leftover text.
TEST(Slope, ParseRefusedForms) {
  for (const char* text : {"90°", "95度", "1/0", "1:0", "-4", ".5", "4.", "1e1", "4寸5分", "abc", "4寸寸", "1/2/3",
                           "4,5", "+4", "勾配"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_slope(text).has_value());
  }
}

TEST(Slope, FactorAndDisplay) {
  // The factor is √(1 + r²): 0.4 gives √1.16 = 1.0770.
  EXPECT_EQ(_fmt_round(slope_factor(0.4), 4), "1.0770");
  EXPECT_EQ(_fmt_round(slope_factor(1.0), 4), "1.4142");
  EXPECT_EQ(slope_factor(0.75), 1.25);  // 3-4-5
  EXPECT_EQ(slope_factor(0.0), 1.0);
  // Negative, NaN and infinite ratios count as flat, so a bad value leaves an area unchanged.
  EXPECT_EQ(slope_factor(-1.0), 1.0);
  EXPECT_EQ(slope_factor(NAN), 1.0);
  EXPECT_EQ(slope_factor(INFINITY), 1.0);

  // The 寸 number is the ratio × 10 with at most two decimals and no trailing zeros, and the angle
  // keeps one decimal: 1 / 1.5 shows 6.67 and 33.7°. A ratio of 0.0004 rounds to 0 in both yet
  // still prints, while zero and negative ratios give empty text.
  struct Case {
    double r;
    const char* text;
  } cases[] = {
      {0.4, "4寸勾配（21.8°）"},   {0.45, "4.5寸勾配（24.2°）"}, {1.0, "10寸勾配（45.0°）"},
      {1 / 1.5, "6.67寸勾配（33.7°）"}, {0.05, "0.5寸勾配（2.9°）"}, {0.0004, "0寸勾配（0.0°）"},
      {0.0, ""},                  {-0.4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fmt_slope(c.r), c.text);
  }
  // The tangent of 45° in doubles falls just short of 1, so this checks that rounding hides the
  // gap in what is displayed.
  const double r45 = *parse_slope("45°");
  EXPECT_EQ(fmt_slope(r45), "10寸勾配（45.0°）");
  EXPECT_EQ(_fmt_round(slope_factor(r45), 4), "1.4142");
  EXPECT_EQ(_fmt_round(slope_factor(0.0004), 4), "1.0000");
}

TEST(Slope, Resolution) {
  std::vector<MeasureGroup> mg{{0, "屋根", 1}, {1, "負", 1}};
  mg[0].slope_ratio = 0.4;
  mg[1].slope_ratio = -0.3;
  EXPECT_EQ(group_slope(&mg, 1), -0.3);  // passes here
  EXPECT_EQ(group_slope(&mg, 2), 0.0);
  // An item's own ratio wins only when it is above zero; otherwise the group's applies, with a
  // negative one raised to 0.
  EXPECT_EQ(effective_slope(0.0, -0.3), 0.0);  // clamped here
  EXPECT_EQ(effective_slope(0.5, 0.4), 0.5);
  EXPECT_EQ(effective_slope(-1.0, 0.4), 0.4);

  auto e = rect_figure(1, 0, 0, 1000, 1000);
  OverrideMap m;
  EXPECT_EQ(resolve_measure_slope(&mg, &m, *e), 0.4);
  set_override(m, *e, 0.6, nullptr, false);
  EXPECT_EQ(resolve_measure_slope(&mg, &m, *e), 0.6);
  e->measure_group = 1;
  set_override(m, *e, 0.0, nullptr, false);
  EXPECT_EQ(resolve_measure_slope(&mg, &m, *e), 0.0);

  std::vector<ManualGroup> hg{{0, "M"}};
  hg[0].slope_ratio = 0.3;
  auto s = rect_shape(0, 0, 0, 10, 10);
  EXPECT_EQ(resolve_manual_slope(&hg, *s), 0.3);
  s->slope_ratio = 0.5;
  EXPECT_EQ(resolve_manual_slope(&hg, *s), 0.5);
  EXPECT_EQ(resolve_manual_slope(nullptr, *rect_shape(1, 0, 0, 10, 10)), 0.0);

  EXPECT_FALSE(any_slope_in_use(nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(any_slope_in_use(&mg, nullptr, nullptr, nullptr));
  EXPECT_TRUE(any_slope_in_use(nullptr, &hg, nullptr, nullptr));
  EXPECT_FALSE(any_slope_in_use(nullptr, nullptr, &m, nullptr));  // a mark is no slope
  ManualShapeList shapes{s};
  EXPECT_TRUE(any_slope_in_use(nullptr, nullptr, nullptr, &shapes));
}

TEST(Slope, RowsOnASmallCanvas) {
  CanvasModel canvas;
  canvas._measure_groups = {{0, "屋根", 1}, {1, "控除", 1}};
  canvas._measure_groups[0].slope_ratio = 0.75;  // factor 1.25
  canvas._measure_groups[1].slope_ratio = 0.75;
  canvas._measure_groups[1].deduct = true;
  auto roof = rect_figure(1, 0, 0, 4000, 2000, 0);       // 8 m² → 10 m²
  auto skylight = rect_figure(2, 10000, 0, 800, 1000, 1);  // 0.8 m² → 1 m², deducted
  auto excluded = rect_figure(3, 20000, 0, 1000, 1000, 0);
  excluded->subtract = true;
  auto flat = rect_figure(4, 30000, 0, 1000, 1000, 0);
  set_override(canvas._measure_slope_overrides, *flat, 1.0, &canvas.entities, false);  // √2
  canvas.entities = {roof, skylight, excluded, flat};

  std::vector<ManualGroup> hg{{0, "手動"}};
  ManualShapeList shapes{rect_shape(0, 0, 5000, 3000, 1000)};
  shapes[0]->slope_ratio = 0.75;  // 3 m² → 3.75 m²
  auto open = rect_shape(1, 0, 9000, 1000, 1000);
  open->closed = false;
  open->slope_ratio = 0.5;
  shapes.push_back(open);

  const std::map<int, std::string> names{{0, "屋根"}, {1, "控除"}};
  const SlopeRows r = build_slope_rows(canvas.entities, shapes, &canvas, &names, &hg);
  // Four rows come from six items: the excluded figure and the open shape drop out, the latter
  // despite its slope of 0.5. The labels do not close up, so the fourth figure stays 1-D.
  ASSERT_EQ(r.rows.size(), 4u);
  EXPECT_EQ(r.rows[0].label, "1-A");
  EXPECT_EQ(r.rows[0].group, "屋根");
  EXPECT_EQ(r.rows[0].factor, 1.25);
  EXPECT_DOUBLE_EQ(r.rows[0].slope_area_m2, 10.0);
  EXPECT_TRUE(r.rows[1].deduct);
  EXPECT_DOUBLE_EQ(r.rows[1].slope_area_m2, 1.0);  // positive in the row
  EXPECT_EQ(r.rows[2].label, "1-D");
  EXPECT_EQ(r.rows[2].slope, 1.0);
  // As listed: 1.00 m² × 1.4142, cut to two places (the default 切捨て).
  EXPECT_DOUBLE_EQ(r.rows[2].factor, std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(r.rows[2].slope_area_m2, 1.41);
  EXPECT_EQ(r.rows[3].kind, "manual");
  EXPECT_EQ(r.rows[3].label, "A");
  EXPECT_EQ(r.rows[3].group, "手動");
  EXPECT_DOUBLE_EQ(r.rows[3].slope_area_m2, 3.75);
  // The deducted row changes sign only in this sum, which comes to 14.16 m² because it adds the
  // listed 1.41 and not 1.4142.
  EXPECT_DOUBLE_EQ(r.total_m2, 10.0 - 1.0 + 1.41 + 3.75);
}

TEST(Slope, LabelsZonesAndDormancy) {
  CanvasModel canvas;
  canvas._base_scale = 50.0;
  canvas._scale_zones = {zone(0, 0, 1000, 2000, 100.0), zone(1000, 0, 1000, 2000, 150.0)};
  canvas._measure_groups[0].slope_ratio = 0.75;
  // Two vertices lie in the zone of factor 100 / 50 = 2 and two in that of 150 / 50 = 3. The mean
  // 2.5 is squared for an area, so 1 m² becomes 6.25 m².
  auto across = rect_figure(1, 500, 500, 1000, 1000, 0, false);  // factor 2.5: 6.25 m²
  auto plain = rect_figure(2, 5000, 0, 2000, 2000, 0, false);    // 4 m²
  canvas.entities = {across, plain};
  const SlopeRows r = build_slope_rows(canvas.entities, {}, &canvas);
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(r.rows[0].label, "計測1");
  EXPECT_EQ(r.rows[1].label, "計測2");
  EXPECT_DOUBLE_EQ(r.rows[0].area_m2, 6.25);
  EXPECT_DOUBLE_EQ(r.rows[0].listed_area_m2, 6.25);
  EXPECT_DOUBLE_EQ(r.rows[0].slope_area_m2, 7.81);  // 6.25 × 1.2500, two places
  EXPECT_DOUBLE_EQ(r.rows[1].slope_area_m2, 5.0);
  EXPECT_TRUE(r.rows[0].group.empty());

  // A tiny slope still gives a row with factor 1.0000.
  canvas._measure_groups[0].slope_ratio = 0.0004;
  EXPECT_EQ(build_slope_rows({plain}, {}, &canvas).rows.size(), 1u);

  canvas._measure_groups[0].slope_ratio = 0.0;
  // With the group ratio at 0 nothing is listed, so the figures' plain areas stay out of the total
  // as well.
  const SlopeRows none = build_slope_rows(canvas.entities, {}, &canvas);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_EQ(none.total_m2, 0.0);
}
