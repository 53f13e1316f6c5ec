// Local composition helpers on line work built in code.
#include "core/picking/local_composition.h"

#include "core/canvas/canvas_model.h"
#include "core/canvas/spatial_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

// Sets only the type, id, end points and midpoint centroid. A test that depends on a layer, a flag
// or deletion sets it on the returned entity.
EntityPtr line(long long id, PointF a, PointF b, std::string type = "LINE") {
  auto e = std::make_shared<DrawingEntity>(std::move(type), id);
  e->points = {a, b};
  e->centroid = {(a.x + b.x) / 2, (a.y + b.y) / 2};
  return e;
}

// The segment starts at the origin, so its direction is exactly the angle asked for and tests can
// probe just inside and outside a limit.
EntityPtr at_angle(double degrees, double length = 1000.0) {
  const double r = degrees * std::numbers::pi / 180.0;
  return line(1, {0, 0}, {length * std::cos(r), length * std::sin(r)});
}

// A line counts as noise when it is more than 8° off both axes: 8.0 and 82.0 (90 − 8) still pass,
// 8.1 does not. User-added lines, other entity types and lines of no length are exempt whatever
// their slope.
TEST(LocalComposition, DiagonalNoise) {
  EXPECT_FALSE(_is_noise_diagonal(*at_angle(8.0)));
  EXPECT_TRUE(_is_noise_diagonal(*at_angle(8.1)));
  EXPECT_FALSE(_is_noise_diagonal(*at_angle(82.0)));
  EXPECT_TRUE(_is_noise_diagonal(*at_angle(45.0)));
  auto user = at_angle(45.0);
  user->is_user_added = true;
  EXPECT_FALSE(_is_noise_diagonal(*user));
  EXPECT_FALSE(_is_noise_diagonal(*line(2, {0, 0}, {100, 100}, "ARC")));
  EXPECT_FALSE(_is_noise_diagonal(*line(3, {5, 5}, {5, 5})));
}

TEST(LocalComposition, AxisSegments) {
  auto poly = std::make_shared<DrawingEntity>("LWPOLYLINE", 10);
  poly->points = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  poly->is_closed = true;
  // Four corners give four sides when closed, the last one running from the final point back to
  // the first; open, that side is missing and three remain.
  EXPECT_EQ(_axis_segments({poly}).size(), 4u);
  poly->is_closed = false;
  EXPECT_EQ(_axis_segments({poly}).size(), 3u);
  poly->layer = "PELMORA_REGION";
  EXPECT_TRUE(_axis_segments({poly}).empty());

  auto diagonal = line(11, {0, 0}, {100, 100});
  auto user = line(12, {0, 0}, {100, 100});
  user->is_user_added = true;
  user->layer = "EDIT";
  // Rises 70 over 100, about 35°, so as a LINE it would be dropped as a diagonal; its type keeps
  // it.
  auto arc = line(13, {0, 0}, {100, 70}, "ARC");
  auto dot = line(14, {3, 3}, {3, 3});
  auto deleted = line(15, {0, 0}, {100, 0});
  deleted->deleted = true;
  // The plain diagonal, the zero-length line and the deleted one fall out. The two survivors keep
  // their input order, so index 0 is the user's line and index 1 the arc.
  const auto segs = _axis_segments({diagonal, user, arc, dot, deleted});
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].layer, "EDIT");
  EXPECT_EQ(segs[1].b, (PointF{100, 70}));

  // Above 4,000 segments the longest stay.
  EntityList many;
  // Lengths run from 1000 to 5000 in steps of 1, one segment over the limit. They are added
  // shortest first, so the checks below also show that the result comes back longest first.
  for (int i = 0; i < 4001; ++i) many.push_back(line(100 + i, {0, i * 10.0}, {1000.0 + i, i * 10.0}));
  const auto kept = _axis_segments(many);
  ASSERT_EQ(kept.size(), 4000u);
  EXPECT_EQ(kept.front().b.x, 5000.0);
  EXPECT_EQ(kept.back().b.x, 1001.0);  // the shortest, 1000 long, is gone
}

TEST(LocalComposition, PolygonSignature) {
  const PointList a = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const PointList b = {{2, 2}, {102.2, 2}, {102.2, 102}, {2, 102}};  // 2 units away, 20 units² larger
  // The mean corner is counted in steps of 5 and the area in steps of 100. For a that is 50 / 5 =
  // 10 and 10000 / 100 = 100; for b, 52.1 / 5 = 10.42 and 10020 / 100 = 100.2 round to the same
  // numbers.
  EXPECT_EQ(_poly_signature(a), _poly_signature(b));
  EXPECT_EQ(*_poly_signature(a), (PolySignature{10, 10, 100}));
  const PointList c = {{0, 0}, {25, 0}, {25, 10}, {0, 10}};  // mean (12.5, 5) → 2.5 rounds to 2
  // The area ties as well: 250 / 100 = 2.5 goes to the even 2, like the mean.
  EXPECT_EQ(*_poly_signature(c), (PolySignature{2, 1, 2}));
  EXPECT_FALSE(_poly_signature(PointList{{0, 0}, {1, 1}}));
}

TEST(LocalComposition, ComposedPolygonFactory) {
  CanvasModel canvas;
  canvas.entities = {line(5, {0, 0}, {1, 0}), line(899999, {0, 0}, {1, 0})};
  const PointList room = {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}};
  // Id 7 is not on the canvas; source ids are stored as given, without a lookup.
  EntityPtr e = _make_composed_polygon(canvas, room, {5, 7});
  // New ids start above 900000 even when every existing id is lower: the highest here is 899999,
  // yet the result is 900001, not 900000.
  EXPECT_EQ(e->entity_id, 900001);
  EXPECT_EQ(e->entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(e->layer, "0");
  EXPECT_EQ(e->color, (Color{80, 200, 80}));
  EXPECT_DOUBLE_EQ(e->area, 2e6);
  EXPECT_EQ(e->centroid, (PointF{1000, 500}));
  EXPECT_EQ(*e->_bbox, (BBox{0, 0, 2000, 1000}));
  EXPECT_TRUE(e->is_composed && e->is_user_added);
  EXPECT_EQ(e->source_ids, (std::vector<long long>{5, 7}));
  ASSERT_TRUE(e->formula);
  EXPECT_EQ(e->formula->formula_expr, "S = W * H");

  auto deleted = line(950000, {0, 0}, {1, 0});
  deleted->deleted = true;
  canvas.entities.push_back(deleted);
  // Deleted entities still hold their ids, so numbering goes on from 950000 and a new id cannot
  // collide with one of them.
  EXPECT_EQ(_make_composed_polygon(canvas, room)->entity_id, 950001);
}

TEST(LocalComposition, GapBridges) {
  struct Case {
    const char* name;
    double gap;
    double frac;
    std::size_t bridges;
  };
  // End points span 60 × 80 (diagonal 100): the tolerance is 100 × frac.
  const Case cases[] = {
      {"0.5 apart at 0.03", 0.5, 0.03, 1},
      {"5.0 apart at 0.03", 5.0, 0.03, 0},
      {"5.0 apart at 0.06", 5.0, 0.06, 1},
  };
  // The tolerances come to 3 and 6, so a gap of 5 is bridged only at 0.06. The line at y = 80 is
  // there to stretch the extent; its ends are too far away to pair with anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Segment> segs = {
        {{0, 0}, {30, 0}}, {{30 + c.gap, 0}, {60, 0}}, {{0, 80}, {60, 80}}};
    const auto b = _bridge_gaps(segs, c.frac);
    ASSERT_EQ(b.size(), c.bridges);
    if (c.bridges) {
      EXPECT_EQ(b[0].first, (PointF{30, 0}));
      EXPECT_EQ(b[0].second, (PointF{30 + c.gap, 0}));
    }
  }
  // The nearest pair takes a shared end point; coinciding ends are never bridged.
  const std::vector<Segment> fan = {
      {{0, 0}, {50, 0}}, {{51, 0}, {51, 80}}, {{52, 0}, {100, 0}}, {{100, 0}, {100, 60}}};
  // The ends at x = 50, 51 and 52 all lie within tolerance. Once 50 and 51 are paired, both are
  // used up, so 52 has no partner left and only one bridge results.
  const auto b = _bridge_gaps(fan, 0.03);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].first, (PointF{50, 0}));
  EXPECT_EQ(b[0].second, (PointF{51, 0}));

  std::vector<Segment> crowd;
  for (int i = 0; i < 1501; ++i) crowd.push_back({{i * 1.0, 0}, {i * 1.0, 10}});
  EXPECT_TRUE(_bridge_gaps(crowd).empty());
  // Neighbouring ends are only 1 apart, so it was the count that stopped 1501 segments; 1500 are
  // still handled, with the third argument capping the bridges returned.
  crowd.pop_back();
  EXPECT_FALSE(_bridge_gaps(crowd, 0.03, 600).empty());
  EXPECT_LE(_bridge_gaps(crowd, 0.03, 600).size(), 600u);
}

std::vector<LayeredSegment> layered(const std::vector<Segment>& segs) {
  std::vector<LayeredSegment> out;
  for (const auto& [a, b] : segs) out.push_back({"A-WALL", a, b});
  return out;
}

TEST(LocalComposition, BridgedFaceAtAClick) {
  // A 100 × 80 room (end points span a diagonal of 128) with a 0.5 gap at
  // one corner and a partition whose foot stops 5 short of the floor's joint.
  const std::vector<Segment> room = {{{0, 0}, {60, 0}},     {{60, 0}, {100, 0}},   {{100, 0}, {100, 80}},
                                     {{100, 80}, {0, 80}}, {{0, 80}, {0, 0.5}}, {{60, 5}, {60, 80}}};
  // The first tolerance closes the 0.5 gap but not the 5 under the partition, which stays a
  // dangling line and divides nothing. A box area of 0 sets no upper limit on the face.
  const geos::GeomPtr whole = _bridged_face_at(layered(room), {30, 40}, 0.0);
  ASSERT_TRUE(whole);
  EXPECT_NEAR(geos::area(*whole), 8000.0, 1e-6);

  // The whole room is more than 0.6 of this box: the next tolerance also
  // bridges the partition and the part clicked is taken.
  const geos::GeomPtr part = _bridged_face_at(layered(room), {30, 40}, 10000.0);
  // The limit is 0.6 × 10000 = 6000: the whole room at 8000 exceeds it, the left part at 4800
  // fits. With a box of 5000 the limit drops to 3000 and neither fits.
  ASSERT_TRUE(part);
  EXPECT_NEAR(geos::area(*part), 60.0 * 80.0, 1e-6);

  // Too large for every tolerance.
  EXPECT_FALSE(_bridged_face_at(layered(room), {30, 40}, 5000.0));
  EXPECT_FALSE(_bridged_face_at(layered(room), {500, 500}, 0.0));

  // A click on a partition within tol of both rooms: the smallest, or the one within the band.
  std::vector<Segment> split = room;
  // The partition now reaches the floor, giving rooms of 60 × 80 = 4800 and 40 × 80 = 3200 with
  // the click on their common side.
  split.back() = {{60, 0}, {60, 80}};
  EXPECT_NEAR(geos::area(*_bridged_face_at(layered(split), {60, 40}, 0.0, std::nullopt, 1.0)), 3200.0, 1e-6);
  EXPECT_NEAR(geos::area(*_bridged_face_at(layered(split), {60, 40}, 0.0, std::pair{4000.0, 6000.0}, 1.0)),
              4800.0, 1e-6);
  // Neither room lies in this band, so the choice falls back to the smallest instead of returning
  // nothing.
  EXPECT_NEAR(geos::area(*_bridged_face_at(layered(split), {60, 40}, 0.0, std::pair{9000.0, 9900.0}, 1.0)),
              3200.0, 1e-6);
  {
    geos::ScopedGeosOff off;
    // There is no fallback here without GEOS, unlike _compose_connected, which still finds a room
    // in that case.
    EXPECT_FALSE(_bridged_face_at(layered(room), {30, 40}, 0.0));
  }
}

// A room of four lines whose left side is the line just drawn.
struct RoomCanvas {
  CanvasModel canvas;
  EntityPtr seed;
  explicit RoomCanvas(bool with_grid) {
    canvas.entities = {line(1, {0, 0}, {1000, 0}), line(2, {1000, 0}, {1000, 800}), line(3, {1000, 800}, {0, 800}),
                       line(9, {5000, 5000}, {6000, 5000})};
    seed = line(4, {0, 800}, {0, 0});
    seed->is_user_added = true;
    canvas.entities.push_back(seed);
    if (with_grid) {
      canvas._spatial_grid = std::make_unique<SpatialGrid>();
      // Built after the seed is appended, so the grid holds the seed too.
      canvas._spatial_grid->build(canvas.entities);
    }
  }
};

TEST(LocalComposition, BridgeLineClosesTheRoomOnce) {
  for (bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "with the grid" : "without the grid");
    RoomCanvas r(grid);
    const EntityList near = _collect_local_segments(r.canvas, r.seed, 1.0);
    ASSERT_EQ(near.size(), 4u);
    // The seed comes first although it is the last entity on the canvas.
    EXPECT_EQ(near.front(), r.seed);

    EXPECT_EQ(_compose_connected(r.canvas, r.seed), 1);
    ASSERT_EQ(r.canvas.entities.size(), 6u);
    const EntityPtr& room = r.canvas.entities.back();
    EXPECT_TRUE(room->is_composed);
    EXPECT_DOUBLE_EQ(room->area, 800000.0);
    // Compared as sets, since the order of the source ids is not part of what is checked.
    EXPECT_EQ(std::set<long long>(room->source_ids.begin(), room->source_ids.end()),
              (std::set<long long>{1, 2, 3, 4}));
    EXPECT_EQ(room->entity_id, 900001);
    // The room is already on the canvas, so a repeated call must add nothing and report 0.
    EXPECT_EQ(_compose_connected(r.canvas, r.seed), 0);  // the same edit again
    EXPECT_EQ(r.canvas.entities.size(), 6u);
  }
}

TEST(LocalComposition, ShortestCycleWithoutGeos) {
  RoomCanvas r(false);
  geos::ScopedGeosOff off;
  // With GEOS off the room comes from the shortest cycle through the seed, and must match the
  // other path in area, flags and id.
  EXPECT_EQ(_compose_connected(r.canvas, r.seed), 1);
  const EntityPtr& room = r.canvas.entities.back();
  EXPECT_TRUE(room->is_composed);
  EXPECT_TRUE(room->is_user_added);
  EXPECT_NEAR(room->area, 800000.0, 1e-6);
  EXPECT_EQ(room->entity_id, 900001);
  EXPECT_EQ(_compose_connected(r.canvas, r.seed), 0);  // same source ids

  // A closed seed (both ends in one node) adds nothing.
  RoomCanvas closed(false);
  // The ends are about 0.36 apart, under the tolerance of 1.0 passed below, so they merge and
  // leave no cycle to search for.
  closed.seed->points = {{0, 0}, {0.2, 0.3}};
  EXPECT_EQ(_compose_shortest(closed.canvas, closed.seed, closed.canvas.entities, 1.0), 0);
}

}  // namespace
