/*
 * Tests how loose lines, arcs, splines and circles become closed regions, and how that result is
 * thinned out afterwards. A Figures object collects the drawn entities, and topology() hands all
 * of them to TopologyConnector::connect, which returns the regions together with counters, grid
 * size and error text. The end-to-end tests judge the regions by area, outline, layer and source
 * ids. The others call single steps directly: grid choice, arc chords, layer vote and prune.
 */
#include "core/geometry/topology_connector.h"

#include "core/geos/geos_api.h"
#include "line_connector_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

using namespace korvane;

namespace {

constexpr double kPi = std::numbers::pi;

struct Figures : korvane::testing_support::LineDrawing {
  EntityList circles;

  // A circle as the DXF reader describes it: arc fields 0, area and centroid.
  EntityPtr circle(double cx, double cy, double r) {
    auto e = std::make_shared<DrawingEntity>("CIRCLE", next_id++);
    e->centroid = {cx, cy};
    // The entity is given no radius here, so the area is the only value it can be recovered from:
    // r = √(area / π).
    e->area = kPi * r * r;
    circles.push_back(e);
    return e;
  }
  void box(double x0, double y0, double x1, double y1, const std::string& layer = "0") {
    polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, layer);
  }
  // bounds is the area that face sizes are measured against. A test that expects one lone region,
  // such as the circle one, passes a large value, because a face that fills 0.3 of it is dropped.
  std::pair<EntityList, TopologyInfo> topology(double diag = 0.0, double bounds = 0.0) const {
    return TopologyConnector::connect(lines, arcs, splines, circles, 1.0, diag, bounds);
  }
};

// Reads pts[0] before the loop, so the list must not be empty.
BBox bounds(const PointList& pts) {
  BBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const auto& p : pts) {
    b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

// Picks the smallest region whose bounding box strictly holds the point. The test uses boxes, not
// outlines, so a point in a column also lies in the box of the room around it, and the smaller
// area decides. Returns null when no box matches; the pointer is borrowed from the list, which
// must outlive it.
const DrawingEntity* region_around(const EntityList& regions, double x, double y) {
  const DrawingEntity* best = nullptr;
  for (const auto& r : regions) {
    const BBox b = bounds(r->points);
    if (x > b.min_x && x < b.max_x && y > b.min_y && y < b.max_y && (!best || r->area < best->area)) best = r.get();
  }
  return best;
}

// The expected values fit diag / 1e6 rounded down to a 1-2-5 step and held between 0.0001 and 0.5:
// 30000 gives 0.03 and so 0.02, 99999 still gives 0.05, and 100000 gives 0.1. A missing, zero or
// negative extent yields 0.05.
TEST(TopologyGrid, FollowsTheExtentWithinItsLimits) {
  struct Case {
    std::optional<double> diag;
    double grid;
  } cases[] = {{50000.0, 0.05},  {1'000'000.0, 0.5}, {50.0, 0.0001}, {0.0, 0.05},   {-3.0, 0.05},
               {std::nullopt, 0.05}, {2e9, 0.5},      {16279.0, 0.01}, {30000.0, 0.02}, {99999.0, 0.05},
               {100000.0, 0.1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diag ? std::to_string(*c.diag) : "none");
    EXPECT_DOUBLE_EQ(TopologyConnector::grid_size_for_extent(c.diag), c.grid);
  }
}

TEST(TopologyArcChords, KeepBothEndsAndTheSagittaBound) {
  // r = 2000, quarter arc: chord angle 2·acos(1 − 0.1/2000) ≈ 0.02 rad → 79 chords.
  const PointList q = TopologyConnector::_arc_chord_points(0, 0, 2000, 0, 90);
  const double d = 2.0 * std::acos(1.0 - 0.1 / 2000.0);
  // A run of n chords has n + 1 points, so 80 here.
  EXPECT_EQ(q.size(), static_cast<std::size_t>(std::ceil((kPi / 2) / d)) + 1);
  EXPECT_NEAR(q.front().x, 2000.0, 1e-9);
  EXPECT_NEAR(q.back().y, 2000.0, 1e-9);
  // An end angle below the start runs on through 360; a zero sweep is a full turn.
  const PointList wrap = TopologyConnector::_arc_chord_points(0, 0, 10, 350, 10);
  EXPECT_NEAR(wrap.back().x, 10 * std::cos(10 * kPi / 180), 1e-9);
  // Guards the direction of the sweep: y must rise from 10·sin 350° ≈ −1.74 towards the end angle.
  // Going the long way round would lower it first.
  EXPECT_GT(wrap[1].y, wrap[0].y);
  const PointList full = TopologyConnector::_arc_chord_points(0, 0, 1e7, 30, 30);
  // At this radius the sagitta bound alone would ask for about 22,000 chords.
  EXPECT_EQ(full.size(), 181u);  // held at ARC_MAX_SEG chords
  EXPECT_NEAR(full.front().x, full.back().x, 1e-6);
  // No radius: one chord.
  EXPECT_EQ(TopologyConnector::_arc_chord_points(0, 0, 0, 0, 90).size(), 2u);
}

// Three long horizontal and three long vertical lines: four rooms, which
// the line connector cannot find (the lines meet at end points only at
// the outer corners).
TEST(TopologyConnect, CrossingLinesGiveOneRegionPerRoom) {
  Figures f;
  for (double v : {0.0, 1000.0, 2000.0}) {
    f.line(0, v, 2000, v);
    f.line(v, 0, v, 2000);
  }
  const auto [regions, info] = f.topology();
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_FALSE(info.error);
  EXPECT_EQ(info.n_linestrings, 6u);
  EXPECT_EQ(info.n_faces, 4u);
  // Votes for layer "0" do not count, so no face is reported as layered.
  EXPECT_EQ(info.n_faces_layered, 0u);
  ASSERT_TRUE(info.grid_size);
  // Neighbouring rooms share three of their four lines, so only the complete list of ids tells
  // them apart. Vectors compare element by element, which is why the ids must also be sorted.
  std::set<std::vector<long long>> identities;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const DrawingEntity& r = *regions[i];
    EXPECT_EQ(r.entity_id, 900000 + static_cast<long long>(i));
    EXPECT_EQ(r.entity_type, "POLYGON(位相結合)");
    EXPECT_EQ(r.layer, "0");
    EXPECT_NEAR(r.area, 1e6, 1e-3);
    // Four corners, four points: the closing point is not repeated.
    EXPECT_EQ(r.points.size(), 4u);
    EXPECT_TRUE(r.is_composed);
    EXPECT_EQ(r.color, (Color{80, 200, 80}));
    ASSERT_TRUE(r.formula);
    ASSERT_TRUE(r._bbox);
    // Every room keeps the four lines it lies on as its identity, also on layer "0".
    EXPECT_EQ(r.source_ids.size(), 4u);
    EXPECT_TRUE(std::is_sorted(r.source_ids.begin(), r.source_ids.end()));
    identities.insert(r.source_ids);
  }
  EXPECT_EQ(identities.size(), 4u) << "two rooms share one identity";
}

TEST(TopologyConnect, ColumnInsideARoomIsAHoleAndARegionOfItsOwn) {
  Figures f;
  // Each room covers a quarter of the overall box, which is below the 0.3 share that
  // TinyAndHugeFacesAreDropped checks.
  for (int k = 0; k < 4; ++k) f.box(k * 4000.0, 0, (k + 1) * 4000.0, 3000);  // rooms side by side
  f.box(1000, 1000, 1500, 1500);                                             // column in the first
  const auto [regions, info] = f.topology();
  EXPECT_FALSE(info.error);
  ASSERT_EQ(regions.size(), 5u);
  const DrawingEntity* room = region_around(regions, 3000, 2000);
  const DrawingEntity* column = region_around(regions, 1250, 1250);
  ASSERT_TRUE(room && column);
  EXPECT_NE(room, column);
  // The hole lowers the area, 12,000,000 − 250,000 = 11,750,000, while the box of the room's
  // points stays that of its outer edge.
  EXPECT_NEAR(room->area, 4000.0 * 3000.0 - 500.0 * 500.0, 1e-3);
  EXPECT_EQ(bounds(room->points), (BBox{0, 0, 4000, 3000}));
  EXPECT_NEAR(column->area, 250000.0, 1e-6);
}

TEST(TopologyConnect, CircleFromTheReaderIsA72GonWithTheCircleArea) {
  Figures f;
  f.circle(100, 200, 50);
  const auto [regions, info] = f.topology(0.0, 1e9);
  ASSERT_EQ(regions.size(), 1u);
  const DrawingEntity& r = *regions[0];
  EXPECT_EQ(r.points.size(), 72u);
  // The outline is the 72-gon; the area is the circle's (the segments
  // between the chords and the circle belong to it).
  EXPECT_NEAR(r.area, kPi * 50 * 50, 1e-9 * kPi * 50 * 50);
  for (const auto& p : r.points) EXPECT_NEAR(std::hypot(p.x - 100, p.y - 200), 50.0, 1e-3);
}

TEST(TopologyConnect, TinyAndHugeFacesAreDropped) {
  // The huge box below has to sit exactly on the limit. If this product were rounded to either
  // side of 300, the test would no longer check the equal case.
  ASSERT_EQ(0.3 * 1000.0, 300.0);
  Figures tiny;
  tiny.box(0, 0, 0.9, 1.0);
  EXPECT_TRUE(tiny.topology(0.0, 1e6).first.empty());
  Figures huge;
  huge.box(0, 0, 10, 30);  // exactly 0.3 of the bounds area given
  EXPECT_TRUE(huge.topology(100.0, 1000.0).first.empty());
  // The limit rises to 0.3 × 1000.1 = 300.03, just above the face's 300, so the same box now
  // stays.
  EXPECT_EQ(huge.topology(100.0, 1000.1).first.size(), 1u);
}

TEST(TopologyConnect, LayerVoteIgnoresLayerZeroButIdentityDoesNot) {
  Figures f;
  const long long a = f.line(0, 0, 3000, 0, "WALL")->entity_id;
  const long long b = f.line(3000, 0, 3000, 2000, "WALL")->entity_id;
  const long long c = f.line(3000, 2000, 0, 2000, "0")->entity_id;
  const long long d = f.line(0, 2000, 0, 0, "WALL")->entity_id;
  const auto [regions, info] = f.topology(0.0, 1e9);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->layer, "WALL");
  // The line on layer "0" had no say in the layer, yet its id c is part of the identity. The
  // expected order works because ids grow in drawing order.
  EXPECT_EQ(regions[0]->source_ids, (std::vector<long long>{a, b, c, d}));
  EXPECT_EQ(info.n_faces_layered, 1u);
  EXPECT_GT(info.layer_index_pts, 0u);
}

TEST(TopologyLayerVote, EqualVotesGoToTheLayerVotedFirst) {
  // Edge 0 on A, edge 2 on B: seven votes each.
  const std::vector<TopologySource> sources{{{{0, 0}, {100, 0}}, "A", 1}, {{{100, 100}, {0, 100}}, "B", 2},
                                            {{{100, 0}, {100, 100}}, "0", 3}};
  const auto index = TopologyConnector::_build_layer_index(sources, 25.0, 25.0);
  // Both outlines describe the same square and differ only in the starting corner. from_a walks
  // along A's edge first and from_b along B's, so with equal votes the walk order alone decides.
  const PointList from_a{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const PointList from_b{{100, 100}, {0, 100}, {0, 0}, {100, 0}};
  // Only the winner's source comes back: neither B's id 2 nor id 3 on layer "0" is listed.
  EXPECT_EQ(TopologyConnector::_dominant_layer_for_face(from_a, index, 25.0, 0.5),
            (std::pair<std::string, std::vector<long long>>{"A", {1}}));
  EXPECT_EQ(TopologyConnector::_dominant_layer_for_face(from_b, index, 25.0, 0.5).first, "B");
  // Without indexed sources nobody votes, and the face falls back to layer "0".
  EXPECT_EQ(TopologyConnector::_dominant_layer_for_face(from_a, {}, 25.0, 0.5).first, "0");
}

TEST(TopologyConnect, ArcTypeOnlyForArcsOfASingleChord) {
  Figures big;  // quarter disc of radius 2000: many chords
  big.line(0, 0, 2000, 0);
  big.arc(0, 0, 2000, 0, 90);
  big.line(0, 2000, 0, 0);
  const auto [r1, i1] = big.topology(0.0, 1e12);
  ASSERT_EQ(r1.size(), 1u);
  EXPECT_EQ(r1[0]->entity_type, "POLYGON(位相結合)");

  Figures small;  // a 15° arc of radius 10 is one chord
  small.line(0, 0, 10, 0);
  small.arc(0, 0, 10, 0, 15);
  small.line(10 * std::cos(15 * kPi / 180), 10 * std::sin(15 * kPi / 180), 0, 0);
  // At radius 10 a chord may span 2·acos(1 − 0.1/10) ≈ 16.2°, so the 15° arc needs no split and
  // the region keeps the LINE+ARC type.
  const auto [r2, i2] = small.topology(0.0, 1e6);
  ASSERT_EQ(r2.size(), 1u);
  EXPECT_EQ(r2[0]->entity_type, "POLYGON(位相結合 LINE+ARC)");
}

TEST(TopologyConnect, WithoutGeosOrFiguresThereIsNoRegion) {
  Figures f;
  f.box(0, 0, 100, 100);
  {
    // The inner block limits the switch to these checks; GEOS must be back on for the second half
    // of the test.
    geos::ScopedGeosOff off;
    EXPECT_FALSE(topology_available());
    const auto [regions, info] = f.topology();
    EXPECT_TRUE(regions.empty());
    ASSERT_TRUE(info.error);
    EXPECT_EQ(*info.error, "polygon library (GEOS) unavailable: GEOS is switched off");
    EXPECT_FALSE(info.grid_size);
  }
  EXPECT_TRUE(topology_available());
  // Deleted entities are skipped before anything is counted. Having nothing to connect is a normal
  // empty result, whereas missing GEOS sets an error.
  for (const auto& e : f.lines) e->deleted = true;
  const auto [regions, info] = f.topology();
  EXPECT_TRUE(regions.empty());
  EXPECT_EQ(info.n_linestrings, 0u);
  EXPECT_FALSE(info.error);
}

TEST(TopologyPrune, DropsSmallThinAndDuplicateFaces) {
  // Area is passed in separately from the points, so a region can share another's outline and
  // centroid and still differ in area. The centroid is the mean of the corners.
  auto region = [](PointList pts, double area) {
    auto e = std::make_shared<DrawingEntity>("POLYGON(位相結合)", 0);
    PointF c{0, 0};
    for (const auto& p : pts) c.x += p.x / pts.size(), c.y += p.y / pts.size();
    e->points = std::move(pts);
    e->area = area;
    e->centroid = c;
    return e;
  };
  EntityList in{region({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10000),          // kept
                region({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10100),          // duplicate of the first
                region({{0, 0}, {0.5, 0}, {0.5, 0.5}}, 0.125),                    // below the floor
                region({{0, 0}, {100000, 0}, {100000, 10}, {0, 10}}, 1e6),        // too thin
                region({{500, 500}, {600, 500}, {600, 520}, {500, 520}}, 2000)};  // kept
  const auto [out, info] = TopologyConnector::prune(in, "glass", 1e8, 0.0);
  ASSERT_EQ(out.size(), 2u);
  // Compares pointers: prune hands back the same entities in input order, and of two duplicates
  // the earlier one survives.
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[4]);
  EXPECT_EQ(info.n_in, 5u);
  EXPECT_DOUBLE_EQ(info.min_area, 1000.0);
  // The thin strip is already gone at this count. Its area of 1e6 is far above the floor of 1000,
  // so only its 100000 to 10 shape can drop it; the duplicate falls in the next step.
  EXPECT_EQ(info.n_after_area, 3u);
  EXPECT_EQ(info.n_after_dedup, 2u);
  EXPECT_EQ(info.n_out, 2u);
}

}  // namespace
