/*
 * Gathers the straight pieces of the usable candidates, splits them where one ends on another's
 * body, nodes and polygonizes them with GEOS, and keeps the smallest polygon that contains the
 * click. The extent of the gathered pieces sets the split tolerance, so gathering has to finish
 * before splitting starts. Nothing is kept between calls, and a GEOS error ends in null just like
 * a click that no face holds.
 */
#include "core/picking/t_junction_face.h"

#include "core/conversion/curve_functions.h"
#include "core/geometry/end_meeting.h"
#include "core/geometry/t_junctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

bool usable(const DrawingEntity& e) {
  if (e.deleted || e.is_composed || e.is_noise || e.layer == "PELMORA_REGION" || e.points.size() < 2) return false;
  if (!e.linetype.empty() && _is_noncontinuous_linetype(e.linetype)) return false;
  return e.entity_type == "LINE" || e.entity_type == "ARC" || e.entity_type == "LWPOLYLINE" ||
         e.entity_type == "POLYLINE";
}

}  // namespace

geos::GeomPtr t_junction_face_at(const EntityList& candidates, PointF click, double box_area) {
  if (!geos::available()) return nullptr;
  std::vector<LineSegment> segs;
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const EntityPtr& ep : candidates) {
    if (!ep || !usable(*ep)) continue;
    const DrawingEntity& e = *ep;
    const auto add = [&](PointF a, PointF b) {
      if (a == b) return;
      segs.emplace_back(a, b);
      x0 = std::min({x0, a.x, b.x}), x1 = std::max({x1, a.x, b.x});
      y0 = std::min({y0, a.y, b.y}), y1 = std::max({y1, a.y, b.y});
    };
    if (e.entity_type == "LINE") {
      add(e.points.front(), e.points.back());
    } else {
      for (std::size_t i = 0; i + 1 < e.points.size(); ++i) add(e.points[i], e.points[i + 1]);
      // The stored points of a closed polyline need not repeat the first one, so the closing
      // segment is added here; when they do repeat it, add() drops the zero-length piece.
      if (e.entity_type != "ARC" && e.is_closed.value_or(false) && e.points.size() >= 3)
        add(e.points.back(), e.points.front());
    }
    if (segs.size() > T_FACE_MAX_SEGMENTS) return nullptr;
  }
  if (segs.size() < 3) return nullptr;
  try {
    const double tol = end_meeting_tolerance(1.0, std::hypot(x1 - x0, y1 - y0));
    std::vector<geos::GeomPtr> lines;
    for (const auto& [a, b] : split_at_t_junctions(segs, tol)) {
      const PointF pts[] = {a, b};
      lines.push_back(geos::make_linestring(pts));
    }
    const geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(lines));
    // Polygonizing needs lines that meet only at their ends; the union adds nodes where pieces
    // cross and merges pieces that coincide.
    const geos::GeomPtr noded = geos::unary_union(*all);
    const GEOSGeometry* input[] = {noded.get()};
    const geos::GeomPtr pt = geos::make_point(click);
    geos::GeomPtr best;
    double best_area = 0.0;
    for (geos::GeomPtr& f : geos::polygonize(input)) {
      const double a = geos::area(*f);
      // The negated test also drops a NaN area. GEOS does not count a boundary point as contained,
      // so a click exactly on a line picks neither side.
      if (!(a > 0.0) || !geos::contains(*f, *pt)) continue;
      if (!best || a < best_area) {
        best = std::move(f);
        best_area = a;
      }
    }
    // With a box_area of 1000 a face of 650 is rejected and one of 550 is returned; a box_area of
    // 0 switches the limit off.
    if (!best || (box_area > 0.0 && best_area > 0.6 * box_area)) return nullptr;
    return best;
  } catch (const geos::GeosError&) {
    return nullptr;
  }
}

}  // namespace korvane
