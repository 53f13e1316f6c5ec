#include "core/figures/edit_diff.h"

#include "core/canvas/canvas_model.h"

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

}  // namespace korvane::edit_diff
