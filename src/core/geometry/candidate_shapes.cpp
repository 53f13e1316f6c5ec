/*
 * Selects usable drawing lines, takes boxes of point lists and closed traced shapes, and turns a
 * box into a composed figure. The functions keep no state, and a missing box is reported as an
 * empty optional, which callers must check before building a candidate.
 */
#include "core/geometry/candidate_shapes.h"

#include "core/figures/area_math.h"
#include "core/conversion/curve_functions.h"
#include "core/figures/manual_shape.h"

namespace korvane {

bool is_plain_drawing_line(const DrawingEntity& e) {
  return e.entity_type == "LINE" && !e.deleted && !e.is_composed && !e.is_user_added &&
         !e.is_noise && !_is_noncontinuous_linetype(e.linetype) && e.points.size() >= 2;
}

std::optional<BBox> _bbox_of(const PointList& points) {
  if (points.size() < 2) return std::nullopt;
  return bbox_of(points);
}

std::optional<BBox> _shape_bbox(const ManualShape& ms) {
  if (!ms.closed || ms.vertices.size() < 3) return std::nullopt;
  return _bbox_of(ms.vertices);
}

EntityPtr make_box_candidate(const BBox& box, long long id, const std::string& purpose) {
  auto e = std::make_shared<DrawingEntity>("COMPOSED", id);
  e->points = {{box.min_x, box.min_y},
               {box.max_x, box.min_y},
               {box.max_x, box.max_y},
               {box.min_x, box.max_y},
               {box.min_x, box.min_y}};
  // Nothing here reorders the limits, so each minimum must not exceed its maximum. A box from (0,
  // 0) to (10, 5) gives area 50 and centre (5, 2.5).
  e->area = (box.max_x - box.min_x) * (box.max_y - box.min_y);
  e->centroid = {(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
  e->is_composed = true;
  e->is_pattern_expanded = true;
  e->extra_mut().pattern_purpose = purpose;
  e->is_loose_closure = true;
  e->extra_mut().loose_purpose = purpose;
  return e;
}

}  // namespace korvane
