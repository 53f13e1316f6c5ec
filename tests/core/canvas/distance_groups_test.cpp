/*
 * Checks the measuring groups of the canvas: how segments are appended, named, measured along
 * arcs, and undone. Segments go in through _dist_append_segment, which creates the first group
 * when there is none and takes an undo snapshot on the way. The tests then read the groups, the
 * two history stacks and the operation counter, which are shared state on the canvas. A derived
 * canvas replaces the hooks for signals, recovery saves and snapshot copies, so that calls can be
 * counted and memory failures staged.
 */
#include "core/canvas/canvas_model.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace korvane {
namespace {

using testing_canvas::make_entity;

// A canvas that counts its distance signals and recovery saves and can be
// told to fail the next copies of its groups.
class DistanceCanvas : public CanvasModel {
 public:
  int changed = 0;
  int recovery_saves = 0;
  // Mutable because the const _dist_serialize below counts it down.
  mutable int fail_copies = 0;

  // Stands in for running out of memory while a snapshot is copied. Each failure uses up one
  // count, so a value of 1 fails the first try and lets the retry through.
  DistanceUndoState _dist_serialize() const override {
    if (fail_copies > 0) {
      --fail_copies;
      throw std::bad_alloc();
    }
    return CanvasModel::_dist_serialize();
  }

 protected:
  void _emit_distance_changed() override { ++changed; }
  void _auto_recovery_save() override { ++recovery_saves; }
};

// Angles are in degrees and the end may pass 360: a sweep from 350 to 370 crosses zero without
// wrapping.
EntityPtr make_arc(long long id, double cx, double cy, double r, double sa, double ea) {
  auto e = make_entity("ARC", id, {{cx + r, cy}});
  e->arc_mut().arc_cx = cx;
  e->arc_mut().arc_cy = cy;
  e->arc_mut().arc_r = r;
  e->arc_mut().arc_sa = sa;
  e->arc_mut().arc_ea = ea;
  return e;
}

PointF on_circle(double cx, double cy, double r, double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

TEST(DistanceGroups, FirstSegmentMakesGroupOneAndUndoKeepsTheEmptyGroup) {
  DistanceCanvas c;
  c._dist_append_segment({0, 0}, {2500, 0});
  ASSERT_EQ(c._dist_groups.size(), 1u);
  const DistanceGroup& g = *c._dist_groups[0];
  EXPECT_EQ(g.name, "計測1");
  EXPECT_EQ(g.id, 1);
  EXPECT_EQ(g.color, (Color{0, 200, 255}));
  ASSERT_EQ(g.segments.size(), 1u);
  EXPECT_EQ(g.segments[0].label, "計測1-A");
  EXPECT_EQ(g.segments[0].part_kind, "other");
  EXPECT_DOUBLE_EQ(g.total_mm, 2500.0);
  EXPECT_FALSE(g.deduct.has_value());

  c.dist_undo();
  ASSERT_EQ(c._dist_groups.size(), 1u);
  EXPECT_EQ(c._dist_groups[0]->name, "計測1");
  EXPECT_TRUE(c._dist_groups[0]->segments.empty());
  // Comparing an optional with false also requires it to hold a value, so an empty deduct would
  // fail here.
  EXPECT_EQ(c._dist_groups[0]->deduct, false);  // a restored group always has it
  EXPECT_EQ(c._dist_current_grp, 0);
}

TEST(DistanceGroups, LettersFollowThePositionInTheGroup) {
  DistanceCanvas c;
  // 26 single letters and 26 × 26 pairs fill positions 0 to 701, so 703 segments are the fewest
  // that reach a three-letter label.
  for (int i = 0; i < 703; ++i) c._dist_append_segment({0, double(i)}, {10, double(i)});
  const auto& segs = c._dist_groups[0]->segments;
  EXPECT_EQ(segs[25].label, "計測1-Z");
  EXPECT_EQ(segs[26].label, "計測1-AA");
  EXPECT_EQ(segs[701].label, "計測1-ZZ");
  EXPECT_EQ(segs[702].label, "計測1-AAA");
  EXPECT_DOUBLE_EQ(c._dist_groups[0]->total_mm, 7030.0);
}

TEST(DistanceGroups, RenumberingRenamesOnlyAutomaticNames) {
  DistanceCanvas c;
  // An automatic name is the prefix followed by digits alone, full-width ones included. The new
  // number is the group's position, counting groups with names of their own: "計測07" stands third
  // and becomes "計測3".
  for (const char* name : {"外周", "計測2a", "計測07", "計測", "計測５", "1"}) {
    DistanceGroup& g = c.dist_new_group(std::string(name));
    // Segment labels are rebuilt for each group here, even one that keeps its name, so this text
    // gives way to the group name plus "-A".
    g.segments.push_back({{0, 0}, {1, 0}, 1.0, false, "user text"});
  }
  c.renumber_dist_groups();
  const char* want[] = {"外周", "計測2a", "計測3", "計測", "計測5", "1"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c._dist_groups[i]->name, want[i]) << i;
    EXPECT_EQ(c._dist_groups[i]->segments[0].label, std::string(want[i]) + "-A") << i;
  }
}

TEST(DistanceGroups, IdsAreNotReusedAfterDeletingAGroup) {
  DistanceCanvas c;
  for (int i = 0; i < 3; ++i) {
    c.dist_new_group();
    c._dist_append_segment({0, 0}, {100, 0});
  }
  c._dist_groups.erase(c._dist_groups.begin() + 1);
  c.renumber_dist_groups();
  EXPECT_EQ(c._dist_groups[0]->name, "計測1");
  EXPECT_EQ(c._dist_groups[1]->name, "計測2");
  EXPECT_EQ(c._dist_groups[1]->segments[0].label, "計測2-A");
  // The name follows the number of groups left, two plus one, while the id goes on from the
  // highest one given out, so it is 4 and not 3.
  const DistanceGroup& g = c.dist_new_group();
  EXPECT_EQ(g.name, "計測3");
  EXPECT_EQ(g.id, 4);
  EXPECT_EQ(g.color, (Color{255, 100, 200}));
  // Five more groups take ids 5 to 9. Id 9 has the colour of id 1 again, so the colours repeat
  // after eight ids.
  for (int i = 0; i < 5; ++i) c.dist_new_group();
  EXPECT_EQ(c._dist_groups.back()->id, 9);
  EXPECT_EQ(c._dist_groups.back()->color, (Color{0, 200, 255}));
}

TEST(DistanceArcs, ArcLengthAcrossZeroDegrees) {
  DistanceCanvas c;
  c.entities = {make_arc(1, 500, 300, 1000, 350, 370)};
  c._dist_arc_mode = true;
  // The second point lies at 5°, which on this arc is 365°. The length is therefore taken over
  // 10°, about 174.5, and not over the 350° the other way round.
  c._dist_append_segment(on_circle(500, 300, 1000, 355), on_circle(500, 300, 1000, 5));
  const DistanceSegment& s = c._dist_groups[0]->segments[0];
  EXPECT_NEAR(s.dist_mm, 1000 * 10 * std::numbers::pi / 180, 1e-9);
  ASSERT_TRUE(s.is_arc && s.arc);
  EXPECT_DOUBLE_EQ(s.arc->r, 1000);
  EXPECT_DOUBLE_EQ(s.arc->a1, 355);
  // The end angle is stored unwrapped, so a2 − a1 gives the sweep directly.
  EXPECT_DOUBLE_EQ(s.arc->a2, 365);
}

TEST(DistanceArcs, WhatCountsAsOnTheArc) {
  struct Case {
    const char* what;
    double r, sa, ea;
    PointF p1, p2;
    bool on_arc;
  };
  const PointF beyond = on_circle(0, 0, 1000, 349.4);  // more than 0.5° before the start
  const Case cases[] = {
      {"beyond the sweep", 1000, 350, 370, beyond, on_circle(0, 0, 1000, 5), false},
      {"within the 0.5° margin", 1000, 350, 370, on_circle(0, 0, 1000, 349.6), on_circle(0, 0, 1000, 5), true},
      {"1.0 unit off a small arc", 100, 0, 90, {101, 0}, {0, 100}, true},
      {"1.1 units off a small arc", 100, 0, 90, {101.1, 0}, {0, 100}, false},
  };
  for (const Case& k : cases) {
    DistanceCanvas c;
    c.entities = {make_arc(1, 0, 0, k.r, k.sa, k.ea)};
    c._dist_arc_mode = true;
    c._dist_append_segment(k.p1, k.p2);
    const DistanceSegment& s = c._dist_groups[0]->segments[0];
    const double chord = std::hypot(k.p2.x - k.p1.x, k.p2.y - k.p1.y);
    // A point off the arc does not drop the segment; it is measured as a straight chord instead.
    // An arc is longer than its chord, which is what tells the two results apart below.
    EXPECT_EQ(s.is_arc, k.on_arc) << k.what;
    if (!k.on_arc) EXPECT_DOUBLE_EQ(s.dist_mm, chord) << k.what;
    else EXPECT_GT(s.dist_mm, chord) << k.what;
  }
}

TEST(DistanceArcs, TheArcClosestToTheChordWinsAndUndoKeepsIt) {
  DistanceCanvas c;
  // Both arcs pass through (100, 0) and (0, 100): the quarter circle
  // (length 157.08) and a flatter arc of radius √50000 about (−100, −100).
  const double r2 = std::sqrt(50000.0);
  // The flatter arc spans about 36.87° and is about 143.9 long against a chord of 141.4, so it
  // beats the quarter circle although it comes second in the list.
  c.entities = {make_arc(1, 0, 0, 100, 0, 90), make_arc(2, -100, -100, r2, 20, 70)};
  c._dist_arc_mode = true;
  c._dist_part_kind = "outer";
  c._dist_append_segment({100, 0}, {0, 100});
  // A second step is needed so that the undo below returns to a snapshot that contains the arc
  // segment.
  c._dist_append_segment({0, 0}, {5, 0});
  // Taken by value, so the comparison after the undo is against the segment as it was before.
  const DistanceSegment arc_seg = c._dist_groups[0]->segments[0];
  ASSERT_TRUE(arc_seg.arc);
  EXPECT_DOUBLE_EQ(arc_seg.arc->r, r2);
  const double sweep = std::atan2(200, 100) - std::atan2(100, 200);
  EXPECT_NEAR(arc_seg.dist_mm, r2 * sweep, 1e-9);

  c.dist_undo();
  const DistanceSegment& back = c._dist_groups[0]->segments.at(0);
  EXPECT_EQ(back, arc_seg);
  EXPECT_EQ(back.part_kind, "outer");
  EXPECT_TRUE(back.is_arc);
}

TEST(DistanceHistory, StackCapRedoResetAndRedoRestores) {
  DistanceCanvas c;
  for (int i = 0; i < 501; ++i) c._dist_append_segment({0, 0}, {double(i + 1), 0});
  EXPECT_EQ(c._dist_undo_stack.size(), 500u);
  // The oldest step (no groups) fell off: the bottom one holds the first segment.
  EXPECT_EQ(c._dist_undo_stack.front()->groups.at(0).segments.size(), 1u);

  const auto before = c._dist_serialize();
  c.dist_undo();
  EXPECT_EQ(c._dist_redo_stack.size(), 1u);
  c.dist_redo();
  EXPECT_EQ(c._dist_groups[0]->segments, before.groups[0].segments);
  // The lengths run from 1 to 501, so the total also shows that the redo brought the last segment
  // back.
  EXPECT_DOUBLE_EQ(c._dist_groups[0]->total_mm, 501.0 * 502.0 / 2.0);

  c.dist_undo();
  // The undo left 499 steps; a new segment adds one and drops the redo branch, which no longer
  // follows from the current state.
  c._dist_append_segment({0, 0}, {1, 1});
  EXPECT_TRUE(c._dist_redo_stack.empty());
  EXPECT_EQ(c._dist_undo_stack.size(), 500u);
}

TEST(DistanceHistory, UndoAndRedoOnEmptyStacksDoNothing) {
  DistanceCanvas c;
  c.dist_undo();
  c.dist_redo();
  EXPECT_EQ(c.changed, 0);
  EXPECT_TRUE(c._dist_groups.empty());
}

TEST(DistanceHistory, RecoverySaveAfterEveryTwentiethSnapshot) {
  DistanceCanvas c;
  c._dist_chain_mode = true;
  for (int i = 0; i < 19; ++i) c._dist_append_segment({double(i), 0}, {double(i + 1), 0});
  EXPECT_EQ(c.recovery_saves, 0);
  c._dist_append_segment({19, 0}, {20, 0});
  EXPECT_EQ(c.recovery_saves, 1);
  c.dist_undo();  // undo and redo take no snapshot of their own
  // The counter stands at 20 here, so 19 more segments reach 39 and the next one triggers the
  // second save.
  c.dist_redo();
  for (int i = 0; i < 19; ++i) c._dist_append_segment({0, 0}, {1, 0});
  EXPECT_EQ(c.recovery_saves, 1);
  c._dist_append_segment({0, 0}, {1, 0});
  EXPECT_EQ(c.recovery_saves, 2);
}

TEST(DistanceHistory, AFailedCopyHalvesTheStackThenEmptiesBoth) {
  DistanceCanvas c;
  for (int i = 0; i < 10; ++i) c._dist_append_segment({0, 0}, {1, 0});
  c.dist_undo();
  // Ten snapshots less the one taken back; _dist_op_count stays at 10, since undo does not lower
  // it.
  ASSERT_EQ(c._dist_undo_stack.size(), 9u);
  ASSERT_EQ(c._dist_redo_stack.size(), 1u);

  // The first failure drops half the undo steps, 9 / 2 = 4, and the redo stack to free memory; the
  // retry then adds its snapshot, leaving 6.
  c.fail_copies = 1;  // the second try succeeds
  c.dist_save_snapshot();
  EXPECT_EQ(c._dist_undo_stack.size(), 9u - 4u + 1u);
  EXPECT_TRUE(c._dist_redo_stack.empty());
  EXPECT_EQ(c._dist_op_count, 11);

  c.fail_copies = 2;  // both tries fail: no step, counter unchanged
  c.dist_save_snapshot();
  EXPECT_TRUE(c._dist_undo_stack.empty());
  EXPECT_TRUE(c._dist_redo_stack.empty());
  EXPECT_EQ(c._dist_op_count, 11);

  // Measuring goes on.
  c._dist_append_segment({0, 0}, {3, 4});
  EXPECT_EQ(c._dist_groups[0]->segments.back().dist_mm, 5.0);
}

}  // namespace
}  // namespace korvane
