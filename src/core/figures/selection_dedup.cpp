#include "core/figures/selection_dedup.h"

#include "core/figures/area_math.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvane {

namespace {

constexpr double kOverlap = 0.6;
constexpr double kCentroidDist = 500.0;
constexpr double kAreaRatio = 0.8;

// A centroid at exactly the origin is the default of one never set.
bool has_centroid(const DrawingEntity& e) { return !(e.centroid.x == 0.0 && e.centroid.y == 0.0); }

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

bool centroids_far(const DrawingEntity& a, const DrawingEntity& b) {
  return std::hypot(a.centroid.x - b.centroid.x, a.centroid.y - b.centroid.y) > kCentroidDist;
}

// Area of the intersection of the two bounding boxes over the larger box.
double overlap_fraction(const DrawingEntity& a, const DrawingEntity& b) {
  if (a.points.empty() || b.points.empty()) return 1.0;
  const BBox ba = bbox_of(a.points), bb = bbox_of(b.points);
  const double area_a = (ba.max_x - ba.min_x) * (ba.max_y - ba.min_y);
  const double area_b = (bb.max_x - bb.min_x) * (bb.max_y - bb.min_y);
  const double larger = std::max(area_a, area_b);
  if (!(larger > 0)) return 1.0;
  const double w = std::max(0.0, std::min(ba.max_x, bb.max_x) - std::max(ba.min_x, bb.min_x));
  const double h = std::max(0.0, std::min(ba.max_y, bb.max_y) - std::max(ba.min_y, bb.min_y));
  return w * h / larger;
}

}  // namespace

int _dedup_overlapping_selection(EntityList& entities) {
  std::vector<DrawingEntity*> s;
  bool measured_selected = false;
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    if (e->selected && e->is_measured_region) measured_selected = true;
    if (e->selected && !e->deleted && e->area > 0 && e->points.size() >= 3 && !e->is_measured_region) s.push_back(e.get());
  }
  if (s.size() < 2 && !measured_selected) return 0;

  std::unordered_set<const DrawingEntity*> lost;
  auto is_lost = [&](const DrawingEntity* e) { return lost.count(e) > 0; };
  // Each figure is deselected and counted once; a figure that has lost no
  // longer competes, so it cannot make a later figure lose in its place.
  auto deselect = [&](DrawingEntity* e) {
    if (lost.insert(e).second) e->selected = false;
  };

  // Composed regions against the drawing's own polylines.
  std::vector<DrawingEntity*> polylines;
  for (DrawingEntity* e : s) {
    if ((e->entity_type == "LWPOLYLINE" || e->entity_type == "POLYLINE") && has_centroid(*e)) polylines.push_back(e);
  }
  for (DrawingEntity* c : s) {
    if (!c->is_composed || is_lost(c) || c->is_user_added) continue;
    for (DrawingEntity* p : polylines) {
      if (is_lost(p)) continue;
      if (inside(p->centroid, c->points) || (has_centroid(*c) && inside(c->centroid, p->points))) {
        deselect(c);
        break;
      }
    }
  }

  // Drawing figures among themselves: the larger of two near-identical ones goes.
  for (std::size_t i = 0; i < s.size(); ++i) {
    DrawingEntity* a = s[i];
    if (is_lost(a) || a->is_composed || !has_centroid(*a)) continue;
    for (std::size_t j = i + 1; j < s.size() && !is_lost(a); ++j) {
      DrawingEntity* b = s[j];
      if (is_lost(b) || b->is_composed || !has_centroid(*b) || centroids_far(*a, *b)) continue;
      const double larger = std::max(a->area, b->area);
      const double ratio = larger > 0 ? std::min(a->area, b->area) / larger : 0.0;
      if (either_inside(*a, *b) && ratio >= kAreaRatio && overlap_fraction(*a, *b) >= kOverlap) {
        deselect(a->area >= b->area ? a : b);
      }
    }
  }

  // Composed regions among themselves: the user's region wins, else the smaller.
  std::vector<DrawingEntity*> q;
  for (DrawingEntity* e : s) {
    if (e->is_composed && !is_lost(e) && has_centroid(*e) && e->points.size() >= 3) q.push_back(e);
  }
  for (std::size_t i = 0; i < q.size(); ++i) {
    DrawingEntity* a = q[i];
    for (std::size_t j = i + 1; j < q.size() && !is_lost(a); ++j) {
      DrawingEntity* b = q[j];
      if (is_lost(b) || centroids_far(*a, *b)) continue;
      if (!either_inside(*a, *b) || overlap_fraction(*a, *b) < kOverlap) continue;
      if (a->is_user_added && !b->is_user_added) {
        deselect(b);
      } else if (b->is_user_added && !a->is_user_added) {
        deselect(a);
      } else {
        deselect(a->area >= b->area ? a : b);
      }
    }
  }

  // Measured regions against the composed regions they came from.
  std::vector<DrawingEntity*> measured, composed;
  for (const EntityPtr& e : entities) {
    if (!e || !e->selected || e->deleted || !has_centroid(*e) || e->points.size() < 3) continue;
    if (e->is_measured_region && e->area > 0) measured.push_back(e.get());
    if (e->is_composed && !e->is_measured_region && !is_lost(e.get())) composed.push_back(e.get());
  }
  for (DrawingEntity* m : measured) {
    for (DrawingEntity* k : composed) {
      if (is_lost(k) || centroids_far(*m, *k)) continue;
      if (either_inside(*m, *k) && overlap_fraction(*m, *k) >= kOverlap) deselect(k);
    }
  }
  return static_cast<int>(lost.size());
}

}  // namespace korvane
