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

namespace {

// Half side of a first box fitted to the room around the click: the walls
// met by rays from the click along both axes, with room to spare for a
// room that is not a rectangle; `half` when a ray meets nothing within it.
double fitted_half(const LineRoles& roles, PointF click, double half, const std::set<std::string>& hidden_layers) {
  double reach = 0.0;
  for (const bool along_x : {true, false}) {
    const double u = along_x ? click.x : click.y;  // along the ray
    const double v = along_x ? click.y : click.x;  // across it
    double below = half, above = half;
    const std::vector<std::size_t> idx = along_x ? roles.query(u - half, v, u + half, v)
                                                 : roles.query(v, u - half, v, u + half);
    for (std::size_t i : idx) {
      const RoleSegment& s = roles.segments()[i];
      if (!hidden_layers.empty() && hidden_layers.count(s.layer.str())) continue;
      const double au = along_x ? s.a.x : s.a.y, av = along_x ? s.a.y : s.a.x;
      const double bu = along_x ? s.b.x : s.b.y, bv = along_x ? s.b.y : s.b.x;
      if ((av - v) * (bv - v) > 0.0) continue;
      // Where the segment meets the ray's line (a segment along it: its nearer end).
      double at;
      if (av == bv) {
        at = std::fabs(au - u) < std::fabs(bu - u) ? au : bu;
      } else {
        at = au + (bu - au) * (v - av) / (bv - av);
      }
      if (at >= u) above = std::min(above, at - u);
      if (at <= u) below = std::min(below, u - at);
    }
    reach = std::max({reach, below, above});
  }
  return std::min(half, 1.15 * reach);
}

}  // namespace

geos::GeomPtr room_face_at(const LineRoles& roles, PointF click, double mm_per_unit,
                           const std::set<std::string>& hidden_layers, bool fitted_first_box) {
  if (!geos::available() || roles.segments().empty()) return nullptr;
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  const BBox& ext = roles.extent();
  if (click.x < ext.min_x || click.x > ext.max_x || click.y < ext.min_y || click.y > ext.max_y) return nullptr;
  const double first_half = ROOM_SEARCH_HALF_MM / mm;
  const double reach = std::max({click.x - ext.min_x, ext.max_x - click.x, click.y - ext.min_y, ext.max_y - click.y});
  const double edge = 1.0 / mm;  // a face touching the box may run on beyond it
  const geos::GeomPtr point = geos::make_point(click);
  // A face found wholly inside a box within the first search box is the face
  // that box gives too: the lines the larger box adds lie outside the smaller
  // one and neither split nor bound it. So a box fitted to the room is tried
  // before the first search box, and doubled while it stays below half of it
  // (the face of crowded line work reaches past the walls the rays met); the
  // first search box answers as before when they fail.
  double half = first_half;
  if (fitted_first_box) {
    const double fitted = fitted_half(roles, click, first_half, hidden_layers);
    if (fitted > 4.0 * edge && fitted < 0.85 * first_half) half = std::min(fitted + 4.0 * edge, first_half);
  }
  for (;;) {
    const double x0 = click.x - half, y0 = click.y - half, x1 = click.x + half, y1 = click.y + half;
    const bool fitted = half < first_half;
    const std::vector<std::size_t> idx = roles.query(x0, y0, x1, y1);
    if (idx.size() > ROOM_SEARCH_MAX_SEGMENTS) {
      if (!fitted) return nullptr;
      half = first_half;
      continue;
    }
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
    half = fitted && 2.0 * half > 0.5 * first_half ? first_half : 2.0 * half;
  }
}

}  // namespace korvane
