#include "core/figures/edit_diff.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"

#include <cmath>

namespace korvane::edit_diff {

EditDiff collect(const CanvasModel& canvas) {
  EditDiff diff;
  const long long max_id = canvas._dxf_max_entity_id;
  const PointsById& original = canvas._original_points.empty() ? canvas._original_line_points : canvas._original_points;
  for (const EntityPtr& e : canvas.entities) {
    if (!e || e->is_composed || e->is_measured_region) continue;
    if (e->entity_id > max_id) {
      diff.added.push_back(e);
      continue;
    }
    const auto it = original.find(e->entity_id);
    const bool moved = it != original.end() && it->second != e->points;
    if (e->deleted) {
      if (canvas._original_deleted_ids.contains(e->entity_id)) continue;
      diff.deleted.push_back(e);
      if (moved) diff.deleted_moved.push_back(e);
    } else if (moved) {
      diff.modified.push_back(e);
    }
  }
  return diff;
}

PointsById original_points_of(const CanvasModel& canvas) {
  return canvas._original_points.empty() ? canvas._original_line_points : canvas._original_points;
}

void remember_area0(DrawingEntity& e) {
  if (e._area0) return;
  e._area0 = e.area;
  e._area0_pts = e.points;
  e._formula0 = e.formula;
}

void refresh_area(DrawingEntity& e) {
  if (!e._area0) return;
  if (e._area0_pts && *e._area0_pts == e.points) {
    e.area = *e._area0;
    e.formula = e._formula0;
    return;
  }
  if (e.points.size() >= 3 && e.area > 0.0) e.area = std::abs(_precision_shoelace(e.points));
}

}  // namespace korvane::edit_diff
