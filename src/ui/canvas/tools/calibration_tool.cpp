#include "ui/canvas/tools/calibration_tool.h"

#include "core/canvas/canvas_model.h"

#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

namespace korvane {

void CalibrationTool::start(Callback callback, std::optional<RectF> zone_rect) {
  cancel();
  _calib_mode = true;
  _calib_callback = std::move(callback);
  _calib_zone_rect = zone_rect;
  canvas_.take_over(*this);
  canvas_.set_cursor(Qt::CrossCursor);
  canvas_.repaint();
}

void CalibrationTool::clear() {
  _calib_mode = false;
  _calib_p1.reset();
  _calib_p2.reset();
  _calib_callback = nullptr;
  _calib_zone_rect.reset();
  _calib_cursor.reset();
  canvas_.model()._active_snap.reset();
  canvas_.hand_back(*this);
}

void CalibrationTool::cancel() {
  clear();
  canvas_.set_cursor(Qt::ArrowCursor);
  canvas_.repaint();
}

bool CalibrationTool::press(const ToolMouse& event) {
  if (!_calib_mode) return false;
  if (event.button == Qt::RightButton) {
    cancel();
    return true;
  }
  if (event.button != Qt::LeftButton) return false;
  PointF point = canvas_.to_dxf(event.pos);
  if (const auto& snap = canvas_.model()._active_snap) {
    point = {snap->x, snap->y};
  } else if (const auto strong = canvas_.strong_snap(event.pos)) {
    point = *strong;
  }
  if (!_calib_p1) {
    _calib_p1 = point;
    canvas_.repaint();
    return true;
  }
  _calib_p2 = point;
  canvas_.repaint();
  if (_calib_callback) {
    // The tool has ended before the callback runs: whatever the callback
    // starts (another calibration, a box) finds the canvas free.
    const PointF p1 = *_calib_p1;
    const Callback callback = _calib_callback;
    clear();
    callback(p1, point);
  }
  return true;
}

bool CalibrationTool::move(const ToolMouse& event) {
  if (!_calib_mode || canvas_.model()._panning) return false;
  _calib_cursor = PointF{event.pos.x(), event.pos.y()};
  // Calibration snaps whatever the snap switch says.
  try {
    const auto s = canvas_.snap_at(event.pos);
    canvas_.model()._active_snap = s ? std::make_shared<SnapPoint>(*s) : nullptr;
  } catch (const std::exception&) {
    canvas_.model()._active_snap.reset();
  }
  canvas_.schedule_repaint(16);
  return true;
}

bool CalibrationTool::release(const ToolMouse& event) {
  // The releases of the tool's own presses are dropped, and while it is on
  // no other release acts (the middle-button pan ends before this).
  (void)event;
  return true;
}

bool CalibrationTool::key(QKeyEvent& event) {
  if (!_calib_mode || event.key() != Qt::Key_Escape || event.isAutoRepeat()) return false;
  cancel();
  return true;
}

void CalibrationTool::paint_overlay(QPainter& painter) {
  if (!_calib_mode || !_calib_p1) return;
  try {
    painter.save();
    const QPointF c = canvas_.to_screen(*_calib_p1);
    QPen pen(QColor(255, 100, 255));
    pen.setWidthF(3.0);
    painter.setPen(pen);
    painter.setBrush(QColor(255, 100, 255, 100));
    painter.drawEllipse(c, 8.0, 8.0);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 200, 255));
    painter.drawText(QPointF(c.x() + 12, c.y() - 8), QStringLiteral("📏 P1"));
    if (_calib_cursor) {
      QPen dash(QColor(255, 100, 255));
      dash.setWidthF(1.0);
      dash.setStyle(Qt::DashLine);
      painter.setPen(dash);
      painter.drawLine(c, QPointF(_calib_cursor->x, _calib_cursor->y));
    }
    painter.restore();
  } catch (const std::exception&) {
    painter.restore();  // the marker skips itself; the rest of the paint stands
  }
}

}  // namespace korvane
