/*
 * Checks the clean-up that deselects figures lying on one another in a selection, so that one
 * place is not counted twice. Small hand-made selections pin each rule: which figure loses, how
 * many are counted, and what is left alone. The last test then runs the same random crowd through
 * the function and through a plain all-pairs version in the reference namespace, and compares both
 * the count and every selected flag. Both change the flags in place, so each needs its own copies
 * of the entities.
 */
#include "core/figures/selection_dedup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace korvane;

namespace {

// A selected square figure of side `side` centred at (cx, cy).
EntityPtr square(const char* type, double cx, double cy, double side, bool composed = false) {
  // Each figure gets id 1, so only its position in the list tells figures apart here; the random
  // test sets ids of its own.
  auto e = std::make_shared<DrawingEntity>(type, 1);
  const double h = side / 2;
  e->points = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
  e->area = side * side;
  e->centroid = {cx, cy};
  e->selected = true;
  e->is_composed = composed;
  return e;
}

// A drawing figure of the given area centred at (cx, cy).
EntityPtr of_area(double cx, double cy, double area) { return square("LWPOLYLINE", cx, cy, std::sqrt(area)); }

TEST(SelectionDedup, ComposedRegionOverADrawingPolyline) {
  EntityList ents = {square("LWPOLYLINE", 1000, 1000, 900), square("POLYGON(LINE結合)", 1000, 1000, 3000, true)};
  // The polyline's centroid lies inside the 3000 region, which is enough for an automatic composed
  // region to lose, however different the sizes. The same pair below keeps both once the region is
  // marked as added by the user.
  EXPECT_EQ(_dedup_overlapping_selection(ents), 1);
  EXPECT_TRUE(ents[0]->selected);
  EXPECT_FALSE(ents[1]->selected);
  EntityList user = {square("LWPOLYLINE", 1000, 1000, 900), square("POLYGON(LINE結合)", 1000, 1000, 3000, true)};
  user[1]->is_user_added = true;
  EXPECT_EQ(_dedup_overlapping_selection(user), 0);
  EXPECT_TRUE(user[1]->selected);
}

TEST(SelectionDedup, DrawingFiguresAmongThemselves) {
  struct Case {
    const char* name;
    EntityList ents;
    std::vector<bool> kept;
    int count;
  };
  // Each row sits on one side of a limit. Two figures of area 1e6 with centroids 600 apart are
  // beyond the 500 limit. 95/100 = 0.95 passes the area ratio of 0.8 and the larger goes; 70/100 =
  // 0.7 does not. With 80, 100 and 125, 100 loses to 80, and 80/125 = 0.64 then leaves both others
  // selected.
  Case cases[] = {
      {"centroids 600 apart", {of_area(1000, 1000, 1e6), of_area(1600, 1000, 1e6)}, {true, true}, 0},
      {"areas 100 and 95", {of_area(1000, 1000, 100), of_area(1000, 1000, 95)}, {false, true}, 1},
      {"areas 100 and 70", {of_area(1000, 1000, 100), of_area(1000, 1000, 70)}, {true, true}, 0},
      // A figure that already lost no longer competes: 125 has no
      // near-identical twin left once 100 is gone.
      {"areas 80, 100 and 125", {of_area(1000, 1000, 80), of_area(1000, 1000, 100), of_area(1000, 1000, 125)},
       {true, false, true}, 1},
      {"areas 100, 95, 92: the first loses once", {of_area(1000, 1000, 100), of_area(1000, 1000, 95), of_area(1000, 1000, 92)},
       {false, false, true}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_dedup_overlapping_selection(c.ents), c.count);
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(c.ents[i]->selected, c.kept[i]) << i;
  }
}

TEST(SelectionDedup, ComposedRegionsAndMeasuredRegions) {
  // Being added by the user outranks size: between two automatic regions the 1000 square would
  // lose to the 990 one.
  EntityList two = {square("POLYGON(LINE結合)", 500, 500, 1000, true), square("POLYGON(LINE結合)", 500, 500, 990, true)};
  two[0]->is_user_added = true;
  EXPECT_EQ(_dedup_overlapping_selection(two), 1);
  EXPECT_TRUE(two[0]->selected);
  EXPECT_FALSE(two[1]->selected);  // automatic, even though smaller

  EntityList restored = {square("POLYGON", 700, 700, 1000), square("POLYGON(LINE結合)", 700, 700, 1000, true)};
  // Only one ordinary figure is left beside the measured region, so a selected measured region has
  // to be enough to keep the clean-up going.
  restored[0]->is_measured_region = true;
  EXPECT_EQ(_dedup_overlapping_selection(restored), 1);
  EXPECT_TRUE(restored[0]->selected);
  EXPECT_FALSE(restored[1]->selected);
}

TEST(SelectionDedup, NothingToDo) {
  EntityList one = {of_area(1000, 1000, 100)};
  EXPECT_EQ(_dedup_overlapping_selection(one), 0);
  // Centroids at the origin count as never set.
  EntityList origin = {of_area(0, 0, 100), of_area(0, 0, 95)};
  EXPECT_EQ(_dedup_overlapping_selection(origin), 0);
  EXPECT_TRUE(origin[0]->selected && origin[1]->selected);
  EntityList deleted = {of_area(1000, 1000, 100), of_area(1000, 1000, 95)};
  deleted[1]->deleted = true;
  EXPECT_EQ(_dedup_overlapping_selection(deleted), 0);
}

}  // namespace

namespace {

// The clean-up written as plain loops over every pair, in list order.
namespace reference {

// Both coordinates must be exactly zero to count as unset; a centroid on just one axis is still
// valid.
bool has_centroid(const DrawingEntity& e) { return !(e.centroid.x == 0.0 && e.centroid.y == 0.0); }
// Even-odd test: counts the edges crossed by a ray from p towards larger x, and an odd number
// means inside. For an empty polygon n - 1 wraps around, but the loop never runs and the result is
// false.
bool inside(const PointF& p, const PointList& poly) {
  const std::size_t n = poly.size();
  bool in = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const PointF& a = poly[i];
    const PointF& b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y + 1e-12) + a.x) in = !in;
  }
  return n > 0 && in;
}
bool either_inside(const DrawingEntity& a, const DrawingEntity& b) {
  return inside(a.centroid, b.points) || inside(b.centroid, a.points);
}
bool far(const DrawingEntity& a, const DrawingEntity& b) {
  return std::hypot(a.centroid.x - b.centroid.x, a.centroid.y - b.centroid.y) > 500.0;
}
// Shared area of the two bounding boxes divided by the larger box, so a small figure within a big
// one scores low. Two 1000 squares shifted by 600 share 400 × 1000, giving 0.4. Both point lists
// must be non-empty because p[0] is read; the callers only pass figures with at least three
// points.
double overlap(const DrawingEntity& a, const DrawingEntity& b) {
  auto box = [](const PointList& p) {
    BBox r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const PointF& q : p) {
      r.min_x = std::min(r.min_x, q.x), r.min_y = std::min(r.min_y, q.y);
      r.max_x = std::max(r.max_x, q.x), r.max_y = std::max(r.max_y, q.y);
    }
    return r;
  };
  const BBox ba = box(a.points), bb = box(b.points);
  const double larger = std::max((ba.max_x - ba.min_x) * (ba.max_y - ba.min_y), (bb.max_x - bb.min_x) * (bb.max_y - bb.min_y));
  // When neither box has any area there is nothing to divide by; 1.0 lets the pair pass the 0.6
  // limit, leaving the decision to the other conditions.
  if (!(larger > 0)) return 1.0;
  const double w = std::max(0.0, std::min(ba.max_x, bb.max_x) - std::max(ba.min_x, bb.min_x));
  const double h = std::max(0.0, std::min(ba.max_y, bb.max_y) - std::max(ba.min_y, bb.min_y));
  return w * h / larger;
}

// Four passes run in a fixed order, and a figure that lost in one takes no part in the later ones:
// composed regions against polylines, non-composed figures among themselves, composed regions
// among themselves, and composed regions against measured ones. The result is the number of
// figures deselected. Swapping passes can change who survives, since a region removed early can no
// longer push out another.
int dedup(EntityList& entities) {
  std::vector<DrawingEntity*> s;
  bool measured_selected = false;
  for (const EntityPtr& e : entities) {
    if (e->selected && e->is_measured_region) measured_selected = true;
    if (e->selected && !e->deleted && e->area > 0 && e->points.size() >= 3 && !e->is_measured_region) s.push_back(e.get());
  }
  if (s.size() < 2 && !measured_selected) return 0;
  std::set<const DrawingEntity*> lost;
  auto is_lost = [&](const DrawingEntity* e) { return lost.count(e) > 0; };
  // The set insertion guards the flag, so a figure is counted once however many rivals it meets.
  auto deselect = [&](DrawingEntity* e) {
    if (lost.insert(e).second) e->selected = false;
  };
  for (DrawingEntity* c : s) {
    if (!c->is_composed || is_lost(c) || c->is_user_added) continue;
    for (DrawingEntity* p : s) {
      if (!(p->entity_type == "LWPOLYLINE" || p->entity_type == "POLYLINE") || !has_centroid(*p) || is_lost(p)) continue;
      // One centroid inside the other outline is enough, with no distance or overlap limit, so a
      // large region goes even when the polyline sits near its edge. A region without a centroid
      // can still lose through the first half.
      if (inside(p->centroid, c->points) || (has_centroid(*c) && inside(c->centroid, p->points))) {
        deselect(c);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    DrawingEntity* a = s[i];
    if (is_lost(a) || a->is_composed || !has_centroid(*a)) continue;
    // The loop ends as soon as a loses, so a deselected figure cannot take others with it. For
    // 100, 95 and 92, a = 100 falls to 95 and never meets 92; 95 then falls to 92 on its own turn.
    for (std::size_t j = i + 1; j < s.size() && !is_lost(a); ++j) {
      DrawingEntity* b = s[j];
      if (is_lost(b) || b->is_composed || !has_centroid(*b) || far(*a, *b)) continue;
      const double larger = std::max(a->area, b->area);
      const double ratio = larger > 0 ? std::min(a->area, b->area) / larger : 0.0;
      // The larger figure goes, and on equal areas the earlier one in the list.
      if (either_inside(*a, *b) && ratio >= 0.8 && overlap(*a, *b) >= 0.6) deselect(a->area >= b->area ? a : b);
    }
  }
  std::vector<DrawingEntity*> q;
  for (DrawingEntity* e : s) {
    if (e->is_composed && !is_lost(e) && has_centroid(*e)) q.push_back(e);
  }
  for (std::size_t i = 0; i < q.size(); ++i) {
    DrawingEntity* a = q[i];
    for (std::size_t j = i + 1; j < q.size() && !is_lost(a); ++j) {
      DrawingEntity* b = q[j];
      // Unlike the pass above there is no area ratio here; the box overlap of 0.6 alone limits how
      // different the sizes may be.
      if (is_lost(b) || far(*a, *b) || !either_inside(*a, *b) || overlap(*a, *b) < 0.6) continue;
      if (a->is_user_added && !b->is_user_added) deselect(b);
      else if (b->is_user_added && !a->is_user_added) deselect(a);
      else deselect(a->area >= b->area ? a : b);
    }
  }
  // Reads the whole list again because measured regions were kept out of s. They can only push
  // composed regions out and never lose themselves.
  std::vector<DrawingEntity*> measured, composed;
  for (const EntityPtr& e : entities) {
    if (!e->selected || e->deleted || !has_centroid(*e) || e->points.size() < 3) continue;
    if (e->is_measured_region && e->area > 0) measured.push_back(e.get());
    if (e->is_composed && !e->is_measured_region && !is_lost(e.get())) composed.push_back(e.get());
  }
  for (DrawingEntity* m : measured) {
    for (DrawingEntity* k : composed) {
      if (!is_lost(k) && !far(*m, *k) && either_inside(*m, *k) && overlap(*m, *k) >= 0.6) deselect(k);
    }
  }
  return static_cast<int>(lost.size());
}

}  // namespace reference

}  // namespace

TEST(SelectionDedup, SameAsEveryPairOnCrowdedSelections) {
  // Clusters of near-identical polylines, composed regions (some drawn by
  // the user, some large enough to hold many polylines) and measured
  // regions, over ground wider than one index cell.
  std::mt19937 rng(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    EntityList a, b;
    const int n = 40 + round * 30;
    for (int i = 0; i < n; ++i) {
      // Centres scatter by less than 300 on each axis around points 700 apart. Two in one cluster
      // are at most about 423 apart, within the 500 limit, while neighbouring clusters fall on
      // both sides of it.
      const double cx = 1000.0 + static_cast<double>(rng() % 8) * 700.0 + static_cast<double>(rng() % 300);
      const double cy = 1000.0 + static_cast<double>(rng() % 5) * 700.0 + static_cast<double>(rng() % 300);
      const int kind = static_cast<int>(rng() % 10);
      // Ordinary sides run from 400 to 599, so area ratios land on both sides of 0.8.
      const double side = kind == 9 ? 3000.0 + static_cast<double>(rng() % 2000) : 400.0 + static_cast<double>(rng() % 200);
      const char* type = kind < 5 ? "LWPOLYLINE" : kind < 6 ? "HATCH" : "POLYGON(LINE結合)";
      EntityPtr e = square(type, cx, cy, side, kind >= 6);
      e->is_user_added = kind == 8 && rng() % 2 == 0;
      e->is_measured_region = kind == 7 && rng() % 3 == 0;
      if (e->is_measured_region) e->is_composed = false;
      e->entity_id = i;
      a.push_back(e);
      // A copy of the entity, not of the pointer: with shared entities the first run's
      // deselections would alter the input of the second.
      b.push_back(std::make_shared<DrawingEntity>(*e));
    }
    const int expected = reference::dedup(b);
    EXPECT_EQ(_dedup_overlapping_selection(a), expected);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]->selected, b[i]->selected) << i;
  }
}
