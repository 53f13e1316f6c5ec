#include "core/picking/plan_rooms.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/picking/click_faces.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/local_composition.h"
#include "core/picking/room_at_click.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace korvane {

namespace {

double distance_to_outline(PointF p, const PointList& outline) {
  double d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const PointF a = outline[i], b = outline[(i + 1) % outline.size()];
    d = std::min(d, CanvasModel::_point_to_segment_dist(p.x, p.y, a.x, a.y, b.x, b.y));
  }
  return d;
}

}  // namespace

std::vector<PointList> plan_room_outlines(const LineRoles& roles, double mm_per_unit,
                                          const std::set<std::string>& hidden_layers) {
  std::vector<PointList> out;
  if (!geos::available() || roles.segments().empty()) return out;
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  std::vector<std::pair<PointF, PointF>> pieces;
  pieces.reserve(roles.segments().size());
  for (const RoleSegment& s : roles.segments()) {
    if (!hidden_layers.empty() && hidden_layers.count(s.layer.str())) continue;
    pieces.emplace_back(s.a, s.b);
  }
  const double min_area = PLAN_ROOM_MIN_AREA_MM2 / (mm * mm);
  const double min_width = PLAN_ROOM_MIN_WIDTH_MM / mm;
  for (const geos::GeomPtr& face : faces_of_pairs(pieces)) {
    const geos::GeomPtr outline = room_outline_of_face(*face);
    if (!outline) continue;
    const PointList ring = geos::exterior_points(*outline, true);
    const double area = geos::area(*outline);
    double perimeter = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % ring.size()];
      perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    if (area < min_area || !(perimeter > 0.0) || 2.0 * area / perimeter <= min_width) continue;
    out.push_back(ring);
  }
  std::sort(out.begin(), out.end(), [](const PointList& a, const PointList& b) {
    const BBox ba = bbox_of(a), bb = bbox_of(b);
    return std::pair{ba.min_y, ba.min_x} < std::pair{bb.min_y, bb.min_x};
  });
  return out;
}

std::vector<long long> outline_sources(const PointList& outline, const EntityList& entities, const LineRoles& roles,
                                       double tol) {
  std::vector<long long> out;
  if (outline.size() < 3) return out;
  BBox b = bbox_of(outline);
  for (const EntityPtr& e : entities) {
    if (!e || e->is_composed || e->deleted || e->points.size() < 2) continue;
    const PointF p = e->points.front(), q = e->points.back();
    if (std::max(p.x, q.x) < b.min_x - tol || std::min(p.x, q.x) > b.max_x + tol ||
        std::max(p.y, q.y) < b.min_y - tol || std::min(p.y, q.y) > b.max_y + tol)
      continue;
    if (roles.role_of(e->entity_id) != LineRole::bounding) continue;
    const PointF mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
    if (distance_to_outline(mid, outline) <= tol) out.push_back(e->entity_id);
  }
  return out;
}

std::optional<EntityList> canvas_plan_rooms(CanvasModel& canvas, const std::string& drawing_type) {
  const std::string& purpose = canvas._measure_purpose;
  if (!(purpose.empty() || purpose == "unspecified") || !(drawing_type == "plan" || drawing_type == "unknown"))
    return std::nullopt;
  if (!geos::available()) return std::nullopt;
  const std::optional<BBox> ext = canvas.drawing_extent();
  if (!ext) return std::nullopt;
  const PointF mid{(ext->min_x + ext->max_x) / 2.0, (ext->min_y + ext->max_y) / 2.0};
  const std::shared_ptr<const LineRoles> roles = canvas_line_roles(canvas, mid);
  if (!roles || !roles->has_walls() || roles->segments().size() > PLAN_ROOMS_MAX_SEGMENTS) return std::nullopt;
  const double mm = canvas_roles_mm_per_unit(canvas, mid);
  const double tol = 2.0 / (std::isfinite(mm) && mm > 0.0 ? mm : 1.0);
  EntityList out;
  long long next_id = 0;
  for (const PointList& ring : plan_room_outlines(*roles, mm, canvas._hidden_layers)) {
    EntityPtr e = _make_composed_polygon(canvas, ring, outline_sources(ring, canvas.entities, *roles, tol));
    if (!(e->area > 0.0)) continue;
    // Numbered on from the first: the list does not hold them yet.
    if (next_id == 0) next_id = e->entity_id;
    e->entity_id = next_id++;
    e->is_user_added = false;  // the next rebuild makes them again
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace korvane
