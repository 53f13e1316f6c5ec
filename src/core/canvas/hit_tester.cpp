/*
 * Finds the figures under a click and ranks them. hit_entities takes its candidates from the
 * spatial grid if that is usable, otherwise from the whole list, projects their points to the
 * screen and tests them there. Each hit gets a band by kind, and the sort by band, distance, user
 * rank and area puts lines before the regions around them and smaller regions before larger ones.
 */
#include "core/canvas/hit_tester.h"

#include "core/canvas/paint_rules.h"
#include "core/canvas/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace korvane {

namespace {

bool is_line_or_arc(const DrawingEntity& e) { return e.entity_type == "LINE" || e.entity_type == "ARC"; }

// The grid's figures around the click plus the selected and highlighted ones
// (which may have joined the list after the last grid build). Throws when
// the grid cannot answer; the caller then tests the whole list.
EntityList local_candidates(PointF screen_pt, const EntityList& entities, const SpatialGrid& grid,
                            const PointMap& to_dxf, const EntityList* selected) {
  const PointF c = to_dxf(screen_pt.x, screen_pt.y);
  const PointF o = to_dxf(screen_pt.x + 2 * HitTester::TOL, screen_pt.y + 2 * HitTester::TOL);
  if (!std::isfinite(c.x) || !std::isfinite(c.y)) throw std::domain_error("click has no drawing point");
  // Turns the click tolerance into drawing units by mapping a second point 2 × TOL away on both
  // axes and adding up the differences.
  double r = std::abs(o.x - c.x) + std::abs(o.y - c.y);
  // Written as a negated test so that a NaN radius also becomes 1.
  if (!(r >= 1.0)) r = 1.0;
  EntityList cand = grid.query(c.x - r, c.y - r, c.x + r, c.y + r);
  std::unordered_set<const DrawingEntity*> seen;
  seen.reserve(cand.size() * 2);
  for (const EntityPtr& e : cand) seen.insert(e.get());
  // The selected list is enough while no highlight exists anywhere. Once one does, a highlighted
  // figure may be missing from that list, so all entities are walked.
  const bool walk = !selected || HighlightColor::alive() > 0;
  for (const EntityPtr& e : walk ? entities : *selected) {
    if (!e || !(e->selected || e->extra()._highlight_color.has_value())) continue;
    // A figure the grid already returned is not added twice, which would make it appear twice
    // among the hits.
    if (seen.insert(e.get()).second) cand.push_back(e);
  }
  return cand;
}

struct Hit {
  int band;
  double dist;
  int user_rank;
  double area_key;
  std::size_t order;
  EntityPtr ent;
};

// Figures without a positive area sort behind those with one in the same band.
double area_key(const DrawingEntity& e) {
  return e.area > 0.0 ? e.area : std::numeric_limits<double>::infinity();
}

}  // namespace

double HitTester::_ds(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A zero-length segment has no direction to project onto and would divide by zero.
  if (len2 == 0.0) return std::hypot(p.x - a.x, p.y - a.y);
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

bool HitTester::_near_poly(PointF pt, const PointList& poly, double tol) {
  for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
    if (_ds(pt, poly[i], poly[i + 1]) <= tol) return true;
  }
  return false;
}

// Adds the edge from the last point to the first, which _near_poly leaves out.
bool HitTester::_near_poly_closed(PointF pt, const PointList& poly, double tol) {
  if (poly.size() < 2) return false;
  if (_near_poly(pt, poly, tol)) return true;
  return _ds(pt, poly.back(), poly.front()) <= tol;
}

// Casts a ray towards larger x and flips the result at each edge it crosses. For (5, 5) in a
// square from 0 to 10, the edges at x = 0 and x = 10 span that height, but only the second lies to
// the right: one flip, so inside.
bool HitTester::_pip(PointF pt, const PointList& poly) {
  bool inside = false;
  const std::size_t n = poly.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const PointF& pi = poly[i];
    const PointF& pj = poly[j];
    // Comparing with > on both ends counts a vertex lying exactly on the ray for one side only, so
    // two edges passing through it flip once, not twice.
    if ((pi.y > pt.y) != (pj.y > pt.y)) {
      const double x_at = pi.x + (pj.x - pi.x) * (pt.y - pi.y) / (pj.y - pi.y + 1e-12);
      if (pt.x < x_at) inside = !inside;
    }
  }
  return inside;
}

bool HitTester::_closed(const DrawingEntity& ent) { return paints_closed(ent); }

EntityList HitTester::hit_entities(PointF screen_pt, const EntityList& entities, const PointMap& to_screen,
                                   const std::set<std::string>& hidden_layers, bool skip_solid,
                                   const SpatialGrid* grid, const PointMap& to_dxf, const EntityList* selected) {
  EntityList local;
  bool use_local = false;
  // A grid marked dirty is not asked, and without to_dxf the click cannot be located in it.
  if (grid && to_dxf && !grid->_dirty) {
    try {
      local = local_candidates(screen_pt, entities, *grid, to_dxf, selected);
      use_local = true;
    } catch (const std::exception&) {
      use_local = false;  // the whole list is tested instead
    }
  }
  const EntityList& cand = use_local ? local : entities;

  std::vector<Hit> hits;
  PointList spts;
  for (std::size_t idx = 0; idx < cand.size(); ++idx) {
    const EntityPtr& ep = cand[idx];
    if (!ep) continue;
    const DrawingEntity& e = *ep;
    if (e.points.empty() || e.deleted) continue;
    if (!hidden_layers.empty() && hidden_layers.count(e.layer)) continue;
    if (e.is_solid_fill && skip_solid) continue;

    spts.clear();
    spts.reserve(e.points.size());
    for (const PointF& p : e.points) spts.push_back(to_screen(p.x, p.y));

    double dist = 0.0;
    if (e.is_solid_fill) {
      // A solid fill is hit along its outline only; a click in its interior passes through to
      // other figures.
      if (!_near_poly_closed(screen_pt, spts, TOL)) continue;
    } else if (is_line_or_arc(e)) {
      double best = std::numeric_limits<double>::infinity();
      for (std::size_t i = 0; i + 1 < spts.size(); ++i) best = std::min(best, _ds(screen_pt, spts[i], spts[i + 1]));
      // Lines and arcs get 2 px more reach and are the only kinds to keep their distance for the
      // ranking; the others stay at 0. A single point has no segment, leaves best infinite and is
      // no hit.
      if (!(best <= TOL + 2)) continue;
      dist = best;
    } else {
      // A closed figure is hit anywhere inside, an open one only near its drawn edges.
      const bool inside = _closed(e) && spts.size() >= 3 && _pip(screen_pt, spts);
      if (!inside && !_near_poly(screen_pt, spts, TOL)) continue;
    }

    Hit h{0, dist, 1, 0.0, idx, ep};
    if (e.is_solid_fill) {
      h.band = 6;
      h.area_key = area_key(e);
    } else if (is_line_or_arc(e)) {
      // Lower bands come first. The order of these tests matters: a composed room closure lands in
      // band 5, not 2, because that test comes earlier.
      h.band = e.is_user_added ? 0 : 1;
    } else if (e.is_room_closure) {
      h.band = 5;
      h.area_key = area_key(e);
    } else if (e.is_composed) {
      h.band = 2;
      h.user_rank = e.is_user_added ? 0 : 1;
      h.area_key = area_key(e);
    } else if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE" || e.entity_type == "CIRCLE") {
      h.band = 3;
      h.area_key = area_key(e);
    } else {
      h.band = 4;
      h.area_key = area_key(e);
    }
    hits.push_back(std::move(h));
  }

  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
    return std::tie(a.band, a.dist, a.user_rank, a.area_key) < std::tie(b.band, b.dist, b.user_rank, b.area_key);
  });
  EntityList out;
  out.reserve(hits.size());
  for (Hit& h : hits) out.push_back(std::move(h.ent));
  return out;
}

}  // namespace korvane
