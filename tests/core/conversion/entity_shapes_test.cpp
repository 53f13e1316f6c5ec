#include "core/conversion/entity_shapes.h"
#include "core/figures/area_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>
#include <cmath>
#include <numbers>

using namespace korvane;

namespace {
constexpr double kPi = std::numbers::pi;
}

TEST(EntityShapes, ArcPointsAndEndAngle) {
  struct Case {
    double sa, ea;
    std::size_t n;
    double last_angle;
  };
  const Case cases[] = {
      {350, 10, 11, 370},  // through 0°: end taken as 370
      {0, 3, 3, 3},        // 0, 2 and the exact end at 3
      {0, 90, 46, 90},
      {45, 45, 1, 45},     // start equal to end: one point
  };
  for (const Case& c : cases) {
    const PointList pts = arc_points(0, 0, 5, c.sa, c.ea);
    ASSERT_EQ(pts.size(), c.n) << c.sa << "→" << c.ea;
    EXPECT_NEAR(pts.back().x, 5 * std::cos(c.last_angle * kPi / 180), 1e-9);
    EXPECT_NEAR(pts.back().y, 5 * std::sin(c.last_angle * kPi / 180), 1e-9);
  }
  EXPECT_EQ(arc_end_angle(350, 10), 370);
  EXPECT_EQ(arc_end_angle(10, 350), 350);
  EXPECT_EQ(circle_points(10, 20, 1).size(), 72u);
}

TEST(EntityShapes, BrokenAnglesNeitherHangNorFloodMemory) {
  EXPECT_THROW(arc_points(0, 0, 1, 0, std::nan("")), std::invalid_argument);
  EXPECT_THROW(arc_points(0, 0, 1, INFINITY, 10), std::invalid_argument);
  EXPECT_EQ(arc_points(0, 0, 1, 0, 1e12).size(), 182u);  // one full turn and the end point
  EXPECT_EQ(arc_end_angle(0, 1e12), 1e12);
  EXPECT_THROW(ellipse_shape({0, 0}, {1, 0}, 0.5, 0, std::nan("")), std::invalid_argument);
}

// The arc's points as a walk from the start would give them: every 2° while
// the angle stays within the sweep (a full turn at most), then the exact end
// when the last step is more than 0.01 short of it.
PointList walked_arc(double cx, double cy, double r, double sa, double ea) {
  const double end = arc_end_angle(sa, ea);
  const double last = std::min(end, sa + 360.0) + 0.001;
  PointList pts;
  for (int k = 0; k < 100000; ++k) {
    const double a = sa + 2.0 * k;
    if (a > last) break;
    pts.push_back(point_on_circle(cx, cy, r, a));
  }
  const PointF exact = point_on_circle(cx, cy, r, end);
  if (pts.empty() || std::hypot(pts.back().x - exact.x, pts.back().y - exact.y) > 0.01) pts.push_back(exact);
  return pts;
}

TEST(EntityShapes, ArcPointsAreTheWalkFromTheStartInEveryCase) {
  const double angles[][2] = {{0, 90},       {350, 10},     {45, 45},       {0, 3},         {0.3, 359.9},
                              {-30, 30},     {-720.5, 10},  {10, 370},      {0, 360},       {0, 359.999},
                              {1e6, 1e6 + 91}, {123456.789, 10}, {0, 1e12}, {359.9995, 0.0001}, {1.999, 2.0}};
  for (const auto& a : angles) {
    for (double r : {0.5, 900.0, 1e6}) {
      const PointList expected = walked_arc(100, -50, r, a[0], a[1]);
      EXPECT_EQ(arc_points(100, -50, r, a[0], a[1]), expected) << a[0] << "→" << a[1] << " r " << r;
      const EntityPoints lazy = arc_point_list(100, -50, r, a[0], a[1]);
      ASSERT_EQ(lazy.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lazy.point(i), expected[i]);
      EXPECT_EQ(lazy.list(), expected);
    }
  }
  const PointList circle = circle_points(10, 20, 7);
  const EntityPoints lazy_circle = circle_point_list(10, 20, 7);
  EXPECT_EQ(lazy_circle.size(), 72u);
  EXPECT_EQ(lazy_circle.list(), circle);
  EXPECT_EQ(circle[18], (PointF{10 + 7 * std::cos(90.0 * kPi / 180), 20 + 7 * std::sin(90.0 * kPi / 180)}));
  EXPECT_THROW(arc_point_list(0, 0, 1, std::nan(""), 10), std::invalid_argument);
}

// The load's finite check asks the list: an ordinary arc vouches for its
// points without working them out; one near the largest double is walked
// and its overflowing points found.
TEST(EntityShapes, ArcListsTellWhetherTheirPointsAreFinite) {
  const EntityPoints ordinary = arc_point_list(1e6, -1e6, 500, 0, 270);
  EXPECT_TRUE(ordinary.all_finite());
  EXPECT_TRUE(ordinary.unmade());
  EXPECT_FALSE(arc_point_list(1.7e308, 0, 1e308, 0, 90).all_finite());
  EXPECT_FALSE(circle_point_list(0, -1.7e308, 1e308).all_finite());
  // Near the bound but finite everywhere: walked, and found finite.
  EXPECT_TRUE(arc_point_list(1e300, 0, 1, 0, 90).all_finite());
  EXPECT_TRUE(EntityPoints(PointList{{0, 0}, {1, 1}}).all_finite());
  EXPECT_FALSE(EntityPoints(PointList{{0, 0}, {std::nan(""), 1}}).all_finite());
}

// An arc's or circle's box is found from a few of its points without
// working out the rest; it must be the box of every point, to the last bit,
// whatever the sweep: through each quarter, starting or ending on one,
// tiny, a full turn, reversed radius, far from the origin, huge angles.
TEST(EntityShapes, ArcAndCircleBoxesAreTheBoxesOfEveryPoint) {
  std::vector<std::array<double, 2>> sweeps = {
      {0, 90},    {350, 10},   {45, 45},    {0, 3},      {0.3, 359.9}, {-30, 30},      {-720.5, 10},
      {10, 370},  {0, 360},    {0, 359.999}, {90, 180},  {89.9995, 270.0005}, {180, 181}, {268, 272},
      {1e6, 1e6 + 91}, {-1e6, -1e6 + 359}, {123456.789, 10}, {0, 1e12}, {359.9995, 0.0001}, {1.999, 2.0},
      {1e17, 1e17}, {1e300, 1e300}, {-4e6, 17}};
  // Random sweeps as a drawing has them, in whole and in odd degrees.
  std::uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
  };
  for (int i = 0; i < 400; ++i) {
    const double sa = i % 2 ? std::round(next() * 360.0) : next() * 720.0 - 360.0;
    sweeps.push_back({sa, sa + next() * 400.0});
  }
  const auto walked_box = [](const PointList& pts) {
    BBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const PointF& p : pts) {
      b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y);
      b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y);
    }
    return b;
  };
  const double centres[][2] = {{0, 0}, {100, -50}, {1.5e7, -3.25e6}, {1e12, 1e12}};
  for (const auto& c : centres) {
    for (double r : {1e-9, 0.5, 900.0, 2600.0, 1e6, -75.0}) {
      for (const auto& a : sweeps) {
        const EntityPoints lazy = arc_point_list(c[0], c[1], r, a[0], a[1]);
        const BBox box = bbox_of(lazy);
        EXPECT_TRUE(lazy.unmade());  // the box works out no list
        EXPECT_EQ(box, walked_box(arc_points(c[0], c[1], r, a[0], a[1])))
            << a[0] << "→" << a[1] << " r " << r << " at " << c[0] << "," << c[1];
      }
      const EntityPoints circle = circle_point_list(c[0], c[1], r);
      EXPECT_EQ(bbox_of(circle), walked_box(circle_points(c[0], c[1], r))) << "circle r " << r;
      EXPECT_TRUE(circle.unmade());
    }
  }
  // Points that may overflow are walked: the box is then that of the walk.
  const EntityPoints far = arc_point_list(1.7e308, 0, 1e308, 0, 90);
  EXPECT_EQ(bbox_of(far), walked_box(arc_points(1.7e308, 0, 1e308, 0, 90)));
}

// Angles so large that 2° no longer changes them used to loop without end,
// adding the same point until memory ran out.
TEST(EntityShapes, AnglesBeyondTheReachOfTwoDegreesStopAtOneTurn) {
  for (double sa : {1e17, 1e300, -1e300}) {
    const PointList pts = arc_points(0, 0, 1, sa, sa);
    EXPECT_LE(pts.size(), 182u) << sa;
    EXPECT_GE(pts.size(), 1u) << sa;
    EXPECT_EQ(arc_point_list(0, 0, 1, sa, sa).list(), pts) << sa;
  }
}

TEST(EntityShapes, PolylineWithBulgeOnOneSide) {
  const double half = kPi * 500 * 500 / 2;
  // Counter-clockwise square; the bottom side bulges outwards (below).
  const PointList ccw = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  PolylineShape s = polyline_shape(ccw, {1.0, 0, 0, 0}, true);
  EXPECT_NEAR(s.area, 1e6 + half, 1e-6);
  EXPECT_EQ(s.display_points.size(), 4u + 179u);
  EXPECT_EQ(s.centroid, (PointF{500, 500}));
  FormulaRecord f = polyline_formula(ccw, {1.0, 0, 0, 0}, s.area, s.bulge_area);
  EXPECT_EQ(f.result, s.area);
  EXPECT_TRUE(f.notes.ends_with(" ※円弧セグメント補正: +0.392699 m²")) << f.notes;

  // Clockwise square: the same bulge lies inside.
  const PointList cw = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
  s = polyline_shape(cw, {0, 0, 0, 1.0}, true);
  EXPECT_NEAR(s.area, 1e6 - half, 1e-6);

  // A bulge sum of 0.005 gets no correction note.
  f = polyline_formula(ccw, {0.001, 0, 0, 0}, 1e6, 0.005);
  EXPECT_EQ(f.notes.find("補正"), std::string::npos);
}

TEST(EntityShapes, OpenPolylineDrawsNoArcAfterItsLastVertex) {
  const PointList v = {{0, 0}, {100, 0}, {100, 100}};
  const PolylineShape s = polyline_shape(v, {0, 0, 1.0}, false);
  EXPECT_EQ(s.display_points, v);
  EXPECT_EQ(s.area, 0.0);
  EXPECT_FALSE(s.closed_figure);
  EXPECT_NEAR(s.centroid.x, 200.0 / 3, 1e-12);
}

TEST(EntityShapes, EllipseSweepAndArea) {
  // Full ellipse a = 100, b = 50.
  EllipseShape e = ellipse_shape({0, 0}, {100, 0}, 0.5, 0, 2 * kPi);
  ASSERT_EQ(e.points.size(), 73u);
  EXPECT_NEAR(e.area, kPi * 100 * 50, 1e-9);
  EXPECT_TRUE(e.is_closed);
  // Start 5.0, end 1.0: counter-clockwise through 0 over 2π - 4.
  e = ellipse_shape({0, 0}, {100, 0}, 1.0, 5.0, 1.0);
  EXPECT_NEAR(e.points.front().x, 100 * std::cos(5.0), 1e-9);
  EXPECT_NEAR(e.points[1].y, 100 * std::sin(5.0 + (2 * kPi - 4.0) / 72), 1e-9);
  EXPECT_NEAR(e.points.back().y, 100 * std::sin(1.0), 1e-9);
  EXPECT_FALSE(e.is_closed);
  // A half ellipse is closed by its chord.
  e = ellipse_shape({0, 0}, {0, 100}, 0.5, 0, kPi);
  EXPECT_NEAR(e.area, kPi * 100 * 50 / 2, 20.0);
  // A minor axis from the extrusion replaces the turned one (mirrored plane).
  e = ellipse_shape({0, 0}, {100, 0}, 0.5, 0, kPi / 2, PointF{0, -50});
  EXPECT_NEAR(e.points.back().y, -50, 1e-9);
}

TEST(EntityShapes, SolidCornerOrder) {
  EXPECT_EQ(solid_outline({{0, 0}, {10, 0}, {0, 10}, {10, 10}}, true),
            (PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(solid_outline({{0, 0}, {10, 0}, {0, 10}, {0, 10}}, true),
            (PointList{{0, 0}, {10, 0}, {0, 10}}));
  EXPECT_EQ(solid_outline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false).size(), 4u);
}

TEST(EntityShapes, SplineRecordTexts) {
  const FormulaRecord f = spline_formula(31415.92654, 120, 9, 3);
  EXPECT_EQ(f.formula_name, "Bスプライン面積（Gauss求積法）");
  ASSERT_EQ(f.steps.size(), 2u);
  EXPECT_EQ(f.steps[1], "面積 = 31415.9265 mm² = 0.031416 m²");
  EXPECT_EQ(f.params[0], (std::pair<std::string, std::string>{"頂点数（近似）", "120"}));
  EXPECT_EQ(f.params[2].second, "3");
}

TEST(EntityShapes, PolylineRecordChoosesRectangleOnlyWithoutBulges) {
  const PointList rect = {{0, 0}, {1000, 0}, {1000, 500}, {0, 500}};
  EXPECT_EQ(polyline_formula(rect, {0, 0, 0, 0}, 500000, 0).formula_name,
            "矩形面積公式（幅 x 高さ）");
  const PolylineShape s = polyline_shape(rect, {0, 0, 0.5, 0}, true);
  const FormulaRecord f = polyline_formula(rect, {0, 0, 0.5, 0}, s.area, s.bulge_area);
  EXPECT_EQ(f.formula_name, "ガウスの面積公式（シューレース公式）");
  EXPECT_EQ(f.result, s.area);
}
