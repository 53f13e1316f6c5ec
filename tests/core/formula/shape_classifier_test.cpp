/*
 * Hands vertex lists, arc edges and an area to the classifier and compares the shape type, formula
 * name, parameters and working steps that come back. The area is an input of its own: it is
 * reported as given and also helps to choose the shape, so the fixtures either derive it from the
 * vertices or alter it on purpose. Parameters are looked up by label and steps by index, so a step
 * added or removed earlier in the output shifts the indexed checks.
 */
#include "core/formula/shape_classifier.h"
#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

using SC = ShapeClassifier;

// Shoelace sum; the modulo joins the last vertex to the first, and fabs makes the winding
// direction irrelevant.
double area_of(const PointList& p) {
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::fabs(s) / 2;
}

PointList quad_with_corner(double deg) {
  // A 2000-wide quadrilateral whose left side leans so the corner at the
  // origin is `deg`; top and bottom stay parallel.
  const double a = deg * std::numbers::pi / 180.0;
  // For 99° the left side runs from (0, 0) to about (-156, 988) and the right side leans alike, so
  // the figure is a parallelogram without a right angle.
  return {{0, 0}, {2000, 0}, {2000 + 1000 * std::cos(a), 1000 * std::sin(a)}, {1000 * std::cos(a), 1000 * std::sin(a)}};
}

TEST(ShapeClassifier, Table) {
  struct Case {
    const char* name;
    PointList v;
    double area;
    const char* shape_type;
    const char* formula_name;
  };
  const PointList tri345 = {{0, 0}, {3000, 0}, {0, 4000}};
  const PointList tri_52 = {{0, 0}, {3, 0}, {3 - (5.2 * 5.2 + 9 - 16) / 6, 0}};  // replaced below
  (void)tri_52;
  // Sides 3, 4 and 5.2: place P3 by the cosine rule.
  const double x = (9 + 27.04 - 16) / 6, y = std::sqrt(27.04 - x * x);
  // x is 3.34 and y about 3.986, so P3 lies sqrt(0.34² + 15.8844) = 4 from (3, 0). The longest
  // side squared is 27.04 against 9 + 16 = 25, so this must not pass as a right triangle.
  const PointList tri_obtuse = {{0, 0}, {3, 0}, {x, y}};
  const PointList rect = {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}};
  // The sides differ by 3 %, which is still expected to be named a square.
  const PointList sq = {{0, 0}, {1000, 0}, {1000, 1030}, {0, 1030}};
  const PointList kite = {{0, 0}, {2000, -300}, {2600, 1500}, {-200, 900}};
  PointList pent = {{0, 0}, {2000, 0}, {2500, 1500}, {1000, 2500}, {-500, 1500}};
  // The 2000 × 1000 outline appears three times with different areas: 2e6 matches its sides, an
  // excess of 10 makes it a trapezoid, and 0 leaves the right angles to decide.
  const Case cases[] = {
      {"right triangle", tri345, 6e6, "triangle", "直角三角形"},
      {"3-4-5.2 triangle", tri_obtuse, area_of(tri_obtuse), "triangle", "三角形"},
      {"2000 × 1000", rect, 2e6, "rectangle", "長方形"},
      {"1000 × 1030", sq, 1030000, "rectangle", "正方形"},
      {"right angles, area off", rect, 2e6 + 10, "trapezoid", "台形"},
      {"99° corner with parallel sides", quad_with_corner(99), area_of(quad_with_corner(99)), "trapezoid", "台形"},
      {"no parallel sides", kite, area_of(kite), "polygon", "4角形"},
      {"pentagon", pent, area_of(pent), "polygon", "5角形"},
      {"area 0 skips the area check", rect, 0.0, "rectangle", "長方形"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeDescription d = SC::classify(c.v, {}, c.area);
    EXPECT_EQ(d.shape_type, c.shape_type);
    EXPECT_EQ(d.formula_name, c.formula_name);
    EXPECT_EQ(d.area, c.area);
    EXPECT_EQ(d.steps.back(), "【結果】S = " + format_fixed(c.area, 4) + " mm2");
  }
}

TEST(ShapeClassifier, TriangleAndRectangleTexts) {
  // The hypotenuse of 5000 is the base, so the height is 2 × 6e6 / 5000 = 2400 and not one of the
  // legs.
  const ShapeDescription t = SC::classify(PointList{{0, 0}, {3000, 0}, {0, 4000}}, {}, 6e6);
  EXPECT_EQ(*param_find(t.params, "底辺（最長辺）"), "5000.0000");
  EXPECT_EQ(*param_find(t.params, "高さ（2S/底辺）"), "2400.0000");
  EXPECT_EQ(t.steps[13], "    高さ = 2 × S / 底辺 = 2 × 6000000.0000 / 5000.0000 = 2400.0000");
  const ShapeDescription s = SC::classify(PointList{{0, 0}, {1000, 0}, {1000, 1030}, {0, 1030}}, {}, 1030000);
  EXPECT_EQ(s.formula_expr, "S = 辺 × 辺");
  EXPECT_EQ(*param_find(s.params, "幅  W"), "1000.0000");
  EXPECT_EQ(s.steps[1], "  幅  W = (辺1 + 辺3) / 2 = (1000.0000 + 1000.0000) / 2 = 1000.0000");
  // A parallelogram is described by its first pair of edges.
  const PointList para = {{0, 0}, {3000, 0}, {3500, 2000}, {500, 2000}};
  // The height is the distance of 2000 between the parallel edges, not the slanted side of about
  // 2062.
  const ShapeDescription p = SC::classify(para, {}, 6e6);
  EXPECT_EQ(p.formula_name, "台形");
  EXPECT_EQ(*param_find(p.params, "上底 a"), "3000.0000");
  EXPECT_EQ(*param_find(p.params, "高さ h"), "2000.0000");
  // The area of 1 does not belong to this pentagon; the side lengths still come from the vertices,
  // and side 5 is the closing edge.
  const ShapeDescription g = SC::classify(PointList{{0, 0}, {2000, 0}, {2500, 1500}, {1000, 2500}, {-500, 1500}}, {}, 1);
  EXPECT_EQ(*param_find(g.params, "  辺5の長さ"), format_fixed(std::hypot(500, 1500), 4));
  EXPECT_EQ(g.steps[8], "  辺5→1: -500.000×0.000 − 0.000×1500.000 = -0.0000");  // -500 × 0 is minus zero
}

TEST(ShapeClassifier, ArcShapes) {
  constexpr double pi = std::numbers::pi;
  // A half circle of r 1000 over its diameter is its own sector.
  const PointList v = {{1000, 0}, {-1000, 0}};
  ArcEdgeMap semi;
  // The key holds the indices of the edge's two vertices; the value holds centre, radius, and
  // start and end angles in degrees.
  semi.set({0, 1}, {0, 0, 1000, 0, 180});
  const ShapeDescription s = SC::classify(v, semi, pi * 1e6 / 2);
  EXPECT_EQ(s.shape_type, "sector");
  EXPECT_EQ(s.formula_name, "半円");
  EXPECT_EQ(s.steps[5], "  S = π × r² / 2");
  // A quarter circle traced centre first: the triangle and the segment
  // make the sector r²θ/2.
  const PointList q = {{0, 0}, {1000, 0}, {0, 1000}};
  ArcEdgeMap quarter;
  quarter.set({1, 2}, {0, 0, 1000, 0, 90});
  // The triangle gives 500000 and the segment 1e6 × (π/2 - 1) / 2 ≈ 285398, together the 785398 of
  // the sector.
  const double sec = 1e6 * (pi / 2) / 2;
  const ShapeDescription f = SC::classify(q, quarter, sec);
  EXPECT_EQ(f.formula_name, "扇形（円弧＋直線）");
  EXPECT_EQ(*param_find(f.params, "半径 r"), "1000.0000");
  EXPECT_EQ(*param_find(f.params, "扇形理論面積"), "r²θ/2 = " + format_fixed(sec, 4));
  EXPECT_EQ(f.steps[11], "  ※理論値との差: 0.0000 (0.000%)");
  // Degenerate shapes still give a description.
  ArcEdgeMap zero;
  zero.set({0, 1}, {0, 0, 0, 0, 0});
  EXPECT_EQ(SC::classify(v, zero, 0).shape_type, "sector");
  EXPECT_EQ(SC::classify(PointList{{1, 1}, {1, 1}, {1, 1}}, {}, 0).formula_name, "三角形");
  EXPECT_EQ(SC::classify(PointList{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {}, 0).shape_type, "rectangle");
}

}  // namespace
