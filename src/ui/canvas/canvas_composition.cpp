// The canvas's side of whole-drawing composition that needs the program:
// the engine switch and the log.
#include "io/geometry/geometry_engine.h"
#include "ui/canvas/drawing_view.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCanvasCompose, "Korvane")

namespace korvane {

std::string DrawingView::_geometry_engine_name() const { return geometry_engine(); }

void DrawingView::_log_info(const std::string& text) const { qCInfo(lcCanvasCompose, "%s", text.c_str()); }

void DrawingView::_log_warning(const std::string& text) const { qCWarning(lcCanvasCompose, "%s", text.c_str()); }

}  // namespace korvane
