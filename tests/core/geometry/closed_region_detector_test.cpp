#include "core/geometry/closed_region_detector.h"

#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "support/connected_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

struct Drawing {
  EntityList ents;
  long long next_id = 1;

  EntityPtr add(const std::string& type, PointList pts) {
    auto e = std::make_shared<DrawingEntity>(type, next_id++);
    e->points = std::move(pts);
    ents.push_back(e);
    return e;
  }
  EntityPtr line(double x1, double y1, double x2, double y2) { return add("LINE", {{x1, y1}, {x2, y2}}); }
  // A closed outline drawn as separate LINEs.
  void outline(const PointList& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      line(p[i].x, p[i].y, p[(i + 1) % p.size()].x, p[(i + 1) % p.size()].y);
    }
  }
  void rect(double x0, double y0, double x1, double y1) { outline({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}); }
};

double shoelace(const PointList& p) { return std::abs(_precision_shoelace(p)); }

// Every returned outline is its own area's coordinate basis.
void expect_area_is_outline_shoelace(const RegionResult& r) {
  EXPECT_DOUBLE_EQ(r.area_mm2, shoelace(r.points));
}

}  // namespace

TEST(ClosedRegionDetector, RoomOfFourLinesGivesTheExactRectangleByRays) {
  for (bool with_geos : {true, false}) {
    SCOPED_TRACE(with_geos ? "GEOS face" : "corners of the hit walls");
    std::optional<geos::ScopedGeosOff> off;
    if (!with_geos) off.emplace();
    Drawing d;
    d.rect(0, 0, 4000, 3000);
    auto r = ClosedRegionDetector::detect_at_point(d.ents, 1500, 1200);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "vector");
    EXPECT_EQ(r->ray_count, 72);
    EXPECT_EQ(r->hit_count, 72);
    EXPECT_FALSE(r->pixel_count);
    EXPECT_EQ(r->points.size(), 4u);
    EXPECT_NEAR(r->area_mm2, 12'000'000.0, 1e-6);
    expect_area_is_outline_shoelace(*r);
  }
}

TEST(ClosedRegionDetector, ClosedPolylineStopsRaysOnItsClosingSideToo) {
  Drawing d;
  auto pl = d.add("LWPOLYLINE", {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}});
  pl->is_closed = true;
  auto r = ClosedRegionDetector::detect_at_point_vector(d.ents, 2000, 1500);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->hit_count, 72);
  EXPECT_NEAR(r->area_mm2, 12'000'000.0, 1e-6);

  pl->is_closed.reset();  // open: the left side is missing and its rays escape
  r = ClosedRegionDetector::detect_at_point_vector(d.ents, 2000, 1500);
  ASSERT_TRUE(r);
  EXPECT_LT(*r->hit_count, 72);
}

TEST(ClosedRegionDetector, CircleFromTheReaderUsesCentroidAndArea) {
  // Arc fields empty: centre from the centroid, radius from the area.
  auto make = [] {
    Drawing d;
    PointList pts;
    for (int i = 0; i < 360; ++i) {
      const double a = i * std::numbers::pi / 180.0;
      pts.push_back({1000.0 * std::cos(a), 1000.0 * std::sin(a)});
    }
    auto c = d.add("CIRCLE", pts);
    c->area = std::numbers::pi * 1'000'000.0;
    c->centroid = {0, 0};
    return d;
  };
  {
    geos::ScopedGeosOff off;  // no straight walls to meet: the 72-gon stays
    auto r = ClosedRegionDetector::detect_at_point(make().ents, 0, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "vector");
    EXPECT_EQ(r->points.size(), 72u);
    EXPECT_NEAR(r->area_mm2, 36.0 * 1'000'000.0 * std::sin(5.0 * std::numbers::pi / 180.0), 1e-3);
  }
  auto r = ClosedRegionDetector::detect_at_point(make().ents, 0, 0);
  ASSERT_TRUE(r);
  // The face of the circle drawn at one-degree steps.
  EXPECT_NEAR(r->area_mm2, 180.0 * 1'000'000.0 * std::sin(std::numbers::pi / 180.0), 1e-3);
  expect_area_is_outline_shoelace(*r);
}

TEST(ClosedRegionDetector, LRoomCornerFallsBackToTheRaster) {
  const PointList l = {{0, 0}, {10000, 0}, {10000, 4000}, {4000, 4000}, {4000, 10000}, {0, 10000}};
  auto make = [&] {
    Drawing d;
    d.outline(l);
    // A frame around the plan, so that the room is less than half the raster.
    d.rect(-2000, -2000, 12000, 12000);
    return d;
  };
  // The ray polygon cuts the re-entrant corner: about 0.8 of its hull.
  auto rays = ClosedRegionDetector::detect_at_point_vector(make().ents, 2000, 2000);
  ASSERT_TRUE(rays);
  EXPECT_FALSE(ClosedRegionDetector::_is_vector_result_reliable(rays->points));

  auto r = ClosedRegionDetector::detect_at_point(make().ents, 2000, 2000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->method, "");
  ASSERT_TRUE(r->pixel_count);
  EXPECT_EQ(r->points.size(), 6u) << "the exact face of the line work";
  EXPECT_NEAR(r->area_mm2, 64'000'000.0, 1e-6);

  geos::ScopedGeosOff off;
  r = ClosedRegionDetector::detect_at_point(make().ents, 2000, 2000);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area_mm2, 64'000'000.0, 0.01 * 64'000'000.0) << "the traced cell outline";
  expect_area_is_outline_shoelace(*r);
}

TEST(ClosedRegionDetector, HatchDirectionsStopNoRay) {
  // 50 horizontal lines make the horizontal walls of a room of LINEs
  // transparent; a closed polyline room still stops every ray.
  auto hatch = [](Drawing& d) {
    for (int i = 0; i < 50; ++i) d.line(500, 500 + i * 40.0, 3500, 500 + i * 40.0);
  };
  {
    Drawing d;
    auto pl = d.add("LWPOLYLINE", {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}});
    pl->is_closed = true;
    hatch(d);
    auto r = ClosedRegionDetector::detect_at_point(d.ents, 2000, 2540);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "vector");
    EXPECT_NEAR(r->area_mm2, 12'000'000.0, 1e-6) << "the hatch lines bound no face";
  }
  {
    // Hatching counts where it lies: near the click it stops no ray, far
    // away it leaves the walls of this room alone.
    for (bool near : {true, false}) {
      SCOPED_TRACE(near ? "hatching beside the room" : "hatching far away");
      Drawing d;
      d.rect(0, 0, 6000, 2000);
      const double hx = near ? 3000 : 90000, hy = near ? -600 : 50000;
      for (int i = 0; i < 50; ++i) d.line(hx, hy + i * 10.0, hx + 100, hy + i * 10.0);
      EXPECT_FALSE(ClosedRegionDetector::detect_at_point_vector(d.ents, 3000, 1000)) << "all lines counted";
      auto r = ClosedRegionDetector::detect_at_point(d.ents, 3000, 1000);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->pixel_count.has_value(), near) << "the raster decides only beside hatching";
      EXPECT_NEAR(r->area_mm2, 12'000'000.0, 1e-6);
    }
  }
}

TEST(ClosedRegionDetector, NoRegionCases) {
  struct Case {
    const char* name;
    double x, y;
  };
  Drawing d;
  d.rect(0, 0, 4000, 3000);
  d.line(14000, 14000, 14010, 14000);  // widens the drawing
  for (const Case& c : {Case{"outside: the fill leaks", 6000, 1500}, Case{"far outside", 10000, 10000}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ClosedRegionDetector::detect_at_point(d.ents, c.x, c.y));
  }
  EXPECT_FALSE(ClosedRegionDetector::detect_at_point(EntityList{}, 0, 0)) << "no points at all";
  Drawing tiny;  // 60 × 60: below the least ray area, and too small a fill
  tiny.rect(0, 0, 60, 60);
  auto r = ClosedRegionDetector::detect_at_point(tiny.ents, 30, 30);
  ASSERT_TRUE(r) << "the raster still finds the small room";
  EXPECT_TRUE(r->pixel_count);
}

TEST(ClosedRegionDetector, RasterSizingAndThinning) {
  // Points spanning 9,000 × 9,000 give 9,200 × 9,200 with the margins: above
  // the cap at cell 1.0, so cells of 4.0 and a raster of 2,301 × 2,301.
  Drawing d;
  d.rect(3000, 4000, 6000, 5000);
  // Horizontal hatching in a corner makes the room's long walls transparent
  // to rays, so the raster decides.
  for (int i = 0; i < 50; ++i) d.line(0, i * 10.0, 10, i * 10.0);
  d.line(9000, 9000, 8990, 9000);
  EXPECT_FALSE(ClosedRegionDetector::detect_at_point_vector(d.ents, 4500, 4500));
  EXPECT_FALSE(ClosedRegionDetector::detect_at_point(d.ents, 4500, 4000)) << "a click on a line";
  // Bounds given are the raster (here the drawing with its margins), and
  // every line counts for the hatch test.
  const BBox whole{-100, -100, 9100, 9100};
  auto r = ClosedRegionDetector::detect_at_point(d.ents, 4500, 4500, whole);
  ASSERT_TRUE(r);
  // Columns 777 … 1524 and rows 1027 … 1274 of the 4-unit raster are free.
  EXPECT_EQ(r->pixel_count, 748LL * 248LL);
  EXPECT_EQ(r->boundary_count, 2LL * (748 + 248) - 4);
  EXPECT_NEAR(r->area_mm2, 3'000'000.0, 1e-6);
  {
    geos::ScopedGeosOff off;
    r = ClosedRegionDetector::detect_at_point(d.ents, 4500, 4500, whole);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->points.front(), r->points.back()) << "a thinned trace comes back closed";
    // 1,988 traced cells, every 9th kept, plus the closing point.
    EXPECT_EQ(r->points.size(), 222u);
    expect_area_is_outline_shoelace(*r);
  }
  Drawing small;  // a short trace comes back open
  small.rect(0, 0, 60, 20);
  geos::ScopedGeosOff off;
  r = ClosedRegionDetector::detect_at_point(small.ents, 30, 10, BBox{-100, -100, 160, 120});
  ASSERT_TRUE(r);
  EXPECT_LE(r->points.size(), 200u);
  EXPECT_NE(r->points.front(), r->points.back());
}

TEST(ClosedRegionDetector, RayPrimitives) {
  // Segment ends count; parallel rays and hits behind the origin do not.
  EXPECT_DOUBLE_EQ(*ClosedRegionDetector::_ray_seg_intersect(0, 0, 1, 0, 5, 0, 5, 3), 5.0);
  EXPECT_FALSE(ClosedRegionDetector::_ray_seg_intersect(0, 0, 1, 0, 0, 1, 5, 1));
  EXPECT_FALSE(ClosedRegionDetector::_ray_seg_intersect(0, 0, 1, 0, -5, -1, -5, 1));
  // A quarter arc of radius 2 about the origin: only the +y ray meets it.
  const double q = std::numbers::pi / 2;
  EXPECT_EQ(ClosedRegionDetector::_ray_arc_intersect(0, 0, 0, 1, 0, 0, 2, q / 2, 3 * q / 2).size(), 1u);
  EXPECT_TRUE(ClosedRegionDetector::_ray_arc_intersect(0, 0, 0, -1, 0, 0, 2, q / 2, 3 * q / 2).empty());
  // An arc across angle 0 (start above end after the modulo).
  EXPECT_EQ(ClosedRegionDetector::_ray_arc_intersect(0, 0, 1, 0, 0, 0, 2, 7 * q / 2, q / 2 + 4 * q).size(), 1u);
  // From outside a circle, both crossings, nearer first.
  auto t = ClosedRegionDetector::_ray_arc_intersect(-5, 0, 1, 0, 0, 0, 2, 0, 2 * std::numbers::pi - 1e-9);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NEAR(t[0], 3.0, 1e-12);
  EXPECT_NEAR(t[1], 7.0, 1e-12);
}

TEST(ClosedRegionDetector, ReliabilityTest) {
  EXPECT_TRUE(ClosedRegionDetector::_is_vector_result_reliable({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_FALSE(ClosedRegionDetector::_is_vector_result_reliable({{0, 0}, {10, 10}, {10, 0}, {0, 10}}))
      << "self-crossing";
  EXPECT_FALSE(ClosedRegionDetector::_is_vector_result_reliable({{0, 0}, {10, 0}}));
  EXPECT_EQ(ClosedRegionDetector::_convex_hull({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}}).size(), 4u);
}

TEST(ClosedRegionDetector, FarFlungOrBrokenCoordinatesGiveNoRasterAndNoCrash) {
  Drawing d;
  d.rect(0, 0, 60, 60);
  d.line(1e300, 0, 1e300, 10);  // makes the raster far too large
  EXPECT_FALSE(ClosedRegionDetector::detect_at_point(d.ents, 30, 30));
  Drawing n;
  n.rect(0, 0, 60, 60);
  n.line(std::nan(""), 0, 10, 10);
  // Given bounds keep the raster small; the broken line is clamped away.
  auto r = ClosedRegionDetector::detect_at_point(n.ents, 30, 30, BBox{-100, -100, 160, 160});
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::isfinite(r->area_mm2));
}

TEST(ClosedRegionDetector, RasterRoomClosedOnlyByItsStrokesIsNoFace) {
  // Two rooms side by side; their shared wall leaves a 2-unit slit that the
  // raster's strokes close but the line work does not. No closed face of
  // the line work is the left room: the face holding the click spans both
  // rooms and does not match the fill, and the fill's trace is no answer.
  Drawing d;
  d.outline({{0, 0}, {9000, 0}, {9000, 2000}, {0, 2000}});
  d.line(6000, 0, 6000, 1000);
  d.line(6000, 1002, 6000, 2000);
  for (int i = 0; i < 50; ++i) d.line(3000, -600 + i * 10.0, 3100, -600 + i * 10.0);  // hatching beside it
  EXPECT_FALSE(ClosedRegionDetector::detect_at_point(d.ents, 3000, 1000));
  // Closed, the left room is found whole.
  d.line(6000, 1000, 6000, 1002);
  auto r = ClosedRegionDetector::detect_at_point(d.ents, 3000, 1000);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->pixel_count);
  EXPECT_NEAR(r->area_mm2, 12'000'000.0, 1e-6);
  expect_area_is_outline_shoelace(*r);
}

TEST(ClosedRegionDetector, EveryRoomOfAConnectedPlanComesBackWhole) {
  // 20,000 wall pieces: every wall direction is "hatching" drawing-wide,
  // and the drawing is far wider than a raster of it could be.
  const korvane::testing::ConnectedPlan plan = korvane::testing::connected_plan();
  ASSERT_EQ(plan.rooms.size(), 60u);
  for (std::size_t k = 0; k < plan.rooms.size(); ++k) {
    SCOPED_TRACE("room " + std::to_string(k));
    const korvane::testing::PlanRoom& room = plan.rooms[k];
    const PointF click = room.inside();
    auto r = ClosedRegionDetector::detect_at_point(plan.entities, click.x, click.y);
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->area_mm2, room.area(), 1e-9 * room.area());
    const BBox b = bbox_of(r->points);
    EXPECT_EQ(b, (BBox{room.x0, room.y0, room.x1, room.y1}));
    expect_area_is_outline_shoelace(*r);
  }
}
