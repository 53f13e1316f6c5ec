// The canvas's side of whole-drawing composition that needs the program:
// the engine switch, the log, and the edit panel's endpoint snapping.
#include "core/picking/endpoint_snapping.h"
#include "io/geometry/geometry_engine.h"
#include "ui/canvas/drawing_view.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCanvasCompose, "Korvane")

namespace korvane {

std::string DrawingView::_geometry_engine_name() const { return geometry_engine(); }

void DrawingView::_log_info(const std::string& text) const { qCInfo(lcCanvasCompose, "%s", text.c_str()); }

void DrawingView::_log_warning(const std::string& text) const { qCWarning(lcCanvasCompose, "%s", text.c_str()); }

int DrawingView::auto_snap_endpoints(double tolerance) {
  _edit_save_snapshot();
  const int moved = snap_line_endpoints(entities, tolerance);
  for (const EntityPtr& e : entities) {
    if (e && e->entity_type == "LINE" && !e->_bbox) ensure_bbox(*e);
  }
  _rebuild_composed();
  // A deferred rebuild leaves the grid alone; the moved lines need new cells.
  if (moved > 0 && _composed_deferred && _spatial_grid) _spatial_grid->build(entities);
  _emit_entities_edited();
  update();
  return moved;
}

}  // namespace korvane
