// The face chooser on line work built in code: a split column comes back
// whole, large faces are no per-layer figures, the selection's sizes and
// the wall-stop modes decide.
#include "core/picking/face_chooser.h"

#include "core/picking/click_fixtures.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace korvane {
namespace {

using namespace korvane::testing;

void add_rect_segs(std::vector<LayeredSegment>& out, const std::string& layer, double x0, double y0, double x1,
                   double y1) {
  out.push_back({layer, {x0, y0}, {x1, y0}});
  out.push_back({layer, {x1, y0}, {x1, y1}});
  out.push_back({layer, {x1, y1}, {x0, y1}});
  out.push_back({layer, {x0, y1}, {x0, y0}});
}

ClickContext context(PointF click, double grow_threshold = std::numeric_limits<double>::infinity()) {
  ClickContext c;
  c.click = click;
  c.tol = 3.0;
  c.box_area = 1e12;
  c.grow_threshold = grow_threshold;
  return c;
}

double area_of(const geos::GeomPtr& g) { return g ? geos::area(*g) : 0.0; }

// A 5 × 4 m room on "WALL" with a 600 × 600 column on "COL" split by a centre line.
std::vector<LayeredSegment> room_with_split_column() {
  std::vector<LayeredSegment> s;
  add_rect_segs(s, "WALL", 0, 0, 5000, 4000);
  add_rect_segs(s, "COL", 1000, 1000, 1600, 1600);
  s.push_back({"COL", {1300, 1000}, {1300, 1600}});
  return s;
}

TEST(FaceChooser, SplitColumnMergesBack) {
  const ClickContext ctx = context({1100, 1300}, 10000.0 * 10000.0 * 0.0006 * 100);
  FaceChooser chooser(ctx, "", {});
  std::optional<WallStopRecord> rec;
  const geos::GeomPtr g = chooser._smallest_face(room_with_split_column(), rec);
  EXPECT_DOUBLE_EQ(area_of(g), 600.0 * 600.0);
  EXPECT_FALSE(rec);
}

TEST(FaceChooser, LargeFaceIsNoPerLayerFigure) {
  // Grow threshold below the room: the room's own layer gives no figure, so
  // the all-layer seed answers (the room without the column).
  const ClickContext ctx = context({3000, 3000}, 1e6);
  FaceChooser chooser(ctx, "", {});
  std::optional<WallStopRecord> rec;
  const geos::GeomPtr g = chooser._smallest_face(room_with_split_column(), rec);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(area_of(g), 5000.0 * 4000.0 - 600.0 * 600.0);
  // With growth allowed everywhere the room's layer grows its room.
  const ClickContext open = context({3000, 3000});
  FaceChooser chooser2(open, "", {});
  EXPECT_DOUBLE_EQ(area_of(chooser2._smallest_face(room_with_split_column(), rec)), 5000.0 * 4000.0);
}

TEST(FaceChooser, GrowthNeverCrossesACornerOrATwiceLargerNeighbour) {
  std::vector<LayeredSegment> s;
  add_rect_segs(s, "A", 0, 0, 100, 100);
  add_rect_segs(s, "A", 100, 100, 200, 200);  // corner touch only
  add_rect_segs(s, "A", -250, 0, 0, 100);     // 2.5 × larger neighbour
  const ClickContext ctx = context({50, 50});
  FaceChooser chooser(ctx, "", {});
  std::optional<WallStopRecord> rec;
  EXPECT_DOUBLE_EQ(area_of(chooser._smallest_face(s, rec)), 100.0 * 100.0);
}

TEST(FaceChooser, ProfileTargetAndConsistency) {
  struct Case {
    std::vector<double> profile;
    double target;
    bool consistent;
  };
  const Case cases[] = {
      {{10, 12, 40}, 12, true},  // 10 and 12 in (6, 24): 2 ≥ max(2, 1.8)
      {{10, 40}, 40, false},     // only 40 in (20, 80)
      {{40, 10, 12, 11}, 12, true},
      {{5, 5, 5, 5, 100}, 5, true},   // 4 ≥ max(2, 3)
      {{5, 5, 100, 100, 100}, 100, true},
      {{5, 100, 100, 1000, 1000}, 100, false},  // 2 < max(2, 3)
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.profile.size());
    EXPECT_DOUBLE_EQ(profile_target(k.profile), k.target);
    EXPECT_EQ(profile_consistent(k.profile, k.target), k.consistent);
  }
}

TEST(FaceChooser, LayerFiguresFromFarAndNearLineWork) {
  // A layer's figure comes from line work that closes round the click from
  // afar, or from a face just off the click within the pick tolerance (3),
  // smaller than the frame of another layer.
  struct Case {
    const char* name;
    std::vector<LayeredSegment> segs;
    PointF click;
    double expected;
  };
  std::vector<LayeredSegment> frame, corner, ring, open;
  add_rect_segs(frame, "A", -5000, -5000, 5000, 5000);
  add_rect_segs(corner, "A", 5, 5, 105, 105);
  add_rect_segs(corner, "B", -5000, -5000, 5000, 5000);
  add_rect_segs(ring, "A", -1000, -1000, 1000, 1000);
  add_rect_segs(ring, "A", -100, -100, 100, 100);
  open.push_back({"A", {-100, -100}, {100, -100}});
  open.push_back({"A", {100, -100}, {100, 100}});
  open.push_back({"A", {-100, 100}, {-100, -100}});
  add_rect_segs(open, "A", 300, -50, 400, 50);
  const Case cases[] = {
      {"frame far round the click", frame, {0, 0}, 1e8},
      {"face 2.8 off the click", corner, {3, 3}, 1e4},
      {"square inside a ring", ring, {0, 0}, 4e4},
      {"open to the north", open, {0, 0}, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ClickContext ctx = context(k.click);
    FaceChooser chooser(ctx, "", {});
    std::optional<WallStopRecord> rec;
    EXPECT_DOUBLE_EQ(area_of(chooser._smallest_face(k.segs, rec)), k.expected);
  }
}

// Three nested sizes at the click on three layers: 1 × 1, 3 × 3 and 10 × 10 (grown figures).
std::vector<LayeredSegment> nested_figures() {
  std::vector<LayeredSegment> s;
  add_rect_segs(s, "S", 0, 0, 10, 10);
  add_rect_segs(s, "M", -10, -10, 20, 20);
  add_rect_segs(s, "L", -45, -45, 55, 55);
  return s;
}

TEST(FaceChooser, SelectionSizesPickTheCandidate) {
  struct Case {
    std::vector<double> profile;
    double expected;
  };
  const Case cases[] = {
      {{}, 100.0},                 // no profile: the smallest
      {{900.0}, 100.0},            // one area: no target
      {{850, 900, 950}, 900.0},    // consistent around 900: the 30 × 30 figure
      {{9000, 10000, 11000}, 10000.0},
      {{850, 10000}, 100.0},       // not consistent
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.profile.size());
    ClickContext ctx = context({5, 5});
    ctx.profile = k.profile;
    FaceChooser chooser(ctx, "", {});
    std::optional<WallStopRecord> rec;
    EXPECT_DOUBLE_EQ(area_of(chooser._smallest_face(nested_figures(), rec)), k.expected);
  }
}

TEST(FaceChooser, TargetGrowthOverAllLayerFaces) {
  // 10 × 10 panes on one layer, in a 4 × 1 row, and a target of two panes:
  // no candidate fits, so the all-layer face at the click grows to it.
  std::vector<LayeredSegment> s;
  add_rect_segs(s, "P", 0, 0, 40, 10);
  for (int i = 1; i < 4; ++i) s.push_back({"P", {10.0 * i, 0}, {10.0 * i, 10}});
  ClickContext ctx = context({5, 5}, 50.0);  // panes are at the threshold: no per-layer figure
  ctx.profile = {200, 200, 210};
  FaceChooser chooser(ctx, "", {});
  std::optional<WallStopRecord> rec;
  const geos::GeomPtr g = chooser._smallest_face(s, rec);
  EXPECT_DOUBLE_EQ(area_of(g), 200.0);
  EXPECT_EQ(geos::type_id(*g), GEOS_POLYGON);
}

TEST(FaceChooser, WallStopModes) {
  const geos::GeomPtr ws_region = geos::make_polygon(PointList{{-1, -1}, {11, -1}, {11, 11}, {-1, 11}});
  int calls = 0;
  auto wall_stop = [&](std::span<const GEOSGeometry* const> faces) {
    ++calls;
    WallStopResult r;
    r.region = geos::clone(*ws_region);
    r.record.n = static_cast<int>(faces.size());
    return r;
  };
  struct Case {
    const char* mode;
    bool per_layer;  // growth allowed, so per-layer figures exist
    double expected;
    bool used;
  };
  const Case cases[] = {
      {"G0", true, 144.0, true},    // before any other rule
      {"G1", true, 100.0, false},   // a per-layer figure exists: recorded, not used
      {"G1", false, 144.0, true},   // no per-layer figure
      {"", true, 100.0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.mode) + (k.per_layer ? " layers" : ""));
    calls = 0;
    const ClickContext ctx = context({5, 5}, k.per_layer ? std::numeric_limits<double>::infinity() : 1.0);
    FaceChooser chooser(ctx, k.mode, wall_stop);
    std::optional<WallStopRecord> rec;
    EXPECT_DOUBLE_EQ(area_of(chooser._smallest_face(nested_figures(), rec)), k.expected);
    if (std::string(k.mode).empty()) {
      EXPECT_EQ(calls, 0);
      EXPECT_FALSE(rec);
      continue;
    }
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->used, k.used);
    EXPECT_EQ(rec->grown, k.per_layer);
  }
  // A wall stop that fails records "error" and the chooser goes on.
  const ClickContext ctx = context({5, 5});
  FaceChooser failing(ctx, "G0", [](std::span<const GEOSGeometry* const>) -> WallStopResult {
    throw geos::GeosError("boom");
  });
  std::optional<WallStopRecord> rec;
  EXPECT_DOUBLE_EQ(area_of(failing._smallest_face(nested_figures(), rec)), 100.0);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->why, "error");
}

// Rectangles of 10 mm to 3 m strewn over 12 × 12 m on six layers, their
// sides crossing everywhere, with a 4 × 3 m room whose door opening holds
// the chord of the door's swing.
std::vector<LayeredSegment> crowded_line_work() {
  std::vector<LayeredSegment> s;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> at(0.0, 12000.0), side(10.0, 3000.0);
  for (int i = 0; i < 200; ++i) {
    const double x = at(rng), y = at(rng);
    add_rect_segs(s, "L" + std::to_string(i % 6), x, y, x + side(rng), y + side(rng));
  }
  s.push_back({"ROOM", {4000, 4000}, {8000, 4000}});
  s.push_back({"ROOM", {8000, 4000}, {8000, 7000}});
  s.push_back({"ROOM", {8000, 7000}, {5800, 7000}});
  s.push_back({"ROOM", {5000, 7000}, {4000, 7000}});
  s.push_back({"ROOM", {4000, 7000}, {4000, 4000}});
  s.push_back({"DOOR", {5000, 7000}, {5800, 6200}});
  return s;
}

// A corridor of 100 × 10 cells along 20 m (its long sides single lines)
// between rows of 1000 × 100 panels, a 4 × 4 m frame on a layer of its own
// and, far off, a small grid: growth towards twenty cells runs along the
// corridor well past the first box around the click.
std::vector<LayeredSegment> corridor_line_work() {
  std::vector<LayeredSegment> s;
  for (double y : {-100.0, 0.0, 10.0, 110.0}) s.push_back({"H", {-10000, y}, {10000, y}});
  for (int i = -100; i <= 100; ++i) s.push_back({"V", {100.0 * i, 0}, {100.0 * i, 10}});
  for (int i = -10; i <= 10; ++i) {
    s.push_back({"V", {1000.0 * i, -100}, {1000.0 * i, 0}});
    s.push_back({"V", {1000.0 * i, 10}, {1000.0 * i, 110}});
  }
  add_rect_segs(s, "R", -2000, -2000, 2000, 2000);
  for (int i = 0; i < 60; ++i) {
    s.push_back({"G", {50000.0 + 100.0 * i, 50000}, {50000.0 + 100.0 * i, 56000}});
    s.push_back({"G", {50000, 50000.0 + 100.0 * i}, {56000, 50000.0 + 100.0 * i}});
  }
  return s;
}

std::string wkt_of(const geos::GeomPtr& g) { return g ? geos::to_wkt(*g, 17) : "none"; }

TEST(FaceChooser, GrowthNearTheClickGivesTheAnswerOfAllFaces) {
  // The growth towards the selection's size worked from the lines near the
  // click, and from all of them: the same region, vertex for vertex.
  struct Case {
    const char* name;
    std::vector<LayeredSegment> segs;
    std::vector<PointF> clicks;
    std::vector<double> targets;
    int least_near;  // clicks (of all targets) that took the growth from near the click, at least
  };
  std::vector<PointF> spread;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) spread.push_back({3000.0 + 1500.0 * i + 0.37, 3000.0 + 1500.0 * j + 0.61});
  }
  const Case cases[] = {
      {"crowded", crowded_line_work(), spread, {1.5e5, 6e5}, 30},
      {"corridor", corridor_line_work(), {{50, 5}, {-1230, 4}, {1270, 6}}, {1.2e4, 2e4}, 6},
  };
  for (const Case& k : cases) {
    int near = 0, grown = 0;
    for (double target : k.targets) {
      for (PointF click : k.clicks) {
        ClickContext ctx = context(click, 2.5e7);
        ctx.profile = {target, target, 1.1 * target};
        SCOPED_TRACE(::testing::Message() << k.name << " " << target << " at " << click.x << ", " << click.y);
        FaceChooser fast(ctx, "", {});
        FaceChooser whole(ctx, "", {});
        whole.grow_near_click = false;
        std::optional<WallStopRecord> rec;
        const geos::GeomPtr a = fast._smallest_face(k.segs, rec);
        const geos::GeomPtr b = whole._smallest_face(k.segs, rec);
        EXPECT_EQ(wkt_of(a), wkt_of(b));
        EXPECT_FALSE(whole.grew_near_click());
        near += fast.grew_near_click() ? 1 : 0;
        grown += a && area_of(a) > 0.5 * target && area_of(a) < 2.0 * target ? 1 : 0;
      }
    }
    SCOPED_TRACE(k.name);
    EXPECT_GE(near, k.least_near);
    EXPECT_GE(grown, k.least_near);
  }
}

TEST(FaceChooser, GrowToTargetKeepsTheBestRegion) {
  // A row of 10 unit-wide faces; target 3.2: best is 3 faces (not the last union).
  std::vector<geos::GeomPtr> owned;
  for (int i = 0; i < 10; ++i) {
    owned.push_back(geos::make_polygon(PointList{{i * 10.0, 0}, {i * 10.0 + 10, 0}, {i * 10.0 + 10, 10}, {i * 10.0, 10}}));
  }
  std::vector<const GEOSGeometry*> faces;
  for (const auto& g : owned) faces.push_back(g.get());
  const geos::GeomPtr g = _grow_to_target_u(*owned[0], faces, 320.0);
  EXPECT_DOUBLE_EQ(area_of(g), 300.0);
}

}  // namespace
}  // namespace korvane
