/*
 * Checks the geometry behind curved outlines: area and interior points of bulge arcs, spline
 * evaluation and area, the plain shoelace, and the recognition of broken line types by name. Areas
 * of arcs, splines and the shoelace are signed, positive for counter-clockwise, so the tests run
 * shapes in both directions. Expected values come from shapes with a known area.
 */
#include "core/conversion/curve_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {
constexpr double kPi = std::numbers::pi;
}

TEST(BulgeArc, SemicircleOverChordOfThousand) {
  const double half = kPi * 500.0 * 500.0 / 2.0;  // 392,699.08...
  EXPECT_NEAR(_bulge_arc_area({0, 0}, {1000, 0}, 1.0), half, 1e-6);
  EXPECT_NEAR(_bulge_arc_area({0, 0}, {1000, 0}, -1.0), -half, 1e-6);

  const PointList pos = _bulge_arc_points({0, 0}, {1000, 0}, 1.0);
  // 180 steps of 1° leave 179 points between the ends, which are not returned. Index 89 is thus
  // the 90° point, the lowest of the arc.
  ASSERT_EQ(pos.size(), 179u);
  // Counter-clockwise from (0,0) to (1000,0) about (500,0) passes below the chord.
  EXPECT_NEAR(pos[89].x, 500.0, 1e-6);
  EXPECT_NEAR(pos[89].y, -500.0, 1e-6);
  for (const PointF& p : pos) EXPECT_NEAR(std::hypot(p.x - 500.0, p.y), 500.0, 1e-6);

  const PointList neg = _bulge_arc_points({0, 0}, {1000, 0}, -1.0);
  ASSERT_EQ(neg.size(), 179u);
  EXPECT_NEAR(neg[89].y, 500.0, 1e-6);
}

TEST(BulgeArc, DegenerateCasesGiveNothing) {
  struct Case {
    PointF a, b;
    double bulge;
  };
  // A bulge below the threshold, a chord of zero length and a bulge of zero: area and points must
  // agree that there is no arc.
  for (const Case& c : {Case{{0, 0}, {1000, 0}, 1e-11}, Case{{5, 5}, {5, 5}, 1.0},
                        Case{{0, 0}, {10, 0}, 0.0}}) {
    EXPECT_EQ(_bulge_arc_area(c.a, c.b, c.bulge), 0.0);
    EXPECT_TRUE(_bulge_arc_points(c.a, c.b, c.bulge).empty());
  }
}

TEST(BulgeArc, SmallArcStillGivesOnePoint) {
  // A 1.5 degree arc: two steps, one interior point on the arc's middle.
  const double bulge = std::tan(1.5 * kPi / 180.0 / 4.0);
  const PointList pts = _bulge_arc_points({0, 0}, {100, 0}, bulge);
  ASSERT_EQ(pts.size(), 1u);
  EXPECT_NEAR(pts[0].x, 50.0, 1e-9);
  EXPECT_LT(pts[0].y, 0.0);
}

TEST(Spline, DeBoorClampsAndInterpolatesEnds) {
  const PointList cp = {{0, 0}, {10, 20}, {20, 0}};
  // Three points of degree 2 need 3 + 2 + 1 = 6 knots. Parameters outside 0 to 1 are clamped to
  // the end points, compared exactly below.
  const std::vector<double> U = {0, 0, 0, 1, 1, 1};  // quadratic Bezier
  EXPECT_EQ(_deboor_evaluate(-1.0, cp, U, 2), cp.front());
  EXPECT_EQ(_deboor_evaluate(2.0, cp, U, 2), cp.back());
  // The weights at 0.5 are 0.25, 0.5 and 0.25, so y = 0.5 · 20 = 10.
  const PointF mid = _deboor_evaluate(0.5, cp, U, 2);
  EXPECT_NEAR(mid.x, 10.0, 1e-12);
  EXPECT_NEAR(mid.y, 10.0, 1e-12);
}

TEST(Spline, AreaOfClosedPeriodicSquareSplineIsSignedAndExact) {
  // A degree-1 spline through the corners of a 100 x 50 rectangle is the
  // rectangle itself; the quadrature must reproduce its area and sign.
  const PointList ccw = {{0, 0}, {100, 0}, {100, 50}, {0, 50}, {0, 0}};
  const std::vector<double> U = {0, 0, 1, 2, 3, 4, 4};
  EXPECT_NEAR(_spline_area_gauss(ccw, U, 1), 5000.0, 1e-3);
  const PointList cw(ccw.rbegin(), ccw.rend());
  EXPECT_NEAR(_spline_area_gauss(cw, U, 1), -5000.0, 1e-3);
}

TEST(Spline, AreaOfCubicCircleApproximation) {
  // Closed clamped cubic: four Bezier quarter arcs of the unit circle (r = 100).
  const double k = 0.5522847498 * 100.0;
  const PointList cp = {{100, 0},  {100, k},   {k, 100},  {0, 100},  {-k, 100}, {-100, k},
                        {-100, 0}, {-100, -k}, {-k, -100}, {0, -100}, {k, -100}, {100, -k},
                        {100, 0}};
  // 13 + 3 + 1 = 17 knots. Inner knots repeated three times, as often as the degree, make the
  // curve pass through every third control point, where the quarters join.
  const std::vector<double> U = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4};
  // Cubics can only approximate a circle, hence a tolerance of 10 in about 31,416.
  EXPECT_NEAR(_spline_area_gauss(cp, U, 3), kPi * 100.0 * 100.0, 10.0);
}

TEST(Spline, WrongKnotCountFallsBackToControlPolygon) {
  const PointList cw = {{0, 0}, {0, 50}, {100, 50}, {100, 0}};
  // Four points of degree 3 need 8 knots. The fallback returns the area without its sign: this
  // clockwise polygon gives +5000.
  EXPECT_NEAR(_spline_area_gauss(cw, {0, 1, 2}, 3), 5000.0, 1e-9);
  EXPECT_EQ(_spline_area_gauss({{1, 1}}, {0, 0, 1, 1}, 1), 0.0);
  // Here the count of 8 is right, so there is no fallback, and a domain of zero length yields 0.
  EXPECT_EQ(_spline_area_gauss(cw, {0, 0, 0, 0, 0, 0, 0, 0}, 3), 0.0);  // empty domain
}

TEST(LineType, DashedDottedAndChainedNames) {
  struct Case {
    const char* name;
    bool dashed;
  };
  // Case does not matter (hidden2, Center), and a pattern may sit inside a longer name
  // (MYDASHLINE). Names without a recognised pattern, such as CONTI or the empty one, count as
  // continuous.
  const Case cases[] = {
      {"DASHED", true},       {"ACAD_ISO02W100", true}, {"JIS_02_2.0", true},
      {"一点鎖線", true},     {"隠れ線（細）", true},   {"MYDASHLINE", true},
      {"hidden2", true},      {"Center", true},         {"GAS LINE", true},
      {"Continuous", false},  {"ByLayer", false},       {"SOLID", false},
      {"実線", false},        {"", false},              {"  continuous ", false},
      {"BYBLOCK", false},     {"CONTI", false},         {"ISO01", false},
      // Jw_cad's auxiliary lines as the JWW reader names them: never printed, never a wall.
      {"JWW_HOJO", true},     {"補助線", true},
  };
  for (const Case& c : cases) EXPECT_EQ(_is_noncontinuous_linetype(c.name), c.dashed) << c.name;
}

TEST(Shoelace, PlainSignedArea) {
  EXPECT_DOUBLE_EQ(_sl({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 100.0);
  EXPECT_DOUBLE_EQ(_sl({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), -100.0);
  // Fewer than three points enclose nothing.
  EXPECT_EQ(_sl({{0, 0}, {1, 1}}), 0.0);
}
