/*
 * Checks how the canvas turns cursor positions into measuring points and picks: levelling a line,
 * finding segments and their ends, snapping to figures, and selecting and deleting segments. Most
 * tests fix the view at scale 1, so that pixel limits can be read as drawing units with y turned
 * over. Groups are filled directly rather than by measuring, which leaves the undo stack empty
 * until the deletion under test. One test compares the hit search with a plain scan over random
 * segments.
 */
#include "core/canvas/canvas_model.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;

class DistanceCanvas : public CanvasModel {
 public:
  int changed = 0;

 protected:
  void _emit_distance_changed() override { ++changed; }
};

// Scale 1, no offset: drawing (x, y) lies at screen (x, −y).
void unit_view(CanvasModel& c) {
  c._scale = 1.0;
  c._offset = {0.0, 0.0};
}

// Writes the segments straight into the group, so no undo step is taken. Labels and total are not
// kept up by push_back and have to be rebuilt afterwards.
DistanceGroup& add_group(CanvasModel& c, std::initializer_list<std::pair<PointF, PointF>> segs) {
  DistanceGroup& g = c.dist_new_group();
  for (const auto& [a, b] : segs) {
    g.segments.push_back({a, b, std::hypot(b.x - a.x, b.y - a.y), false, ""});
  }
  CanvasModel::_dist_relabel(g);
  g.recompute_total();
  return g;
}

PointF at_angle(double deg, double len = 1000.0) {
  const double a = deg * std::numbers::pi / 180.0;
  return {len * std::cos(a), len * std::sin(a)};
}

TEST(DistanceConstraint, AutoLevelsWithinTwoDegrees) {
  DistanceCanvas c;
  const PointF start{100, 200};
  struct Case {
    double deg;
    std::string mode;
  };
  // The nearest axis is what counts: 178.5° is 1.5° off the horizontal and −91.9° is 1.9° off the
  // vertical, while 2.1° is left alone.
  for (const Case& k : {Case{1.9, "H"}, Case{2.1, ""}, Case{88.5, "V"}, Case{178.5, "H"}, Case{-91.9, "V"}}) {
    const PointF v = at_angle(k.deg);
    const PointF p{start.x + v.x, start.y + v.y};
    const auto [end, mode] = c._dist_constrain(start, p);
    EXPECT_EQ(mode, k.mode) << k.deg;
    if (k.mode == "H") {
      EXPECT_EQ(end.y, start.y) << k.deg;
      // Levelling replaces one coordinate by the start's and keeps the other, so the length
      // shrinks a little: at 1.9° a 1000 line becomes about 999.45.
      EXPECT_EQ(end.x, p.x) << k.deg;
    } else if (k.mode == "V") {
      EXPECT_EQ(end.x, start.x) << k.deg;
      EXPECT_EQ(end.y, p.y) << k.deg;
    } else {
      EXPECT_EQ(end, p) << k.deg;
    }
  }
}

TEST(DistanceConstraint, FixedHorizontalStraightAboveGivesAZeroSegment) {
  DistanceCanvas c;
  c._dist_constraint = "H";
  c._dist_start = PointF{50, 50};
  // A fixed direction applies at any angle. Here only the height differs, so the end falls back
  // onto the start.
  const auto [end, mode] = c._dist_constrain(c._dist_start, PointF{50, 900});
  EXPECT_EQ(mode, "H");
  c._dist_append_segment(*c._dist_start, end);
  const DistanceSegment& s = c._dist_groups[0]->segments[0];
  EXPECT_EQ(s.p2, s.p1);
  EXPECT_EQ(s.dist_mm, 0.0);
  EXPECT_EQ(CanvasModel::_dist_angle_text(s.p2.x - s.p1.x, s.p2.y - s.p1.y), "");
  // Free: unchanged.
  c._dist_constraint = "";
  EXPECT_EQ(c._dist_constrain(PointF{0, 0}, PointF{3, 1}).first, (PointF{3, 1}));
}

TEST(DistanceConstraint, AngleTexts) {
  struct Case {
    double dx, dy;
    const char* text;
  };
  // The word depends on the angle before rounding being close to an axis, not on it being exact:
  // (−1, 0.004) is about 179.77°, printed as 179.8 and still called horizontal. A zero vector has
  // no direction and gives no text.
  for (const Case& k : {Case{1, 0, "(0.0° 水平)"}, Case{0, -1, "(270.0° 垂直)"}, Case{-1, 0.004, "(179.8° 水平)"},
                        Case{1, 1, "(45.0°)"}, Case{0, 1, "(90.0° 垂直)"}, Case{0, 0, ""}}) {
    EXPECT_EQ(CanvasModel::_dist_angle_text(k.dx, k.dy), k.text) << k.dx << "," << k.dy;
  }
}

TEST(DistanceHits, StrictlyWithinTwelvePixelsAndFirstWinsATie) {
  DistanceCanvas c;
  unit_view(c);
  add_group(c, {{{0, 0}, {100, 0}}});
  EXPECT_TRUE(c._dist_hit_test(PointF{50, 11.9}));
  EXPECT_FALSE(c._dist_hit_test(PointF{50, 12.0}));

  DistanceCanvas t;
  unit_view(t);
  add_group(t, {{{0, 5}, {100, 5}}});
  // From screen (50, 0) the segments on both sides are 5 px away, so three candidates tie and the
  // earliest group and segment win.
  add_group(t, {{{0, -5}, {100, -5}}, {{0, 5}, {100, 5}}});
  const auto hit = t._dist_hit_test(PointF{50, 0});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->group, 0);
  EXPECT_EQ(hit->segment, 0);
}

TEST(DistanceHits, GridPathAgreesWithThePlainScan) {
  // The fixed seed keeps the run repeatable.
  std::mt19937 rng(40);
  std::uniform_real_distribution<double> coord(0.0, 1000.0), len(-150.0, 150.0);
  // With the long segment added below, the group holds 50, 51 and 401 segments, so both small and
  // large groups are compared.
  for (const int n : {49, 50, 400}) {
    DistanceCanvas c;
    unit_view(c);
    DistanceGroup& g = c.dist_new_group();
    for (int i = 0; i < n; ++i) {
      // The negated y puts the starts inside the 0 to 1000 screen square that the cursor positions
      // are drawn from.
      const PointF a{coord(rng), -coord(rng)};
      g.segments.push_back({a, {a.x + len(rng), a.y + len(rng)}, 0.0, false, ""});
    }
    g.segments.push_back({{-5000, -500}, {6000, -520}, 0.0, false, ""});  // crosses every cell of its row
    int hits = 0;
    for (int k = 0; k < 2000; ++k) {
      const PointF s{coord(rng), coord(rng)};
      std::optional<int> want;
      // The strict comparison keeps the lowest index on a tie, the same rule the hit test has to
      // follow, and leaves out a distance of exactly 12.
      double best = 12.0;
      for (int i = 0; i < static_cast<int>(g.segments.size()); ++i) {
        const PointF a = c._to_screen(g.segments[i].p1.x, g.segments[i].p1.y);
        const PointF b = c._to_screen(g.segments[i].p2.x, g.segments[i].p2.y);
        const double d = CanvasModel::_point_to_segment_dist(s.x, s.y, a.x, a.y, b.x, b.y);
        if (d < best) best = d, want = i;
      }
      const auto got = c._dist_hit_test(s);
      // Has to stop the test on a mismatch, because the next check reads the result without
      // testing it.
      ASSERT_EQ(got.has_value(), want.has_value()) << n << " at " << s.x << "," << s.y;
      if (want) {
        EXPECT_EQ(got->segment, *want);
        ++hits;
      }
    }
    // Guards against a run in which both searches agree merely because nearly every cursor
    // position misses.
    EXPECT_GT(hits, 50) << n;
  }
}

TEST(DistanceHits, EndPointsWithinTenPixels) {
  DistanceCanvas c;
  unit_view(c);
  add_group(c, {{{0, 0}, {100, 0}}, {{100, 0}, {100, -200}}});
  const auto shared = c._dist_pt_hit_test(PointF{100, 3});  // both segments end there: the first wins
  ASSERT_TRUE(shared);
  EXPECT_EQ(*shared, (DistancePick{0, 0, "p2"}));
  // The far end lies at screen (100, 200), 5 px from the cursor.
  EXPECT_EQ(*c._dist_pt_hit_test(PointF{100, 195}), (DistancePick{0, 1, "p2"}));
  // Exactly 10 px away is already out.
  EXPECT_FALSE(c._dist_pt_hit_test(PointF{110, 0}));
}

TEST(DistanceSnaps, StrongSnapPrefersTheCloserMidpoint) {
  DistanceCanvas c;
  unit_view(c);
  c.entities = {make_line(1, 0, 0, 200, 0), make_line(2, 100, -60, 1000, -60)};
  // Press 29 px from the first line's middle and 31 px from the second line's end.
  EXPECT_EQ(c._distance_snap_strong(PointF{100, 29}), (PointF{100, 0}));
  EXPECT_FALSE(c._distance_snap_strong(PointF{500, 500}));
  // Exactly 30 px is out.
  EXPECT_FALSE(c._distance_snap_strong(PointF{100, -30}));
}

TEST(DistanceSnaps, MiddlesOnlyOfLinesAndPolylines) {
  DistanceCanvas c;
  unit_view(c);
  auto hatch = make_entity("HATCH", 1, {{0, 0}, {200, 0}, {200, 200}, {0, 200}});
  c.entities = {hatch};
  EXPECT_FALSE(c._distance_snap_strong(PointF{100, 5}));
  auto poly = make_entity("LWPOLYLINE", 2, {{0, 0}, {200, 0}, {200, 200}, {0, 200}});
  // The same four points now offer the middle of their first edge, so the entity type decides and
  // not the shape.
  c.entities = {poly};
  EXPECT_EQ(c._distance_snap_strong(PointF{100, 5}), (PointF{100, 0}));
  EXPECT_FALSE(c._distance_snap_strong(PointF{5, -100}));  // open: no closing middle
  poly->is_closed = true;
  // Closing adds the edge from (0, 200) back to (0, 0), whose middle is 5 px from the cursor.
  EXPECT_EQ(c._distance_snap_strong(PointF{5, -100}), (PointF{0, 100}));
  // Noise and hidden layers are skipped by the strong snap, not by the near one.
  poly->is_noise = true;
  EXPECT_FALSE(c._distance_snap_strong(PointF{0, 5}));
  EXPECT_EQ(c._distance_snap({7, 7}, PointF{0, 5}), (PointF{0, 0}));
}

TEST(DistanceSnaps, NearSnapFirstVertexWinsATie) {
  DistanceCanvas c;
  unit_view(c);
  c.entities = {make_line(1, 0, 10, 500, 500), make_line(2, 0, -10, 600, 600)};
  EXPECT_EQ(c._distance_snap({1, 1}, PointF{0, 0}), (PointF{0, 10}));
  // The first argument is the fallback, returned unchanged when no vertex is close enough.
  EXPECT_EQ(c._distance_snap({1, 1}, PointF{0, 30}), (PointF{1, 1}));  // 20 px off both
}

TEST(DistanceSelection, RangeAndDeletion) {
  DistanceCanvas c;
  unit_view(c);
  DistanceGroup& g = add_group(c, {{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}, {{40, 0}, {50, 0}},
                                   {{60, 0}, {70, 0}}, {{80, 0}, {90, 0}}});
  // The rectangle holds the screen middles of B (25) and D (65) and C's on its edge.
  c._dist_apply_range_selection(RectF{20, -1, 25, 2});
  // The rectangle runs from x = 20 to 20 + 25 = 45. The segment at index 2 has its middle exactly
  // at 45, so a point on the edge counts as inside.
  EXPECT_EQ(c._dist_selected, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}}));
  // The last two picks name a segment and a group that do not exist; they are ignored and do not
  // stop the deletion.
  c._dist_selected = {{0, 1}, {0, 3}, {0, 17}, {4, 0}};
  ASSERT_TRUE(c.dist_delete_selected());
  ASSERT_EQ(g.segments.size(), 3u);
  EXPECT_EQ(g.segments[0].label, "計測1-A");
  EXPECT_EQ(g.segments[1].label, "計測1-B");
  // Indices 1 and 3 are gone, so the former third segment moves up to index 1 and takes the letter
  // B.
  EXPECT_EQ(g.segments[1].p1, (PointF{40, 0}));
  EXPECT_EQ(g.segments[2].label, "計測1-C");
  EXPECT_DOUBLE_EQ(g.total_mm, 30.0);
  EXPECT_TRUE(c._dist_selected.empty());
  // Deleting several segments at once is a single undo step.
  EXPECT_EQ(c._dist_undo_stack.size(), 1u);

  EXPECT_FALSE(c.dist_delete_selected());  // nothing selected: no step
  EXPECT_EQ(c._dist_undo_stack.size(), 1u);

  c.dist_delete_segment(0, 0);
  EXPECT_EQ(g.segments.size(), 2u);
  EXPECT_EQ(g.segments[0].label, "計測1-A");
  // One undo for the single segment, a second for the selection, back to five segments.
  c.dist_undo();
  c.dist_undo();
  EXPECT_EQ(c._dist_groups[0]->segments.size(), 5u);
}

TEST(DistanceSelection, RemovingTheLastSegmentIsUndoable) {
  DistanceCanvas c;
  add_group(c, {{{0, 0}, {10, 0}}, {{0, 0}, {20, 0}}});
  c._dist_selected = {{0, 1}};
  c._dist_delete_last_segment();
  EXPECT_EQ(c._dist_groups[0]->segments.size(), 1u);
  EXPECT_DOUBLE_EQ(c._dist_groups[0]->total_mm, 10.0);
  // The selected index 1 no longer exists after the removal, so the selection has to be emptied
  // with it.
  EXPECT_TRUE(c._dist_selected.empty());
  c.dist_undo();
  EXPECT_EQ(c._dist_groups[0]->segments.size(), 2u);
}

}  // namespace
}  // namespace korvane
