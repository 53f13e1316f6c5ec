// Routing of mouse, wheel and key events: the print frame tool, the
// scale-zone drawing, the detection range and the tool over the mode
// (two-point calibration) come first, then the middle-button pan and the
// active mode's tool. The release of a press a tool took goes to that tool.
// A tool taking over, or a new drawing, ends what the other tools had under
// way. Panning, zooming about the cursor, the cutoff of presses queued while
// the canvas was busy and the Esc ladder are handled here; the tools' and
// modes' own work is in their files.
#include "core/figures/manual_shape.h"
#include "io/platform/recovery_save.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/key_map.h"
#include "ui/app/uncaught_error.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvane {

namespace {

constexpr double kZoomStep = 1.15;

PointF pt(const QPointF& p) { return {p.x(), p.y()}; }

ToolMouse tool_mouse(const QMouseEvent& event) {
  return {event.position(), event.button(), event.buttons(), event.modifiers(), event.globalPosition().toPoint(),
          event.timestamp()};
}

}  // namespace

void DrawingView::_emit_selection_changed() {
  const EntityList selected = kept_figures().selected();
  emit selectionChanged(selected);
}

void DrawingView::_emit_measure_groups_restored() { emit measureGroupsRestored(); }

void DrawingView::_emit_entities_edited() { emit entitiesEdited(); }

void DrawingView::_emit_manual_shapes_changed() { emit manualShapesChanged(_manual_shapes); }

void DrawingView::_emit_manual_groups_restored() { emit manualGroupsRestored(); }

void DrawingView::_record_manual_reject(const ManualShape& shape) { _tools.manual.record_feedback(shape, "reject"); }

void DrawingView::_emit_distance_changed() { emit distanceChanged(_dist_groups); }

void DrawingView::_auto_recovery_save() {
  const QString drawing = _main_window_ref ? _main_window_ref->canvas_drawing_path() : QString();
  save_recovery_file(*this, drawing.toStdString());
}

void DrawingView::_status(const QString& text, int timeout_ms) {
  if (!_main_window_ref) return;
  try {
    _main_window_ref->canvas_status_message(text, timeout_ms);
  } catch (const std::exception&) {
    // a status text that cannot be shown is skipped
  }
}

void DrawingView::replace_measure_tool(std::unique_ptr<MeasureTool> tool) {
  if (tool) _tools.measure = std::move(tool);
}

CanvasTool* DrawingView::mode_tool(AppMode mode) {
  switch (mode) {
    case AppMode::MANUAL: return &_tools.manual;
    case AppMode::DISTANCE: return &_tools.distance;
    case AppMode::EDIT: return &_tools.edit;
    case AppMode::TEXT: return &_tools.text;
    case AppMode::MEASURE: return _tools.measure.get();
  }
  return nullptr;
}

void DrawingView::set_mode(AppMode mode) {
  if (mode != app_mode) {
    if (CanvasTool* old = mode_tool(app_mode)) old->deactivate();
  }
  app_mode = mode;
  if (CanvasTool* next = mode_tool(mode)) next->activate();
}

void DrawingView::set_overlay_tool(CanvasTool* tool) {
  CanvasTool* old = std::exchange(_overlay_tool, tool);
  if (old == tool) return;
  if (old) old->deactivate();
  if (tool) {
    // A tool taking over ends what the other tools had under way: nothing
    // half done waits under it for after it.
    for (CanvasTool* other : _tools.all_tools()) {
      if (other != tool && other != old) other->cancel();
    }
    tool->activate();
  }
}

void DrawingView::_drawing_replaced() {
  // The tool over the mode ends by leaving its place: a calibration is on
  // only there, and the others are told.
  set_overlay_tool(nullptr);
  for (CanvasTool* tool : _tools.all_tools()) {
    if (tool != &_tools.calibration) tool->new_drawing();
  }
}

void DrawingView::drop_overlay_tool(const CanvasTool* tool) {
  if (_overlay_tool == tool) _overlay_tool = nullptr;
}

void DrawingView::set_line_constraint_by_key(const std::string& which) {
  if (which != "H" && which != "V") return;
  _line_constraint = _line_constraint == which ? "auto" : which;
  const QString label = _line_constraint == "H"   ? QStringLiteral("━ 水平固定")
                        : _line_constraint == "V" ? QStringLiteral("┃ 垂直固定")
                                                  : QStringLiteral("🧲 自動");
  _status(QStringLiteral("線分制約: ") + label, 3000);
  emit lineConstraintChanged(QString::fromStdString(_line_constraint));
  update();
}

// ---- press ----------------------------------------------------------------

void DrawingView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  try {
    mouse_press(event);
  } catch (...) {
    // A failing tool must not take the event loop down.
    report_current_exception();
  }
}

void DrawingView::mouse_press(QMouseEvent* event) {
  const PointF p = pt(event->position());
  const Qt::MouseButton button = event->button();

  // A release waited for since an earlier press belongs to that press only.
  // When the press opened a modal box its release went to the box, and this
  // new press's own release must reach the canvas.
  _pressed_tool = nullptr;
  _freeze_swallow_release = false;

  // Presses the window system queued while the canvas was busy act never.
  const auto ts = event->timestamp();
  if (ts != 0 && static_cast<double>(ts) < _input_cutoff_ts) {
    _freeze_swallow_release = true;
    return;
  }
  const PointF d = _to_dxf(p.x, p.y);

  if (_tools.print_frame.press(tool_mouse(*event))) return;
  if (_tools.zone_drawing.press(tool_mouse(*event))) {
    _pressed_tool = &_tools.zone_drawing;
    return;
  }
  if (_room_region_mode && button == Qt::LeftButton) {
    _room_region_start = d;
    _room_region_rect.reset();
    return;
  }
  if (CanvasTool* over = _overlay_tool) {
    // Set before the tool runs: a press that fails half way still owns its release.
    _pressed_tool = over;
    if (over->press(tool_mouse(*event))) return;
    _pressed_tool = nullptr;
  }
  if (button == Qt::MiddleButton) {
    _panning = true;
    _pan_start = p;
    _pan_offset = _offset;
    setCursor(Qt::ClosedHandCursor);
    return;
  }
  switch (app_mode) {
    case AppMode::MANUAL:
      _tools.manual.press(tool_mouse(*event));
      return;
    case AppMode::TEXT:
      _tools.text.press(tool_mouse(*event));
      return;
    case AppMode::DISTANCE:
      _tools.distance.press(tool_mouse(*event));
      return;
    case AppMode::EDIT:
      _tools.edit.press(tool_mouse(*event));
      return;
    case AppMode::MEASURE:
      _tools.measure->press(tool_mouse(*event));
      return;
  }
}

// ---- move -----------------------------------------------------------------

void DrawingView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  try {
    mouse_move(event);
  } catch (...) {
    // A failing tool must not take the event loop down.
    report_current_exception();
  }
}

void DrawingView::mouse_move(QMouseEvent* event) {
  const PointF p = pt(event->position());
  const Qt::MouseButtons buttons = event->buttons();
  const bool no_buttons = buttons == Qt::NoButton;

  if (_overlay_tool && _overlay_tool->move(tool_mouse(*event))) return;
  if (_snap_enabled && no_buttons &&
      (app_mode == AppMode::MEASURE || (app_mode == AppMode::DISTANCE && !_dist_edge_pick))) {
    const QRect before = snap_mark_rect();
    if (_update_hover_snap(p)) _update_overlay(before, snap_mark_rect());
  }
  if (app_mode == AppMode::MEASURE) _tools.rect.move(tool_mouse(*event));
  if (_tools.print_frame.move(tool_mouse(*event))) return;

  if (_panning) {
    _offset = {_pan_offset.x + (p.x - _pan_start->x), _pan_offset.y + (p.y - _pan_start->y)};
    _begin_interaction();
    _schedule_update(16);
    return;
  }
  if (_tools.zone_drawing.move(tool_mouse(*event))) return;
  if (_room_region_mode && _room_region_start) {
    // Only the range's frame and title change: the cached drawing layer is
    // shown under them.
    const QRect before = room_region_area();
    _room_region_rect = rect_between(*_room_region_start, _to_dxf(p.x, p.y));
    _update_overlay(before, room_region_area());
    return;
  }
  switch (app_mode) {
    case AppMode::MANUAL:
      _tools.manual.move(tool_mouse(*event));
      return;
    case AppMode::TEXT:
      _tools.text.move(tool_mouse(*event));
      return;
    case AppMode::DISTANCE:
      _tools.distance.move(tool_mouse(*event));
      return;
    case AppMode::EDIT:
      _tools.edit.move(tool_mouse(*event));
      return;
    case AppMode::MEASURE:
      _tools.measure->move(tool_mouse(*event));
      return;
  }
}

// ---- release --------------------------------------------------------------

void DrawingView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  try {
    mouse_release(event);
  } catch (...) {
    // A failing tool must not take the event loop down.
    report_current_exception();
  }
}

void DrawingView::mouse_release(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();

  if (_freeze_swallow_release) {
    _freeze_swallow_release = false;
    return;
  }
  // The release of a press a tool took is that tool's alone, also when the
  // tool ended in the meantime.
  if (CanvasTool* owner = std::exchange(_pressed_tool, nullptr)) {
    owner->release(tool_mouse(*event));
    return;
  }
  if (button == Qt::MiddleButton) {
    _panning = false;
    setCursor(Qt::CrossCursor);
    // The view rests once the button is up: its final frame comes now
    // instead of after the settle time. A wheel step during the pan leaves
    // the settling to the timer.
    if (_interacting && !_wheel_zooming) {
      if (_settle_timer) _settle_timer->stop();
      if (_update_timer) _update_timer->stop();
      _interacting = false;
      _pan_release_pending = true;
      update();
    }
    return;
  }
  if (_overlay_tool && _overlay_tool->release(tool_mouse(*event))) return;
  if (_tools.print_frame.release(tool_mouse(*event))) return;
  if (_tools.zone_drawing.release(tool_mouse(*event))) return;
  if (_room_region_mode && button == Qt::LeftButton) {
    const bool result = _room_region_start && _room_region_rect && _room_region_rect->width * _scale > 20 &&
                        _room_region_rect->height * _scale > 20;
    if (!result) _room_region_rect.reset();
    _room_region_mode = false;
    _room_region_start.reset();
    setCursor(Qt::ArrowCursor);
    emit roomRegionChanged(result);
    update();
    return;
  }
  if (button != Qt::LeftButton) return;
  switch (app_mode) {
    case AppMode::TEXT:
      _tools.text.release(tool_mouse(*event));
      return;
    case AppMode::DISTANCE:
      _tools.distance.release(tool_mouse(*event));
      return;
    case AppMode::MANUAL:
      return;
    case AppMode::EDIT:
      _tools.edit.release(tool_mouse(*event));
      return;
    case AppMode::MEASURE:
      _tools.measure->release(tool_mouse(*event));
      return;
  }
}

void DrawingView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (app_mode == AppMode::TEXT && _tools.text.double_click(tool_mouse(*event))) {
    event->accept();
    return;
  }
  // Default handling: the double click counts as one more press.
  mousePressEvent(event);
}

// ---- wheel ----------------------------------------------------------------

void DrawingView::wheelEvent(QWheelEvent* event) {
  event->accept();
  try {
    wheel_zoom(event);
  } catch (...) {
    // A failing tool must not take the event loop down.
    report_current_exception();
  }
}

void DrawingView::wheel_zoom(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely horizontal movement has no zoom direction.
  if (delta == 0) return;
  double f = delta > 0 ? kZoomStep : 1.0 / kZoomStep;
  const double target = std::clamp(_scale * f, MIN_VIEW_SCALE, MAX_VIEW_SCALE);
  if (!(target > 0.0) || target == _scale) return;
  f = target / _scale;
  const PointF p = pt(event->position());
  _offset = {p.x - (p.x - _offset.x) * f, p.y - (p.y - _offset.y) * f};
  _scale = target;
  _wheel_zooming = true;
  _begin_interaction();
  _schedule_update(16);
}

void DrawingView::zoom_to_bbox(double x0, double y0, double x1, double y1, double margin) {
  double w = width(), h = height();
  if (w <= 0 || h <= 0) {
    w = 800;
    h = 600;
  }
  double dw = std::abs(x1 - x0), dh = std::abs(y1 - y0);
  double floor = 1.0;
  if (const auto ext = drawing_extent()) {
    floor = std::max(1e-6, 0.01 * std::max(ext->max_x - ext->min_x, ext->max_y - ext->min_y));
  }
  dw = std::max(dw, floor);
  dh = std::max(dh, floor);
  const double k = 1.0 + 2.0 * std::max(0.0, margin);
  const double scale = std::min(w / (dw * k), h / (dh * k));
  if (!std::isfinite(scale) || scale <= 0) return;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  _scale = scale;
  _offset = {w / 2 - cx * scale, h / 2 + cy * scale};
  update();
}

// ---- keys -----------------------------------------------------------------

bool DrawingView::event(QEvent* event) {
  // Tab is the default key of "select similar": take it before the widget
  // toolkit moves the focus, when the key map binds it.
  if (event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    if (ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) {
      if (shortcuts::action_for(_keymap.empty() ? shortcuts::default_keymap() : _keymap, ke->key(),
                                ke->modifiers())) {
        keyPressEvent(ke);
        return true;
      }
    }
  }
  return QWidget::event(event);
}

void DrawingView::keyPressEvent(QKeyEvent* event) {
  event->accept();
  try {
    handle_key(event);
  } catch (...) {
    report_current_exception();
  }
}

bool DrawingView::handle_key(QKeyEvent* event) {
  const auto action = shortcuts::action_for(_keymap.empty() ? shortcuts::default_keymap() : _keymap, event->key(),
                                            event->modifiers());
  const std::string a = action.value_or("");
  const AppMode mode = app_mode;
  const bool measure_or_manual = mode == AppMode::MEASURE || mode == AppMode::MANUAL;

  if (_overlay_tool && _overlay_tool->key(*event)) return true;

  if (mode == AppMode::MEASURE && a == "select_similar" && !_similar_highlights.empty()) {
    _tools.measure->select_similar_highlights();
    return true;
  }
  if (a == "undo" || a == "redo") {
    const bool undo = a == "undo";
    switch (mode) {
      case AppMode::TEXT: undo ? _tools.text.undo() : _tools.text.redo(); break;
      case AppMode::MEASURE: undo ? (void)measure_undo() : (void)measure_redo(); break;
      case AppMode::DISTANCE: undo ? dist_undo() : dist_redo(); break;
      case AppMode::MANUAL: undo ? manual_undo() : manual_redo(); break;
      case AppMode::EDIT: undo ? _edit_history.undo() : _edit_history.redo(); break;
    }
    return true;
  }
  if (mode == AppMode::EDIT && a == "copy") {
    _tools.edit.copy();
    return true;
  }
  if (mode == AppMode::EDIT && a == "paste") {
    _tools.edit.paste();
    return true;
  }
  if (measure_or_manual && a == "copy") {
    const int n = copy_measurements();
    _status(n > 0 ? QStringLiteral("📋 %1 個の図形の形をコピーしました（貼り付けると手動計測の図形になります）").arg(n)
                  : QStringLiteral("📋 コピーする図形がありません（計測＝選んだ図形／手動計測＝集計で光らせた図形か最後の図形）"),
            5000);
    return true;
  }
  if (measure_or_manual && a == "paste") {
    if (mode == AppMode::MEASURE && !_measure_clipboard.empty()) {
      if (!_main_window_ref || !_main_window_ref->canvas_enter_manual_mode_for(QStringLiteral("貼り付け"))) return true;
    }
    _tools.manual.paste_at_cursor();
    return true;
  }
  if (mode == AppMode::EDIT && (a == "constraint_h" || a == "constraint_v")) {
    set_line_constraint_by_key(a == "constraint_h" ? "H" : "V");
    return true;
  }
  if (mode == AppMode::DISTANCE && (a == "delete" || event->key() == Qt::Key_Backspace) && !_dist_selected.empty()) {
    dist_delete_selected();
    return true;
  }
  if (mode == AppMode::MANUAL && a == "delete" && _manual_highlight) {
    const auto it = std::find(_manual_shapes.begin(), _manual_shapes.end(), _manual_highlight);
    if (it != _manual_shapes.end()) manual_delete_shape(_manual_highlight);
    return true;
  }
  if (mode == AppMode::EDIT && a == "delete") {
    if (_edit_selected.empty()) return true;
    _edit_history.save_snapshot();
    for (const EntityPtr& e : _edit_selected) {
      if (e) e->deleted = true;
    }
    _edit_selected.clear();
    _rebuild_composed();
    emit entitiesEdited();
    update();
    return true;
  }
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
    if (mode == AppMode::MEASURE) {
      _tools.measure->key(*event);
      return true;
    }
    esc_ladder();
    return true;
  }
  return false;
}

void DrawingView::esc_ladder() {
  switch (app_mode) {
    case AppMode::EDIT:
      _tools.edit.escape();
      return;
    case AppMode::MEASURE:
      // The measure tool's own (MeasureTool::key).
      return;
    case AppMode::MANUAL:
      _tools.manual.escape();
      return;
    case AppMode::DISTANCE:
      _tools.distance.escape();
      return;
    case AppMode::TEXT:
      _tools.text.escape();
      return;
  }
  update();
}

}  // namespace korvane
