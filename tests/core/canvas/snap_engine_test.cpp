/*
 * Builds small drawings around a cursor position and checks which snap points the engine offers,
 * and in what order. Candidates are ranked by kind first (endpoint, then intersection, then
 * midpoint) and by distance within a kind, and best_snap is expected to give the leader of that
 * ranking. The optional arguments narrow the search: hidden layers, wanted kinds, and a spatial
 * grid that has to be built before the query. Tests share no state, so each geometry places its
 * points deliberately inside or outside the radius of 5.
 */
#include "core/canvas/snap_engine.h"

#include "canvas_fixtures.h"
#include "core/canvas/spatial_grid.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;

// Keeps order and repeats, so comparing the result checks the ranking as well as the set of kinds.
std::vector<std::string> kinds(const std::vector<SnapPoint>& pts) {
  std::vector<std::string> out;
  for (const SnapPoint& p : pts) out.push_back(p.kind);
  return out;
}

TEST(SnapEngine, EndpointAnywhereInRadiusBeatsCrossingUnderCursor) {
  // Two lines crossing at the cursor; one of them ends 4 units away.
  const EntityList ents{make_line(1, -100, 0, 100, 0), make_line(2, 0, -100, 0, 4)};
  // The crossing and the first line's middle both lie at distance 0, yet the end at (0, 4) wins:
  // kind outranks distance as long as the point is within the radius.
  const auto best = SnapEngine::best_snap(0, 0, ents, 5.0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->kind, "endpoint");
  EXPECT_EQ(best->priority, 1);
  EXPECT_EQ(best->source_id, 2);
  EXPECT_DOUBLE_EQ(best->y, 4.0);
  EXPECT_EQ(kinds(SnapEngine::find_snap_candidates(0, 0, ents, 5.0)),
            (std::vector<std::string>{"endpoint", "intersection", "midpoint"}));
}

TEST(SnapEngine, CrossingBeatsMiddleAndHasNoSource) {
  // A middle at (0, 3) and a crossing at (0, 0), all ends far away.
  const EntityList ents{make_line(1, -100, 0, 200, 0), make_line(2, 0, -94, 0, 100)};
  const auto c = SnapEngine::find_snap_candidates(0, 0, ents, 5.0);
  ASSERT_EQ(kinds(c), (std::vector<std::string>{"intersection", "midpoint"}));
  // A crossing belongs to two lines, so callers must expect source_id to be empty for this kind.
  EXPECT_FALSE(c[0].source_id.has_value());
  EXPECT_DOUBLE_EQ(c[0].x, 0.0);
  EXPECT_EQ(c[1].priority, 3);
}

TEST(SnapEngine, LineLineIntersectionEndsCountParallelDoNot) {
  const auto touch = SnapEngine::_line_line_intersection({0, 0}, {10, 0}, {10, 0}, {10, 10});
  ASSERT_TRUE(touch);
  EXPECT_DOUBLE_EQ(touch->x, 10.0);
  EXPECT_DOUBLE_EQ(touch->y, 0.0);
  EXPECT_FALSE(SnapEngine::_line_line_intersection({0, 0}, {10, 0}, {0, 1}, {10, 1}));
  // Collinear segments overlapping from x = 5 to 10 share no single point, so they count as
  // parallel.
  EXPECT_FALSE(SnapEngine::_line_line_intersection({0, 0}, {10, 0}, {5, 0}, {20, 0}));
  // The carrier lines meet at x = 11, but the first segment ends at 10.
  EXPECT_FALSE(SnapEngine::_line_line_intersection({0, 0}, {10, 0}, {11, -1}, {11, 1}));
}

TEST(SnapEngine, KindsWithoutSnapPointsAndComposedRegionEnds) {
  auto circle = make_entity("CIRCLE", 1, {{0, 0}, {1, 0}, {0, 1}});
  auto hatch = make_entity("HATCH", 2, {{0, 0}, {1, 0}, {0, 1}});
  // All three figures have a vertex exactly at the cursor, so the empty answer comes from their
  // type and not from distance.
  auto topo = make_entity("POLYGON(トポロジー)", 3, {{0, 0}, {1, 0}, {0, 1}});
  EXPECT_TRUE(SnapEngine::find_snap_candidates(0, 0, {circle, hatch, topo}, 5.0).empty());

  auto region = make_entity("POLYGON(LINE結合)", 4, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  // All four corners are about 1.41 from the cursor and the edge middles 1 away, so the radius
  // excludes none of them.
  const auto c = SnapEngine::find_snap_candidates(1, 1, {region}, 5.0);
  ASSERT_EQ(c.size(), 2u);  // first and last vertex only
  EXPECT_EQ(c[0].kind, "endpoint");
  EXPECT_EQ(c[1].kind, "endpoint");
}

TEST(SnapEngine, LineWithMorePointsOffersEndsOnly) {
  auto odd = make_entity("LINE", 1, {{-3, 0}, {0, 0}, {3, 0}});
  const EntityList ents{odd, make_line(2, 0, -100, 0, 100)};
  const auto c = SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {}, {"midpoint", "intersection"});
  // no middle of the three-point line, no crossing with it; the long
  // line's middle (0, 0) is all there is
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].kind, "midpoint");
  EXPECT_EQ(c[0].source_id, 2);
}

TEST(SnapEngine, KindFilterHiddenLayersAndDeleted) {
  // The hidden and deleted lines end right at the cursor, nearer than the kept line's end at
  // distance 1, so either would lead the answer if it slipped through.
  auto hidden = make_line(1, 0, 0, 4, 0);
  hidden->layer = "隠し";
  auto gone = make_line(2, 0, 0, 4, 0);
  gone->deleted = true;
  auto kept = make_line(3, 0, 1, 4, 1);
  const EntityList ents{hidden, gone, kept};
  const auto all = SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {"隠し"});
  ASSERT_FALSE(all.empty());
  for (const SnapPoint& p : all) EXPECT_EQ(p.source_id, 3);
  const auto no_ends = SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {"隠し"}, {"midpoint", "intersection"});
  // The kept line's middle (2, 1) is in reach; with no second eligible line there is nothing to
  // cross.
  ASSERT_EQ(kinds(no_ends), (std::vector<std::string>{"midpoint"}));
}

TEST(SnapEngine, CrossingUnderCursorFoundAmongManyFarLines) {
  // Twenty lines listed first that never reach the search circle, then the
  // two that cross under the cursor: only lines passing within the radius
  // are paired, so the crossing is found.
  EntityList ents;
  for (int i = 0; i < 20; ++i) ents.push_back(make_line(100 + i, 1000, i * 10.0, 2000, i * 10.0));
  ents.push_back(make_line(1, -100, 0, 100, 0));
  ents.push_back(make_line(2, 0, -100, 0, 100));
  // Both lines also have their middle at (0, 0), the same distance as the crossing, so the kind
  // decides.
  const auto best = SnapEngine::best_snap(0.5, 0.5, ents, 5.0);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->kind, "intersection");
}

TEST(SnapEngine, AtMostElevenNearbyLinesArePaired) {
  // Twelve lines through the search circle: eleven parallel ones first,
  // then one that crosses them all.
  EntityList ents;
  for (int i = 0; i < 11; ++i) ents.push_back(make_line(10 + i, -100, i * 0.1, 100, i * 0.1));
  ents.push_back(make_line(30, -100, -100, -99, -99));  // far away, not counted
  // It would meet the others at (2, 0) to (2, 1), at most 2.24 from the cursor, so only the limit
  // on paired lines can leave the answer empty.
  ents.push_back(make_line(31, 2, -100, 2, 100));       // twelfth nearby line
  const auto c = SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {}, {"intersection"});
  EXPECT_TRUE(c.empty()) << "the twelfth nearby line takes no part in crossings";

  // Ten parallels plus the vertical make eleven. The far line still precedes it in the list, so
  // counting that one would keep the vertical out.
  ents.erase(ents.begin());  // now it is the eleventh
  EXPECT_FALSE(SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {}, {"intersection"}).empty());
}

TEST(SnapEngine, AnswerCappedAtTenSortedByDistanceWithinKind) {
  EntityList ents;
  // Lower ends sit at x = 0, 0.2 up to 2.2, all within reach, so the cap drops ids 10 and 11, the
  // farthest two.
  for (int i = 0; i < 12; ++i) ents.push_back(make_line(i, 0.2 * i, 0, 0.2 * i, 1000));
  const auto c = SnapEngine::find_snap_candidates(0, 0, ents, 5.0, {}, {"endpoint"});
  ASSERT_EQ(c.size(), 10u);
  for (std::size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i].source_id, static_cast<long long>(i));
}

TEST(SnapEngine, CleanGridLimitsTheSearch) {
  const EntityList ents{make_line(1, 0, 0, 10, 0), make_line(2, 500, 500, 510, 500)};
  SpatialGrid grid;
  grid.build(ents);
  EntityList more = ents;
  more.push_back(make_line(3, 0, 1, 10, 1));  // not in the grid
  auto c = SnapEngine::find_snap_candidates(0, 0, more, 5.0, {}, {"endpoint"}, &grid);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].source_id, 1);
  grid._dirty = true;
  c = SnapEngine::find_snap_candidates(0, 0, more, 5.0, {}, {"endpoint"}, &grid);
  EXPECT_EQ(c.size(), 2u);
}

TEST(SnapEngine, KindTable) {
  EXPECT_EQ(SnapEngine::kind_color("endpoint"), (Color{50, 220, 100}));
  EXPECT_EQ(SnapEngine::kind_color("intersection"), (Color{255, 220, 50}));
  EXPECT_EQ(SnapEngine::kind_color("midpoint"), (Color{80, 160, 255}));
  // Unknown kinds fall back to white and, below, to a question mark.
  EXPECT_EQ(SnapEngine::kind_color("other"), (Color{255, 255, 255}));
  EXPECT_EQ(SnapEngine::kind_label("endpoint"), "端点");
  EXPECT_EQ(SnapEngine::kind_label("intersection"), "交点");
  EXPECT_EQ(SnapEngine::kind_label("midpoint"), "中点");
  EXPECT_EQ(SnapEngine::kind_label("other"), "?");
}

}  // namespace
}  // namespace korvane
