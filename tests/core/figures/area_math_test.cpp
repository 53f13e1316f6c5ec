/*
 * Checks the numeric basis of the area figures: a signed polygon area, its display text and a
 * point-in-polygon test. The area cases stress the sign, large coordinates and long outlines,
 * where plain summation loses digits. The text cases require the short and the precise value to
 * follow the same rounding mode.
 */
#include "core/figures/area_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

PointList square(double x0, double y0, double side, bool ccw = true) {
  PointList p = {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
  if (!ccw) std::reverse(p.begin(), p.end());
  return p;
}

// Counter-clockwise is positive, so callers wanting a size must take the absolute value. Fewer
// than three points give 0, and a repeated closing point adds nothing.
TEST(PrecisionShoelace, SignFollowsOrientation) {
  EXPECT_EQ(_precision_shoelace(square(0, 0, 1)), 1.0);
  EXPECT_EQ(_precision_shoelace(square(0, 0, 1, false)), -1.0);
  EXPECT_EQ(_precision_shoelace(PointList{{0, 0}, {5, 5}}), 0.0);
  EXPECT_EQ(_precision_shoelace(PointList{}), 0.0);
  PointList closed = square(0, 0, 1);
  closed.push_back(closed.front());
  EXPECT_EQ(_precision_shoelace(closed), 1.0);
}

TEST(PrecisionShoelace, FarFromTheOriginKeepsTheArea) {
  // A 3.3 m × 2.7 m room drawn at site coordinates around 10^8 mm.
  const PointList near = {{0, 0}, {3300.125, 0}, {3300.125, 2700.375}, {0, 2700.375}};
  PointList far = near;
  for (PointF& p : far) {
    p.x += 123456789.0;
    p.y += 98765432.0;
  }
  // Exact equality is possible because the sizes are whole eighths, which survive the shift
  // unrounded. Products of the raw coordinates reach about 10^16, where doubles no longer resolve
  // fractions.
  EXPECT_EQ(_precision_shoelace(far), _precision_shoelace(near));
  EXPECT_DOUBLE_EQ(_precision_shoelace(near), 3300.125 * 2700.375);
}

TEST(PrecisionShoelace, LongOutlineStaysExactOnACircle) {
  // 100,000 vertices of a regular polygon: the compensated sum matches the
  // closed form to near machine precision.
  const int n = 100000;
  const double r = 5000.0;
  PointList pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    pts.push_back({1e7 + r * std::cos(a), -3e6 + r * std::sin(a)});
  }
  // The polygon consists of n triangles, each ½ r² sin(2π/n); the circle's own area would be
  // slightly too large.
  const double expected = 0.5 * n * r * r * std::sin(2 * std::numbers::pi / n);
  EXPECT_NEAR(_precision_shoelace(pts), expected, expected * 1e-12);
}

TEST(HybridAreaStr, RoundedAndPrecise) {
  EXPECT_EQ(_hybrid_area_str(3567.48142), "3,567.48 m²（高精度: 3567.4814 m²）");
  EXPECT_EQ(_hybrid_area_str(1234567.891, "ceil"), "1,234,567.90 m²（高精度: 1234567.8910 m²）");
  EXPECT_EQ(_hybrid_area_str(0.125, "round", 2, 3), "0.13 m²（高精度: 0.125 m²）");
  // Both values by the one rounding: the precise value never contradicts
  // the list value, and noise next to a step is on it.
  EXPECT_EQ(_hybrid_area_str(8.54996, "truncate"), "8.54 m²（高精度: 8.5499 m²）");
  // The value misses 8.55 by only 0.000002 and counts as being on it; the case above misses by
  // 0.00004 and is truncated.
  EXPECT_EQ(_hybrid_area_str(8.549998, "truncate"), "8.55 m²（高精度: 8.5500 m²）");
  EXPECT_EQ(_hybrid_area_str(8.54001, "ceil"), "8.55 m²（高精度: 8.5401 m²）");
}

TEST(PointInPolygon, RayCasting) {
  const PointList l_shape = {{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
  struct Case {
    double x, y;
    bool inside;
  };
  // The point (8, 8) lies in the notch of the L: inside the bounding box but outside the outline.
  const Case cases[] = {{2, 2, true}, {8, 2, true}, {2, 8, true}, {8, 8, false}, {-1, 2, false}, {11, 2, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(_point_in_polygon(c.x, c.y, l_shape), c.inside) << c.x << "," << c.y;
  }
  EXPECT_FALSE(_point_in_polygon(0.5, 0.5, PointList{{0, 0}, {1, 1}}));
}

}  // namespace
