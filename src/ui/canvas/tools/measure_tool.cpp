// The measure mode's presses, moves and releases: the click-or-drag
// decision, the hand-over to the mode's click tools, and the busy guard that
// times the handling of a release.
#include "ui/canvas/tools/measure_tool.h"

#include "core/canvas/canvas_model.h"
#include "ui/app/uncaught_error.h"
#include "ui/canvas/tools/box_trim_tool.h"
#include "ui/canvas/tools/corner_repair_tool.h"
#include "ui/canvas/tools/distance_tool.h"
#include "ui/canvas/tools/rect_tool.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace korvane {

namespace {

// Presses farther than this (Manhattan, pixels) from the left press make a drag.
constexpr double kDragThresholdPx = 4.0;
// Measure-mode handling longer than this arms the busy guard.
constexpr double kBusyGuardSec = 0.3;

PointF pt(const QPointF& p) { return {p.x(), p.y()}; }

}  // namespace

double MeasureTool::monotonic_now() const {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

void MeasureTool::cancel() {
  _drag_start.reset();
  _drag_rect.reset();
  _drag_moved = false;
  _trim_box_drag = false;
}

QRect MeasureTool::drag_rect_area() const {
  if (!_drag_rect) return {};
  const RectF& r = *_drag_rect;
  return QRectF(r.x, r.y, r.width, r.height).toAlignedRect().adjusted(-3, -3, 3, 3);
}

bool MeasureTool::press(const ToolMouse& event) {
  const PointF p = pt(event.pos);
  if (event.button == Qt::LeftButton) {
    _drag_start = p;
    _drag_moved = false;
    return true;
  }
  if (event.button != Qt::RightButton) return true;
  const CanvasModel& m = canvas_.model();
  if (!m._dist_groups.empty()) {
    if (const auto hit = m._dist_hit_test(p)) {
      tools_.distance.context_from_any_mode(*hit, event.global);
      return true;
    }
  }
  if (tools_.rect.press(event)) return true;
  show_context_menu(event.pos, event.global);
  return true;
}

bool MeasureTool::move(const ToolMouse& event) {
  const PointF p = pt(event.pos);
  if (_drag_start && (event.buttons & Qt::LeftButton)) {
    const double manhattan = std::abs(p.x - _drag_start->x) + std::abs(p.y - _drag_start->y);
    if (manhattan > kDragThresholdPx) {
      _drag_moved = true;
      const QRect before = drag_rect_area();
      _drag_rect = rect_between(*_drag_start, p);
      _trim_box_drag = (event.modifiers & Qt::AltModifier) != 0;
      canvas_.update_overlay(before, drag_rect_area());
    }
  }
  return true;
}

bool MeasureTool::release(const ToolMouse& event) {
  if (event.button != Qt::LeftButton) return false;
  const QPointF qpos = event.pos;
  const Qt::KeyboardModifiers mods = event.modifiers;
  const auto ts = event.timestamp;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const double t0 = monotonic_now();
  // Runs also when the handler fails, so the guard is set either way.
  auto finish = [&] {
    QApplication::restoreOverrideCursor();
    const double took = monotonic_now() - t0;
    if (took > kBusyGuardSec && ts != 0) {
      // Only grows: a later timestamp always passes a stale cutoff.
      double& cutoff = canvas_.model()._input_cutoff_ts;
      cutoff = std::max(cutoff, static_cast<double>(ts) + std::floor(took * 1000.0));
    }
    cancel();
    canvas_.repaint();
  };
  try {
    if (_drag_moved && _drag_rect) {
      if (mods & Qt::AltModifier) corner_trim_box(*_drag_rect);
      else apply_range_selection(*_drag_rect, mods & Qt::ControlModifier, mods & Qt::ShiftModifier);
    } else {
      apply_click_toggle(qpos, mods & Qt::ControlModifier, mods & Qt::AltModifier);
    }
  } catch (...) {
    finish();
    report_current_exception();
    return true;
  }
  finish();
  return true;
}

void MeasureTool::corner_trim_box(const RectF& screen_rect) { tools_.box_trim.trim(screen_rect); }

bool MeasureTool::key(QKeyEvent& event) {
  if (event.key() != Qt::Key_Escape || event.isAutoRepeat()) return false;
  // The measure click's tools first drop what they hold.
  if (tools_.rect.key(event) || tools_.corner_repair.key(event)) return true;
  CanvasModel& m = canvas_.model();
  if (!m._similar_highlights.empty()) {
    clear_similar_highlights();
  } else {
    m.measure_undo();
  }
  canvas_.repaint();
  return true;
}

}  // namespace korvane
