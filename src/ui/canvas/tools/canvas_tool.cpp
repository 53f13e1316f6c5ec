#include "ui/canvas/tools/canvas_tool.h"

#include "ui/canvas/drawing_view.h"

namespace korvane {

CanvasModel& ToolCanvas::model() { return view_; }

const CanvasModel& ToolCanvas::model() const { return view_; }

PointF ToolCanvas::to_dxf(QPointF pos) const { return view_._to_dxf(pos.x(), pos.y()); }

QPointF ToolCanvas::to_screen(PointF p) const {
  const PointF s = view_._to_screen(p.x, p.y);
  return {s.x, s.y};
}

std::optional<SnapPoint> ToolCanvas::snap_at(QPointF pos) const { return view_._snap_at(PointF{pos.x(), pos.y()}); }

std::optional<PointF> ToolCanvas::strong_snap(QPointF pos) const { return view_._distance_snap_strong(pos); }

QSize ToolCanvas::size() const { return view_.size(); }

void ToolCanvas::repaint() { view_.update(); }

void ToolCanvas::schedule_repaint(int delay_ms) { view_._schedule_update(delay_ms); }

void ToolCanvas::set_cursor(Qt::CursorShape shape) { view_.setCursor(shape); }

void ToolCanvas::status(const QString& text, int timeout_ms) { view_._status(text, timeout_ms); }

void ToolCanvas::selection_changed() { view_._emit_selection_changed(); }

void ToolCanvas::take_over(CanvasTool& tool) { view_.set_overlay_tool(&tool); }

void ToolCanvas::hand_back(CanvasTool& tool) { view_.drop_overlay_tool(&tool); }

}  // namespace korvane
