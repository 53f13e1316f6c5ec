#include "core/geometry/candidate_shapes.h"

#include "core/curve_functions.h"
#include "core/manual_shape.h"

#include <algorithm>

namespace korvane {

bool is_plain_drawing_line(const DrawingEntity& e) {
  return e.entity_type == "LINE" && !e.deleted && !e.is_composed && !e.is_user_added &&
         !e.is_noise && !_is_noncontinuous_linetype(e.linetype) && e.points.size() >= 2;
}

std::optional<BBox> _bbox_of(const PointList& points) {
  if (points.size() < 2) return std::nullopt;
  BBox b{points.front().x, points.front().y, points.front().x, points.front().y};
  for (const PointF& p : points) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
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
  e->area = (box.max_x - box.min_x) * (box.max_y - box.min_y);
  e->centroid = {(box.min_x + box.max_x) / 2.0, (box.min_y + box.max_y) / 2.0};
  e->is_composed = true;
  e->is_pattern_expanded = true;
  e->pattern_purpose = purpose;
  e->is_loose_closure = true;
  e->loose_purpose = purpose;
  return e;
}

}  // namespace korvane
