// The canvas's side of painting: the paint event handed to the drawing
// layer's painter, overlay-only repaints, and the widget rectangles of the
// marks such repaints cover.
#include "ui/canvas/drawing_view.h"

#include <QPaintEvent>

#include <cmath>

namespace korvane {

void DrawingView::paintEvent(QPaintEvent* event) {
  try {
    _layer_painter.paint_screen(event->region());
  } catch (const std::exception& e) {
    // A failed paint leaves this frame incomplete; the next one tries again.
    qWarning("canvas paint failed: %s", e.what());
  }
}

void DrawingView::_update_overlay(const QRect& before, const QRect& after) {
  const QRect r = (before.normalized() | after.normalized()).intersected(rect());
  if (r.isEmpty()) return;
  _layer_painter.add_overlay_dirty(r);
  update(r);
}

QRect DrawingView::snap_mark_rect() const {
  if (!_active_snap) return {};
  const PointF sp = _to_screen(_active_snap->x, _active_snap->y);
  if (!std::isfinite(sp.x) || !std::isfinite(sp.y) || std::abs(sp.x) > 1e6 || std::abs(sp.y) > 1e6) return rect();
  const int x = static_cast<int>(sp.x), y = static_cast<int>(sp.y);
  // The marker reaches 9 px around the point with a 2 px pen; the label
  // starts 12 px right of it on the line 12 px above.
  return QRect(QPoint(x - 12, y - 32), QPoint(x + 200, y + 12));
}

}  // namespace korvane
