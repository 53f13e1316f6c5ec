#include "core/picking/room_at_click.h"

#include "core/figures/area_math.h"
#include "core/picking/click_faces.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace korvane {

geos::GeomPtr room_outline_of_face(const GEOSGeometry& face) {
  if (geos::type_id(face) != GEOS_POLYGON) return nullptr;
  const PointList ring = geos::exterior_points(face, true);
  if (ring.size() < 3) return nullptr;
  geos::GeomPtr outline = geos::make_polygon(ring);
  if (!outline || geos::area(face) < 0.5 * geos::area(*outline)) return nullptr;
  return outline;
}

geos::GeomPtr room_face_at(const LineRoles& roles, PointF click, double mm_per_unit,
                           const std::set<std::string>& hidden_layers) {
  if (!geos::available() || roles.segments().empty()) return nullptr;
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  const BBox& ext = roles.extent();
  if (click.x < ext.min_x || click.x > ext.max_x || click.y < ext.min_y || click.y > ext.max_y) return nullptr;
  double half = ROOM_SEARCH_HALF_MM / mm;
  const double reach = std::max({click.x - ext.min_x, ext.max_x - click.x, click.y - ext.min_y, ext.max_y - click.y});
  const double edge = 1.0 / mm;  // a face touching the box may run on beyond it
  const geos::GeomPtr point = geos::make_point(click);
  for (;;) {
    const double x0 = click.x - half, y0 = click.y - half, x1 = click.x + half, y1 = click.y + half;
    const std::vector<std::size_t> idx = roles.query(x0, y0, x1, y1);
    if (idx.size() > ROOM_SEARCH_MAX_SEGMENTS) return nullptr;
    std::vector<std::pair<PointF, PointF>> pieces;
    pieces.reserve(idx.size());
    for (std::size_t i : idx) {
      const RoleSegment& s = roles.segments()[i];
      if (!hidden_layers.empty() && hidden_layers.count(s.layer.str())) continue;
      pieces.emplace_back(s.a, s.b);
    }
    geos::GeomPtr best;
    double best_area = std::numeric_limits<double>::infinity();
    for (geos::GeomPtr& f : faces_of_pairs(pieces)) {
      const BBox b = geos::envelope(*f);
      if (click.x < b.min_x || click.x > b.max_x || click.y < b.min_y || click.y > b.max_y) continue;
      const double a = geos::area(*f);
      if (a >= best_area || !geos::contains(*f, *point)) continue;
      best_area = a;
      best = std::move(f);
    }
    const bool whole_drawing = half >= reach;
    if (best) {
      const BBox b = geos::envelope(*best);
      const bool inside = b.min_x > x0 + edge && b.min_y > y0 + edge && b.max_x < x1 - edge && b.max_y < y1 - edge;
      if (inside || whole_drawing) {
        return room_outline_of_face(*best);
      }
    }
    if (whole_drawing) return nullptr;
    half *= 2.0;
  }
}

}  // namespace korvane
