/*
 * Checks how a figure is carried from block or object coordinates into the drawing. _insert_steps
 * turns an insert into one step per grid cell and ocs_step does the same for an extrusion
 * direction; _apply_chain then runs a chain of such steps over an entity in place. Besides the
 * points it has to keep centroid, area, arc data, bulges, hatch rings and the formula in
 * agreement, and mirroring and uneven scaling are where these need different treatment.
 */
#include "core/conversion/placement.h"

#include "core/conversion/entity_shapes.h"
#include "core/conversion/hatch_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {
constexpr double kPi = std::numbers::pi;

// The helper returns void because ASSERT_EQ requires it. A size mismatch leaves only this helper,
// which protects the indexing below, and the calling test runs on.
void expect_points(const PointList& got, const PointList& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " #" << i;
    EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " #" << i;
  }
}

// Rows and columns keep their defaults, so a plain insert is the first step of its grid; at()
// throws if there were none.
PlacementChain insert_chain(double x, double y, double sx, double sy, double rot, double bx = 0,
                            double by = 0) {
  InsertPlacement ins;
  ins.insert = {x, y, 0};
  ins.sx = sx;
  ins.sy = sy;
  ins.rotation = rot;
  ins.base = {bx, by, 0};
  return {_insert_steps(ins).at(0)};
}

// The arc is described twice, by sampled points and by centre, radius and angles, so that tests
// can check that both move together. The end angle goes through arc_end_angle relative to the
// start.
DrawingEntity arc_entity(double cx, double cy, double r, double sa, double ea) {
  DrawingEntity e("ARC", 0);
  e.points = arc_points(cx, cy, r, sa, ea);
  e.arc_mut().arc_cx = cx;
  e.arc_mut().arc_cy = cy;
  e.arc_mut().arc_r = r;
  e.arc_mut().arc_sa = sa;
  e.arc_mut().arc_ea = arc_end_angle(sa, ea);
  e.centroid = {cx, cy};
  return e;
}
}  // namespace

TEST(Placement, InsertRotationAndBasePoint) {
  DrawingEntity line("LINE", 0);
  line.points = {{10, 0}, {20, 0}};
  // The base point is subtracted before turning and the insert point added last: (20, 0) becomes
  // (10, 0), then (0, 10), then (1000, 2010). Another order would swing the line around the wrong
  // point.
  _apply_chain(line, insert_chain(1000, 2000, 1, 1, 90, 10, 0), true);
  expect_points(line.points, {{1000, 2000}, {1000, 2010}}, "rotated line");
  EXPECT_NEAR(line.centroid.y, 2005, 1e-9);
}

TEST(Placement, MirroredInsert) {
  const PlacementChain mirror = insert_chain(0, 0, -1, 1, 0);
  DrawingEntity line("LINE", 0);
  line.points = {{0, 0}, {10, 0}};
  _apply_chain(line, mirror, true);
  expect_points(line.points, {{0, 0}, {-10, 0}}, "line keeps its order");

  DrawingEntity poly("LWPOLYLINE", 0);
  poly._bulge_pts = PointList{{0, 0}, {10, 0}, {10, 10}};
  poly._bulge_vals = std::vector<double>{0.5, 0, -0.25};
  poly.points = *poly._bulge_pts;
  poly.area = 50;
  _apply_chain(poly, mirror, true);
  // Mirroring turns a counter-clockwise outline clockwise; reversing the points restores its
  // direction. An open line has no such direction to keep.
  expect_points(poly.points, {{-10, 10}, {-10, 0}, {0, 0}}, "closed polyline reversed");
  expect_points(*poly._bulge_pts, {{0, 0}, {-10, 0}, {-10, 10}}, "bulge vertices keep order");
  // The bulge vertices are not reversed, so each value still belongs to the same side. Only the
  // sign flips, because a mirrored arc bends the other way round.
  EXPECT_EQ(*poly._bulge_vals, (std::vector<double>{-0.5, 0, 0.25}));
  EXPECT_EQ(poly.area, 50);

  DrawingEntity arc = arc_entity(0, 0, 10, 0, 90);
  _apply_chain(arc, mirror, true);
  // Mirroring in x maps an angle a to 180 − a, so 0 and 90 become 180 and 90. They are swapped to
  // keep the sweep counter-clockwise.
  EXPECT_NEAR(arc.arc().arc_sa, 90, 1e-9);
  EXPECT_NEAR(arc.arc().arc_ea, 180, 1e-9);
  EXPECT_NEAR(arc.points.front().x, 0, 1e-9);  // reversed: runs 90° → 180°
  EXPECT_NEAR(arc.points.back().x, -10, 1e-9);
}

TEST(Placement, NonUniformScale) {
  // Stretching a circle in one direction makes an ellipse, which a radius and two angles cannot
  // describe, so only the points remain valid for the arc.
  const PlacementChain stretch = insert_chain(0, 0, 2, 1, 0);
  DrawingEntity arc = arc_entity(0, 0, 10, 0, 90);
  const std::size_t n = arc.points.size();
  _apply_chain(arc, stretch, true);
  // An open door swing stays an open curve without area or circle data.
  EXPECT_EQ(arc.entity_type, "SPLINE");
  EXPECT_EQ(arc.area, 0.0);
  EXPECT_EQ(arc.arc().arc_r, 0.0);
  EXPECT_FALSE(arc.formula);
  ASSERT_EQ(arc.points.size(), n);
  EXPECT_NEAR(arc.points.front().x, 20, 1e-9);
  EXPECT_NEAR(arc.points.back().y, 10, 1e-9);

  DrawingEntity circle("CIRCLE", 0);
  circle.points = circle_points(0, 0, 10);
  circle.area = kPi * 100;
  _apply_chain(circle, stretch, true);
  EXPECT_EQ(circle.entity_type, "CIRCLE");
  // The area grows by the product of the factors, 2 × 1. Unlike the arc, the closed circle keeps
  // its type.
  EXPECT_NEAR(circle.area, 2 * kPi * 100, 1e-9);
  EXPECT_NEAR(circle.points[0].x, 20, 1e-9);
}

TEST(Placement, MinsertGrid) {
  InsertPlacement ins;
  ins.rows = 2;
  ins.columns = 3;
  ins.column_spacing = 100;
  ins.row_spacing = 50;
  const auto steps = _insert_steps(ins);
  ASSERT_EQ(steps.size(), 6u);
  // The last of the 2 × 3 cells is column 2, row 1, so its offset is (2 × 100, 1 × 50).
  EXPECT_EQ(steps[5].ox, 200);
  EXPECT_EQ(steps[5].oy, 50);
  // With no spacing all six copies would coincide, and keeping them would count the same figure
  // six times; one step is left.
  ins.column_spacing = ins.row_spacing = 0;
  EXPECT_EQ(_insert_steps(ins).size(), 1u);
  // The grid turns with the reference.
  ins.rows = 1;
  ins.column_spacing = 100;
  ins.rotation = 90;
  const auto turned = _insert_steps(ins);
  EXPECT_NEAR(turned[1].ox, 0, 1e-9);
  EXPECT_NEAR(turned[1].oy, 100, 1e-9);
  // Zero scale factors count as 1.
  ins.sx = 0;
  EXPECT_EQ(_insert_steps(ins)[0].sx, 1.0);
}

// Extrusion along −z points the local x axis at world −x, so this acts as a mirror in x: the
// centre changes sign and the angles 0 to 90 become 90 to 180.
TEST(Placement, ArcInMirroredPlane) {
  // Modelspace ARC with extrusion (0, 0, -1): centre (100, 0), 0° to 90°.
  DrawingEntity arc = arc_entity(100, 0, 10, 0, 90);
  _apply_chain(arc, {ocs_step({0, 0, -1}, 0)}, false);
  EXPECT_NEAR(arc.arc().arc_cx, -100, 1e-9);
  EXPECT_NEAR(arc.arc().arc_cy, 0, 1e-9);
  EXPECT_NEAR(arc.centroid.x, -100, 1e-9);
  EXPECT_NEAR(arc.arc().arc_sa, 90, 1e-9);
  EXPECT_NEAR(arc.arc().arc_ea, 180, 1e-9);
  EXPECT_NEAR(arc.arc().arc_r, 10, 1e-12);
}

TEST(Placement, OcsAxesOfArbitraryAxisAlgorithm) {
  const auto [ax, ay, az] = ocs_axes({0, 0, -1});
  EXPECT_NEAR(ax.x, -1, 1e-12);
  EXPECT_NEAR(ay.y, 1, 1e-12);
  EXPECT_NEAR(az.z, -1, 1e-12);
  // An oblique extrusion gives orthonormal axes.
  const auto [bx, by, bz] = ocs_axes({1, 1, 1});
  EXPECT_NEAR(bx.x * by.x + bx.y * by.y + bx.z * by.z, 0, 1e-12);
  EXPECT_NEAR(bx.z, 0, 1e-12);  // x axis lies in the world xy plane
  const OcsMatrix m = _ocs_matrix({0, 0, -1}, 5);
  EXPECT_NEAR(m[4], 0, 1e-12);
}

// Reversing the whole list would put the hole's points first and break the ends {5, 9}. Each ring
// is reversed inside its own range instead: position 0 takes old point 4 and position 5 takes old
// point 8.
TEST(Placement, MirroredHatchReversesEachRingInPlace) {
  DrawingEntity h("HATCH", 0);
  apply_hatch_shape(h, hatch_shape({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}},
                                    {{2, 2}, {2, 4}, {4, 4}, {4, 2}}},
                                   HatchStyle::Normal));
  // The first ring keeps its closing duplicate, hence 5. The assertion also guarantees the nine
  // points indexed below.
  ASSERT_EQ(h.extra().hatch_ring_ends, (std::vector<int>{5, 9}));
  const PointList before = h.points;
  const double area = h.area;
  _apply_chain(h, insert_chain(0, 0, 1, -1, 0), true);
  EXPECT_EQ(h.extra().hatch_ring_ends, (std::vector<int>{5, 9}));
  EXPECT_EQ(h.extra().hatch_ring_holes, (std::vector<bool>{false, true}));
  EXPECT_EQ(h.points[0], (PointF{before[4].x, -before[4].y}));
  EXPECT_EQ(h.points[5], (PointF{before[8].x, -before[8].y}));
  EXPECT_EQ(h.area, area);
  ASSERT_TRUE(h.formula);
  EXPECT_EQ(h.formula->result, area);
}

TEST(Placement, ScaledClosedFigureAreaAndRecord) {
  DrawingEntity poly("LWPOLYLINE", 0);
  poly._bulge_pts = PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  poly._bulge_vals = std::vector<double>{0, 0, 0, 0};
  poly.points = *poly._bulge_pts;
  poly.area = 100;
  // A blank record is set beforehand to show that its result follows the scaled area: 100 × 3 × 3
  // = 900.
  poly.formula = FormulaRecord{};
  _apply_chain(poly, insert_chain(0, 0, 3, 3, 0), true);
  EXPECT_NEAR(poly.area, 900, 1e-9);
  EXPECT_NEAR(poly.formula->result, 900, 1e-9);
}
