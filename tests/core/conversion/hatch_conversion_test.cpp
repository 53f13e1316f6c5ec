/*
 * Checks how hatch boundaries become flat point lists and how those lists become one shape with an
 * area. Edge and polyline paths are first sampled into rings by hatch_path_points; hatch_shape
 * then sorts the rings into outlines, holes and islands, and apply_hatch_shape writes the result
 * onto a DrawingEntity. All rings share one point list, so ring_ends holds running end positions
 * in it and ring_holes runs parallel to it.
 */
#include "core/conversion/hatch_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {
constexpr double kPi = std::numbers::pi;

PointList square(double x, double y, double side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}
}  // namespace

// Nesting decides what is a hole, not the listing order: the small square listed first is still
// the hole. Ends accumulate, so two four-point rings give {4, 8}, and a ring that is dropped
// leaves no entry in either list.
TEST(HatchConversion, OuterHolesAndIslandsByNesting) {
  struct Case {
    const char* what;
    std::vector<PointList> rings;
    HatchStyle style;
    double area;
    std::vector<int> ends;
    std::vector<bool> holes;
  };
  // In the island case the areas alternate in sign with depth: 1000000 − 640000 + 10000 = 370000.
  // Outermost stops after the first hole, giving 360000, and Ignore keeps the outline alone.
  const Case cases[] = {
      {"one rectangle", {{{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}}, HatchStyle::Normal, 500000,
       {4}, {false}},
      {"square with a hole", {square(0, 0, 1000), square(400, 400, 200)}, HatchStyle::Normal,
       960000, {4, 8}, {false, true}},
      {"hole listed first", {square(400, 400, 200), square(0, 0, 1000)}, HatchStyle::Normal,
       960000, {4, 8}, {true, false}},
      {"two disjoint areas add up", {square(0, 0, 100), square(500, 0, 200)}, HatchStyle::Normal,
       50000, {4, 8}, {false, false}},
      {"island in a hole is filled", {square(0, 0, 1000), square(100, 100, 800), square(300, 300, 100)},
       HatchStyle::Normal, 1e6 - 640000 + 10000, {4, 8, 12}, {false, true, false}},
      {"outermost style leaves the island out",
       {square(0, 0, 1000), square(100, 100, 800), square(300, 300, 100)}, HatchStyle::Outermost,
       1e6 - 640000, {4, 8}, {false, true}},
      {"ignore style fills the outer boundary",
       {square(0, 0, 1000), square(100, 100, 800)}, HatchStyle::Ignore, 1e6, {4}, {false}},
      {"a hole touching the outline", {square(0, 0, 1000), square(0, 0, 200)}, HatchStyle::Normal,
       960000, {4, 8}, {false, true}},
      {"too few points is no ring", {{{0, 0}, {1, 1}}, square(0, 0, 10)}, HatchStyle::Normal, 100,
       {4}, {false}},
  };
  for (const Case& c : cases) {
    const HatchShape s = hatch_shape(c.rings, c.style);
    EXPECT_NEAR(s.area, c.area, 1e-6) << c.what;
    EXPECT_EQ(s.ring_ends, c.ends) << c.what;
    EXPECT_EQ(s.ring_holes, c.holes) << c.what;
  }
}

TEST(HatchConversion, EntityFieldsOnlyWithTwoRings) {
  DrawingEntity one("HATCH", 1);
  apply_hatch_shape(one, hatch_shape({square(0, 0, 10)}, HatchStyle::Normal));
  // A single ring needs no split positions, so the optional stays unset, while the formula and
  // centroid are still filled in.
  EXPECT_FALSE(one.extra().hatch_ring_ends);
  EXPECT_TRUE(one.formula);
  EXPECT_EQ(one.centroid, (PointF{5, 5}));

  DrawingEntity two("HATCH", 2);
  apply_hatch_shape(two, hatch_shape({square(0, 0, 1000), square(400, 400, 200)}, HatchStyle::Normal));
  EXPECT_EQ(two.extra().hatch_ring_ends, (std::vector<int>{4, 8}));
  EXPECT_EQ(two.extra().hatch_ring_holes, (std::vector<bool>{false, true}));
  EXPECT_EQ(two.points.size(), 8u);
  ASSERT_TRUE(two.formula);
  EXPECT_EQ(two.formula->result, 960000);

  // With no rings the entity keeps a zero area and gets no formula, so readers must test the
  // formula before using it.
  DrawingEntity none("HATCH", 3);
  apply_hatch_shape(none, hatch_shape({}, HatchStyle::Normal));
  EXPECT_FALSE(none.formula);
  EXPECT_EQ(none.area, 0.0);
}

TEST(HatchConversion, EdgePaths) {
  HatchPath lines;
  const PointList sq = square(0, 0, 10);
  for (int i = 0; i < 4; ++i) {
    HatchEdge e;
    e.start = sq[i];
    e.end = sq[(i + 1) % 4];
    lines.edges.push_back(e);
  }
  // Four edges carry eight end points, but each joint is kept once: one start plus four ends makes
  // five, the last repeating the first.
  const PointList pts = hatch_path_points(lines);
  ASSERT_EQ(pts.size(), 5u);
  EXPECT_EQ(pts.back(), pts.front());

  HatchEdge arc;
  arc.kind = HatchEdge::Kind::Arc;
  arc.radius = 10;
  arc.start_angle = 0;
  arc.end_angle = 90;
  PointList a = hatch_arc_edge_points(arc);
  // 90° in steps of 2° is 45 segments, hence 46 points.
  ASSERT_EQ(a.size(), 46u);
  EXPECT_NEAR(a.back().x, 0, 1e-9);
  EXPECT_NEAR(a.back().y, 10, 1e-9);

  // A clockwise edge stores 360 - angle: stored 0 → 90 runs from 0° down to -90°.
  arc.ccw = false;
  a = hatch_arc_edge_points(arc);
  EXPECT_NEAR(a[1].y, -10 * std::sin(2 * kPi / 180), 1e-9);
  EXPECT_NEAR(a.back().y, -10, 1e-9);

  // Ellipse edge angles are angles, not parameters: 90° lands on the minor axis end.
  HatchEdge el;
  el.kind = HatchEdge::Kind::Ellipse;
  el.major_axis = {100, 0};
  el.ratio = 0.5;
  el.start_angle = 0;
  el.end_angle = 90;
  PointList e = hatch_ellipse_edge_points(el);
  EXPECT_EQ(e.size(), 19u);  // 18 segments of 5°
  EXPECT_NEAR(e.back().x, 0, 1e-9);
  EXPECT_NEAR(e.back().y, 50, 1e-9);
  // 45° seen from the centre is the point on the ray y = x.
  el.end_angle = 45;
  // The angle has to be converted to an ellipse parameter first: tan t = tan 45° / 0.5 gives t ≈
  // 63.4°, and (100 cos t, 50 sin t) ≈ (44.7, 44.7).
  e = hatch_ellipse_edge_points(el);
  EXPECT_NEAR(e.back().x, e.back().y, 1e-9);
  el.end_angle = 360;
  EXPECT_EQ(hatch_ellipse_edge_points(el).size(), 73u);
  el.end_angle = std::nan("");
  // An unusable ellipse angle collapses to a single point, whereas the arc function throws for the
  // same input; callers have to allow for both.
  EXPECT_EQ(hatch_ellipse_edge_points(el), (PointList{{0, 0}}));
  el.end_angle = 360;
  arc.ccw = true;
  arc.end_angle = 1e9;  // a broken file: one full turn at most
  EXPECT_EQ(hatch_arc_edge_points(arc).size(), 181u);
  arc.end_angle = std::nan("");
  EXPECT_THROW(hatch_arc_edge_points(arc), std::invalid_argument);
  // The end angle is still NaN-free at 360 here, so the zero-length axis alone causes the single
  // point.
  el.major_axis = {0, 0};
  EXPECT_EQ(hatch_ellipse_edge_points(el), (PointList{{0, 0}}));
}

TEST(HatchConversion, PolylinePathWithBulgeWrapsToFirstVertex) {
  HatchPath p;
  p.is_polyline = true;
  p.vertices = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  p.bulges = {0, 0, 0, 1.0};  // last side, back to the first vertex
  const PointList pts = hatch_path_points(p);
  // A bulge of 1 is a half circle. Its 180 segments add 179 points between the fourth vertex and
  // the first, which is not repeated at the end.
  EXPECT_EQ(pts.size(), 4u + 179u);
  const HatchShape s = hatch_shape({pts}, HatchStyle::Normal);
  // The tolerance covers the chords: 180 segments of 1° at radius 50 enclose about 0.2 less than
  // the true half disc.
  EXPECT_NEAR(s.area, 10000 + kPi * 50 * 50 / 2, 1.0);
}
