/*
 * Pins down how BuildingShapeAnalyzer scores an outline against a rectangle, matches its size to
 * standard sizes and sorts it into a kind. The helpers rect and rhombus60 build the two recurring
 * outlines, one that should pass as a rectangle and one with equal sides but slanted corners. The
 * single measures are tested first, and classify, whose result brings kind, size match and
 * measures together, comes last. Tests share no state, and the case tables use EXPECT checks under
 * SCOPED_TRACE, so one failing case is named and the rest still run.
 */
#include "core/geometry/building_shape_analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

using BSA = BuildingShapeAnalyzer;

PointList rect(double w, double h, bool closed) {
  PointList p{{0, 0}, {w, 0}, {w, h}, {0, h}};
  // The repeated first point makes five points of four corners; callers pass both forms because
  // the closing point must not change the result.
  if (closed) p.push_back(p.front());
  return p;
}

// Corners run 60, 120, 60, 120 degrees, each 30 off a right angle, while all four sides equal
// side.
PointList rhombus60(double side) {
  const double a = std::numbers::pi / 3.0;
  return {{0, 0}, {side, 0}, {side + side * std::cos(a), side * std::sin(a)},
          {side * std::cos(a), side * std::sin(a)}};
}

}  // namespace

TEST(BuildingShapeAnalyzer, RectQualityScoreCases) {
  struct Case {
    const char* name;
    PointList pts;
    std::optional<double> area;
    // A negative value means no exact score is checked, only the 0 to 1 range.
    double expected;
  };
  // Side squared times sin 60°, about 866,025; its box is 1500 wide and equally high, so the area
  // part is 2/3 and the whole score 0.4 + 0.1333 + 0.1333 = 0.6667.
  const double rhombus_area = 1000.0 * 1000.0 * std::sin(std::numbers::pi / 3.0);
  const Case cases[] = {
      {"closed rectangle with its area", rect(1000, 2000, true), 2e6, 1.0},
      {"closed rectangle without area", rect(1000, 2000, true), std::nullopt, 0.9},
      {"open rectangle with zero area counts as no area", rect(1000, 2000, false), 0.0, 0.9},
      {"repeated point makes a zero-length side", {{0, 0}, {10, 0}, {10, 0}, {0, 10}}, 50.0, 0.0},
      {"three points", {{0, 0}, {10, 0}, {10, 10}}, 50.0, 0.0},
      {"rhombus 60/120: sides 1, corners 1-30/45, area part over its box",
       rhombus60(1000), rhombus_area,
       0.4 * 1.0 + 0.4 * (1.0 - 30.0 / 45.0) + 0.2 * (rhombus_area / (1500.0 * rhombus_area / 1000.0))},
      // Opposite sides 1000 and 900 differ by 10 %: side score 1 - 0.5.
      {"trapezoid", {{0, 0}, {1000, 0}, {950, 500}, {50, 500}}, std::nullopt, -1.0},
      {"non-finite coordinate", {{0, 0}, {NAN, 0}, {10, 10}, {0, 10}}, 100.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double got = BSA::rect_quality_score(c.pts, c.area);
    if (c.expected >= 0) {
      EXPECT_NEAR(got, c.expected, 1e-9);
    }
    EXPECT_GE(got, 0.0);
    EXPECT_LE(got, 1.0);
  }
}

TEST(BuildingShapeAnalyzer, OrthogonalityAndSides) {
  EXPECT_TRUE(BSA::is_orthogonal(rect(10, 20, true)));
  EXPECT_FALSE(BSA::is_orthogonal({{0, 0}, {10, 0}, {10, 0}, {0, 10}}));
  EXPECT_FALSE(BSA::is_orthogonal(rhombus60(10)));
  // The corners are off by exactly 30 degrees, so the extra 1e-9 absorbs rounding in the computed
  // angles.
  EXPECT_TRUE(BSA::is_orthogonal(rhombus60(10), 30.0 + 1e-9));
  // The corner at (1, 0) is square, but three points are too few.
  EXPECT_FALSE(BSA::is_orthogonal({{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_TRUE(BSA::opposite_sides_equal(rhombus60(10)));
  // The parallel sides are 1000 and 900, a difference of 0.1 of the longer, which exceeds the
  // default tolerance.
  EXPECT_FALSE(BSA::opposite_sides_equal({{0, 0}, {1000, 0}, {950, 500}, {50, 500}}));
  EXPECT_TRUE(BSA::opposite_sides_equal({{0, 0}, {1000, 0}, {950, 500}, {50, 500}}, 0.1 + 1e-9));
}

TEST(BuildingShapeAnalyzer, LongPolygonIsJudgedOnFirstFourPoints) {
  // L-shaped room: the first four points make a proper rectangle corner run.
  const PointList l_shape{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}, {0, 3000}, {-1000, 3000}};
  EXPECT_NEAR(BSA::rect_quality_score(l_shape, 2e6), 1.0, 1e-12);
  // rectangularity_score alone takes the box of every point: 3000 x 3000.
  EXPECT_NEAR(BSA::rectangularity_score(l_shape, 4e6), 4.0 / 9.0, 1e-12);
  EXPECT_EQ(BSA::rectangularity_score(l_shape, std::nullopt), 0.0);
  EXPECT_EQ(BSA::rectangularity_score(l_shape, -5.0), 0.0);
  // 500 over a box of 100 would give 5, so the ratio is capped at 1.
  EXPECT_EQ(BSA::rectangularity_score(rect(10, 10, false), 500.0), 1.0);
}

TEST(BuildingShapeAnalyzer, IsRectangleAndNormalize) {
  EXPECT_TRUE(BSA::is_rectangle(rect(900, 2000, true), 1.8e6));
  EXPECT_FALSE(BSA::is_rectangle(rect(900, 2000, true), 1.0e6));  // rectangularity 0.56
  // A missing area does not rule a rectangle out, although rectangularity_score alone returns 0
  // for it.
  EXPECT_TRUE(BSA::is_rectangle(rect(900, 2000, true)));
  EXPECT_FALSE(BSA::is_rectangle(rhombus60(100)));

  // x runs from 0 to 11 and y from 2 to 22, so the returned area is that of the box, 11 × 20 =
  // 220, not of the slanted input.
  const auto [box, area] = BSA::normalize_to_rectangle({{1, 2}, {11, 3}, {10, 22}, {0, 21}});
  EXPECT_EQ(box, (PointList{{0, 2}, {11, 2}, {11, 22}, {0, 22}, {0, 2}}));
  EXPECT_DOUBLE_EQ(area, 220.0);
  const PointList two{{0, 0}, {1, 1}};
  // Fewer than three points come back unchanged with area 0.
  const auto [same, zero] = BSA::normalize_to_rectangle(two);
  EXPECT_EQ(same, two);
  EXPECT_EQ(zero, 0.0);
}

TEST(BuildingShapeAnalyzer, BestSpecMatchCases) {
  // The third size is the first one turned, so both fit 900 × 2000 exactly and only list order
  // decides; the last has a zero side and must be skipped.
  const std::vector<StandardSize> sizes{
      {"door_symbols.single", 2000, 900},
      {"window_symbols.small", 600, 600},
      {"window_symbols.same_as_door", 900, 2000},
      {"bad.zero", 0, 900},
  };
  struct Case {
    const char* name;
    double w, h;
    std::vector<StandardSize> sizes;
    std::optional<std::string> match;
    double similarity;
  };
  const Case cases[] = {
      {"turned size matches exactly; tie keeps the earlier", 900, 2000, sizes,
       "door_symbols.single", 1.0},
      {"10 % longer long side", 900, 2200, {sizes[0]}, "door_symbols.single",
       std::exp(-4.0 * 0.2 / 2.2)},
      {"empty list", 900, 2000, {}, std::nullopt, 0.0},
      {"zero width", 0, 2000, sizes, std::nullopt, 0.0},
      {"only invalid sizes", 900, 2000, {sizes[3]}, std::nullopt, 0.0},
      {"far from everything still names the closest", 50, 50, sizes, "window_symbols.small",
       std::exp(-4.0 * (550.0 / 600.0 * 2))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [name, sim] = BSA::best_spec_match(c.w, c.h, c.sizes);
    EXPECT_EQ(name, c.match);
    // Each side's difference is taken over the larger value: 2200 against 2000 gives 200 / 2200,
    // and exp(-4 × 0.0909) is about 0.695.
    EXPECT_NEAR(sim, c.similarity, 1e-12);
  }
  // The example of a 10 % longer long side: exp(-4 * 0.1 / 1.1).
  EXPECT_NEAR(BSA::best_spec_match(2200, 900, {sizes[0]}).second, 0.695, 5e-4);
}

TEST(BuildingShapeAnalyzer, SimilarShapes) {
  // Aspect 0.5 is 2.0 turned by 90 degrees, so the two count as equal.
  EXPECT_TRUE(BSA::is_similar_shape(100, 2.0, 100, 0.5));
  EXPECT_TRUE(BSA::is_similar_shape(100, 2.0, 115, 2.0));
  EXPECT_FALSE(BSA::is_similar_shape(100, 2.0, 120, 2.0));
  // The ratio 2.3 / 2.0 is 1.15, the same as the area ratio accepted above, so aspect is held to a
  // tighter limit.
  EXPECT_FALSE(BSA::is_similar_shape(100, 2.0, 100, 2.3));
  EXPECT_FALSE(BSA::is_similar_shape(0, 2.0, 100, 2.0));
  EXPECT_FALSE(BSA::is_similar_shape(100, 2.0, 100, -2.0));
}

TEST(BuildingShapeAnalyzer, ClassifyCases) {
  const std::vector<StandardSize> sizes{{"window_symbols.fix", 1200, 800}};
  {
    SCOPED_TRACE("rectangle with a standard size");
    const auto c = BSA::classify(rect(800, 1200, true), 960000, sizes);
    EXPECT_EQ(c.kind, "rectangle");
    EXPECT_TRUE(c.is_rectangle);
    EXPECT_EQ(c.spec_match, "window_symbols.fix");
    EXPECT_NEAR(c.spec_similarity, 1.0, 1e-12);
    // Width and height follow the x and y extents, while the aspect ratio is longer over shorter,
    // 1200 / 800 = 1.5.
    EXPECT_EQ(c.width_mm, 800);
    EXPECT_EQ(c.height_mm, 1200);
    EXPECT_NEAR(c.aspect_ratio, 1.5, 1e-12);
    EXPECT_NEAR(c.rect_score, 1.0, 1e-12);
  }
  {
    SCOPED_TRACE("rhombus");
    const auto c = BSA::classify(rhombus60(1000), 866025.4);
    EXPECT_EQ(c.kind, "parallelogram");
    EXPECT_FALSE(c.is_rectangle);
    EXPECT_FALSE(c.spec_match.has_value());
  }
  {
    SCOPED_TRACE("trapezoid, poor size match");
    const auto c = BSA::classify({{0, 0}, {1000, 0}, {950, 500}, {50, 500}}, 475000,
                                 {{"door_symbols.big", 3000, 3000}});
    EXPECT_EQ(c.kind, "irregular");
    // best_spec_match names even a distant size, but classify drops a poor match and resets its
    // similarity to 0.
    EXPECT_FALSE(c.spec_match.has_value());
    EXPECT_EQ(c.spec_similarity, 0.0);
  }
  {
    SCOPED_TRACE("triangle keeps noise but gets its measures");
    const auto c = BSA::classify({{0, 0}, {400, 0}, {0, 100}}, 20000);
    EXPECT_EQ(c.kind, "noise");
    // 20000 over the 400 × 100 box gives 0.5, whereas rect_quality_score gives 0 for three points.
    EXPECT_NEAR(c.rect_score, 0.5, 1e-12);
    EXPECT_EQ(c.width_mm, 400);
    EXPECT_EQ(c.height_mm, 100);
    EXPECT_NEAR(c.aspect_ratio, 4.0, 1e-12);
  }
  {
    SCOPED_TRACE("a flat shape returns the defaults");
    // All points lie on y = 0, so the box has no height to divide by; even the 800 width is left
    // at its default.
    const auto c = BSA::classify({{0, 0}, {400, 0}, {800, 0}, {100, 0}}, 0);
    EXPECT_EQ(c.kind, "noise");
    EXPECT_EQ(c.width_mm, 0.0);
    EXPECT_EQ(c.aspect_ratio, 1.0);
  }
}
