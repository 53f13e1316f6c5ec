/*
 * Gathers exact points of nearby figures around a position and ranks them, so that the front of
 * the list is the snap to take. One pass over the figures yields ends and middles and also
 * collects the lines close enough to cross within the radius; a second pass pairs those lines. The
 * search keeps no state between calls: kinds, hidden layers and the optional grid come in as
 * arguments. Priorities are stamped on each point as it is made, and the final sort relies on
 * them.
 */
#include "core/canvas/snap_engine.h"

#include "core/canvas/hit_tester.h"
#include "core/canvas/spatial_grid.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

bool wanted(const std::set<std::string>& kinds, std::string_view kind) {
  return kinds.empty() || kinds.count(std::string(kind)) > 0;
}

SnapPoint make_point(double x, double y, std::string_view kind, std::optional<long long> source) {
  return SnapPoint{x, y, std::string(kind), SnapEngine::kind_priority(kind), source};
}

double dist2(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

}  // namespace

// An unknown kind gets 99 and so sorts behind the three known ones.
int SnapEngine::kind_priority(std::string_view kind) {
  if (kind == KIND_ENDPOINT) return 1;
  if (kind == KIND_INTERSECTION) return 2;
  if (kind == KIND_MIDPOINT) return 3;
  return 99;
}

Color SnapEngine::kind_color(std::string_view kind) {
  if (kind == KIND_ENDPOINT) return {50, 220, 100};
  if (kind == KIND_INTERSECTION) return {255, 220, 50};
  if (kind == KIND_MIDPOINT) return {80, 160, 255};
  return {255, 255, 255};
}

std::string SnapEngine::kind_label(std::string_view kind) {
  if (kind == KIND_ENDPOINT) return "端点";
  if (kind == KIND_INTERSECTION) return "交点";
  if (kind == KIND_MIDPOINT) return "中点";
  return "?";
}

bool SnapEngine::offers_snap(const DrawingEntity& e) {
  const std::string& t = e.entity_type;
  return t == "LINE" || t == "ARC" || t == "LWPOLYLINE" || t == "POLYLINE" || t == "POLYGON(LINE結合)" ||
         t == "POLYGON(LINE+ARC結合)";
}

// Solves both segments in parametric form: t runs along p1p2 and u along p3p4, and both must lie
// in 0..1. For (0,0)-(4,4) and (0,4)-(4,0), d is -32, t and u are 0.5, and the crossing is (2,2).
// d is the cross product of the two directions, so overlapping segments on one line also give
// none.
std::optional<PointF> SnapEngine::_line_line_intersection(PointF p1, PointF p2, PointF p3, PointF p4, double eps) {
  const double d = (p1.x - p2.x) * (p3.y - p4.y) - (p1.y - p2.y) * (p3.x - p4.x);
  if (std::abs(d) < eps) return std::nullopt;
  const double t = ((p1.x - p3.x) * (p3.y - p4.y) - (p1.y - p3.y) * (p3.x - p4.x)) / d;
  const double u = -((p1.x - p2.x) * (p1.y - p3.y) - (p1.y - p2.y) * (p1.x - p3.x)) / d;
  if (t < 0.0 || t > 1.0 || u < 0.0 || u > 1.0) return std::nullopt;
  return PointF{p1.x + t * (p2.x - p1.x), p1.y + t * (p2.y - p1.y)};
}

std::vector<SnapPoint> SnapEngine::find_snap_candidates(double x, double y, const EntityList& entities,
                                                        double radius, const std::set<std::string>& hidden_layers,
                                                        const std::set<std::string>& snap_kinds,
                                                        const SpatialGrid* grid) {
  // The grid only narrows the list. It answers by cells, so its figures may lie outside the radius
  // and still go through every test below. A missing or dirty grid, or a query that throws, falls
  // back to the full list.
  EntityList local;
  bool use_local = false;
  if (grid && !grid->_dirty) {
    try {
      local = grid->query(x - radius, y - radius, x + radius, y + radius);
      use_local = true;
    } catch (const std::exception&) {
      use_local = false;
    }
  }
  const EntityList& cand = use_local ? local : entities;
  const double r2 = radius * radius;
  const bool want_end = wanted(snap_kinds, KIND_ENDPOINT);
  const bool want_mid = wanted(snap_kinds, KIND_MIDPOINT);
  const bool want_cross = wanted(snap_kinds, KIND_INTERSECTION);

  std::vector<SnapPoint> out;
  std::vector<const DrawingEntity*> lines;
  for (const EntityPtr& ep : cand) {
    if (!ep) continue;
    const DrawingEntity& e = *ep;
    // The check for no points must come before front() and back() are read below.
    if (e.deleted || e.points.empty()) continue;
    // Every snap point of a figure lies in its box: a cached box away from
    // the search square rules the figure out without touching its points.
    if (e._bbox && (e._bbox->max_x < x - radius || e._bbox->min_x > x + radius || e._bbox->max_y < y - radius ||
                    e._bbox->min_y > y + radius)) {
      continue;
    }
    if (!hidden_layers.empty() && hidden_layers.count(e.layer)) continue;
    if (!offers_snap(e)) continue;
    // Only the first and last points count as ends; the inner vertices of a polyline are not
    // offered.
    if (want_end) {
      const PointF& a = e.points.front();
      if (dist2(a.x, a.y, x, y) <= r2) out.push_back(make_point(a.x, a.y, KIND_ENDPOINT, e.entity_id));
      if (e.points.size() > 1) {
        const PointF& b = e.points.back();
        if (dist2(b.x, b.y, x, y) <= r2) out.push_back(make_point(b.x, b.y, KIND_ENDPOINT, e.entity_id));
      }
    }
    // The two-point condition also guards the crossing pass, which reads points 0 and 1 of each
    // collected line.
    if (e.entity_type == "LINE" && e.points.size() == 2) {
      const PointF& a = e.points[0];
      const PointF& b = e.points[1];
      const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
      if (want_mid && dist2(mx, my, x, y) <= r2) out.push_back(make_point(mx, my, KIND_MIDPOINT, e.entity_id));
      // Only lines that reach the search circle can cross inside it.
      if (HitTester::_ds({x, y}, a, b) <= radius) lines.push_back(&e);
    }
  }

  if (want_cross && lines.size() >= 2) {
    // Pairing grows with the square of the count; 11 lines make at most 55 pairs. Lines beyond the
    // cap are dropped in list order, not by distance.
    const std::size_t n = std::min<std::size_t>(lines.size(), MAX_CROSSING_LINES);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const auto& a = lines[i]->points;
        const auto& b = lines[j]->points;
        const auto c = _line_line_intersection(a[0], a[1], b[0], b[1]);
        // Two lines near the point may still cross far from it, so the crossing itself is tested
        // against the radius.
        if (c && dist2(c->x, c->y, x, y) <= r2) out.push_back(make_point(c->x, c->y, KIND_INTERSECTION, std::nullopt));
      }
    }
  }

  // Kind outranks distance: an endpoint 4 units away beats a midpoint 1 unit away. Full ties keep
  // the order in which they were found.
  std::stable_sort(out.begin(), out.end(), [&](const SnapPoint& a, const SnapPoint& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return dist2(a.x, a.y, x, y) < dist2(b.x, b.y, x, y);
  });
  // Cutting must follow the sort, or better candidates found late would be lost.
  if (out.size() > static_cast<std::size_t>(MAX_CANDIDATES)) out.resize(MAX_CANDIDATES);
  return out;
}

std::optional<SnapPoint> SnapEngine::best_snap(double x, double y, const EntityList& entities, double radius,
                                               const std::set<std::string>& hidden_layers,
                                               const std::set<std::string>& snap_kinds, const SpatialGrid* grid) {
  auto c = find_snap_candidates(x, y, entities, radius, hidden_layers, snap_kinds, grid);
  if (c.empty()) return std::nullopt;
  return c.front();
}

// Two missing answers count as equal. A change of source figure alone, at the same place and kind,
// is no change.
bool snap_changed(const SnapPoint* a, const SnapPoint* b) {
  if (!a || !b) return (a == nullptr) != (b == nullptr);
  return a->x != b->x || a->y != b->y || a->kind != b->kind;
}

}  // namespace korvane
