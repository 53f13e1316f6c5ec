#include "core/figures/selection_dedup.h"

#include "core/figures/area_math.h"
#include "core/figures/box_index.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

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

BBox point_box(const PointF& p, double pad) { return {p.x - pad, p.y - pad, p.x + pad, p.y + pad}; }

// The box of a figure's points, widened a little so that the point-in-polygon
// test's rounding at the border cannot put a point outside it.
BBox padded_box(const PointList& pts) {
  BBox b = bbox_of(pts);
  const double pad = 1e-6 * std::max({std::abs(b.min_x), std::abs(b.min_y), std::abs(b.max_x), std::abs(b.max_y),
                                      b.max_x - b.min_x, b.max_y - b.min_y, 1.0});
  return {b.min_x - pad, b.min_y - pad, b.max_x + pad, b.max_y + pad};
}

// Figures by centroid, for the near-pair searches: two centroids nearer
// than kCentroidDist always lie in neighbouring cells.
class CentroidIndex {
 public:
  explicit CentroidIndex(const std::vector<DrawingEntity*>& figures) : index_(kCentroidDist * 1.02) {
    for (std::size_t i = 0; i < figures.size(); ++i) index_.insert(i, point_box(figures[i]->centroid, 0.0));
  }
  // Positions in the list of the figures whose centroids may lie within
  // kCentroidDist of `e`'s, ascending.
  std::vector<std::size_t> near(const DrawingEntity& e) const {
    return index_.query(point_box(e.centroid, kCentroidDist * 1.01));
  }

 private:
  BoxIndex index_;
};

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

  // Composed regions against the drawing's own polylines: a polyline can
  // only match a region whose box holds its centroid, or whose centroid its
  // box holds.
  std::vector<DrawingEntity*> polylines;
  for (DrawingEntity* e : s) {
    if ((e->entity_type == "LWPOLYLINE" || e->entity_type == "POLYLINE") && has_centroid(*e)) polylines.push_back(e);
  }
  if (!polylines.empty()) {
    double span = 0.0;
    for (const DrawingEntity* p : polylines) {
      const BBox b = bbox_of(p->points);
      span += std::max(b.max_x - b.min_x, b.max_y - b.min_y);
    }
    const double cell = std::max(span / static_cast<double>(polylines.size()), kCentroidDist);
    BoxIndex by_centroid(cell), by_box(cell);
    for (std::size_t i = 0; i < polylines.size(); ++i) {
      by_centroid.insert(i, point_box(polylines[i]->centroid, 0.0));
      by_box.insert(i, padded_box(polylines[i]->points));
    }
    for (DrawingEntity* c : s) {
      if (!c->is_composed || is_lost(c) || c->is_user_added) continue;
      std::vector<std::size_t> cand = by_centroid.query(padded_box(c->points));
      if (has_centroid(*c)) {
        const std::vector<std::size_t> more = by_box.query(point_box(c->centroid, 0.0));
        cand.insert(cand.end(), more.begin(), more.end());
      }
      for (const std::size_t i : cand) {
        DrawingEntity* p = polylines[i];
        if (is_lost(p)) continue;
        if (inside(p->centroid, c->points) || (has_centroid(*c) && inside(c->centroid, p->points))) {
          deselect(c);
          break;
        }
      }
    }
  }

  // Drawing figures among themselves: the larger of two near-identical ones
  // goes. Pairs are met in list order, as the outcome depends on it.
  {
    const CentroidIndex near(s);
    for (std::size_t i = 0; i < s.size(); ++i) {
      DrawingEntity* a = s[i];
      if (is_lost(a) || a->is_composed || !has_centroid(*a)) continue;
      for (const std::size_t j : near.near(*a)) {
        if (j <= i) continue;
        if (is_lost(a)) break;
        DrawingEntity* b = s[j];
        if (is_lost(b) || b->is_composed || !has_centroid(*b) || centroids_far(*a, *b)) continue;
        const double larger = std::max(a->area, b->area);
        const double ratio = larger > 0 ? std::min(a->area, b->area) / larger : 0.0;
        if (either_inside(*a, *b) && ratio >= kAreaRatio && overlap_fraction(*a, *b) >= kOverlap) {
          deselect(a->area >= b->area ? a : b);
        }
      }
    }
  }

  // Composed regions among themselves: the user's region wins, else the smaller.
  std::vector<DrawingEntity*> q;
  for (DrawingEntity* e : s) {
    if (e->is_composed && !is_lost(e) && has_centroid(*e) && e->points.size() >= 3) q.push_back(e);
  }
  const CentroidIndex near_q(q);
  for (std::size_t i = 0; i < q.size(); ++i) {
    DrawingEntity* a = q[i];
    for (const std::size_t j : near_q.near(*a)) {
      if (j <= i) continue;
      if (is_lost(a)) break;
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
  const CentroidIndex near_composed(composed);
  for (DrawingEntity* m : measured) {
    for (const std::size_t j : near_composed.near(*m)) {
      DrawingEntity* k = composed[j];
      if (is_lost(k) || centroids_far(*m, *k)) continue;
      if (either_inside(*m, *k) && overlap_fraction(*m, *k) >= kOverlap) deselect(k);
    }
  }
  return static_cast<int>(lost.size());
}

}  // namespace korvane
