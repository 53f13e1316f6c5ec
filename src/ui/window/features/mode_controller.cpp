/*
 * Moves the window between its modes and keeps canvas, side panels, toolbar and tables in step. A
 * switch first stops the tools of the other modes, then sets the mode on the canvas, and only then
 * brings panels, toolbar action, cursor and totals into line with it. The canvas's app_mode is the
 * shared state: the output toggle, the event filter and the Escape handling all read it to decide
 * what to show, take or refresh. The event filter also depends on the canvas's region-detection
 * flag, which each switch clears.
 */
#include "ui/window/features/mode_controller.h"

#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace korvane {

namespace {

// Switches a checkable tool button off; a button the build lacks is skipped.
void switch_off(QPushButton* button) {
  // Unchecking emits the button's toggled signal, so slots connected to it run during the switch.
  if (button && button->isCheckable() && button->isChecked()) button->setChecked(false);
}

}  // namespace

// `parts` holds references, so the panels and controllers behind them must outlive this object.
// The mode panels come later through set_panels; until then their pointers are null and are
// skipped.
ModeController::ModeController(WindowServices& window, Parts parts, std::function<void(const QString&)> show_message)
    : _window(window), _parts(parts), _show_message(std::move(show_message)) {}

// Also works when `mode` is already the current one: that mode's own tools are left alone by the
// first steps, while panels, cursor, table and total are set again.
void ModeController::_switch_mode(AppMode mode) {
  DrawingView& v = _window.window_canvas();
  // 1. Leaving a mode ends its tool's interaction (manual mode drops the
  //    polygon being traced after a history snapshot) when the mode is set
  //    below. 2-3. Tools of the other modes.
  try {
    // The canvas tools are cancelled directly as well as through their buttons, so they end even
    // when a button is missing. An exception skips the remaining cancels in this block, but the
    // switch itself goes on.
    if (mode != AppMode::MEASURE) {
      switch_off(_parts.measure.widgets()._btn_rect_tool);
      v.tools().rect.cancel();
      v.tools().corner_repair.cancel();
      switch_off(_parts.measure.widgets()._btn_delete_mode);
      v.tools().delete_mode.set_active(false);
    }
    // Not an alternative to the block above: a switch to the edit mode runs both, a switch to the
    // measure mode only this one.
    if (mode != AppMode::MANUAL) {
      switch_off(_parts.manual.widgets()._btn_manual_delete_mode);
      v.tools().manual.set_delete_mode(false);
      switch_off(_parts.manual.widgets()._btn_manual_split_mode);
      v.tools().manual.set_split_mode(false);
    }
  } catch (...) {
  }
  // 4-5.
  _parts.guides._show_mode_guide_if_first(mode);
  // From here on app_mode is the new mode, which the steps below and _toggle_output_panel rely on.
  v.set_mode(mode);
  // 6. Room-region detection ends.
  _parts.region_detect._end_region_detect();
  // While this flag is set, eventFilter keeps left clicks from the canvas; clearing it gives the
  // new mode its clicks back.
  v._region_detect_mode = false;
  // 7. Print-frame placement ends.
  if (PrintFrameDialog* frame = _parts.exports.print_frame_dialog(); frame && frame->isVisible()) frame->close();
  // Done whether or not a dialog was open, so no placement or frame rectangle is carried into the
  // new mode.
  v.tools().print_frame.set_active(false);
  v._print_frame_world.reset();
  // 8. One mode panel; the output panel closes without its toggle's signals.
  const std::pair<AppMode, QWidget*> panels[] = {{AppMode::MEASURE, _p._panel_measure},
                                                 {AppMode::EDIT, _p._panel_edit},
                                                 {AppMode::MANUAL, _p._panel_manual},
                                                 {AppMode::TEXT, _p._panel_text},
                                                 {AppMode::DISTANCE, _p._panel_distance}};
  for (const auto& [m, panel] : panels) {
    // Shows one panel and hides the others in the same pass; a mode whose panel is null simply
    // shows none.
    if (panel) panel->setVisible(m == mode);
  }
  if (_p._panel_output) _p._panel_output->hide();
  if (QAction* output = _parts.toolbar.widgets()._act_output) {
    // Without the blocker, unchecking would run the output action's slot,
    // _toggle_output_panel(false), in the middle of the switch.
    const QSignalBlocker quiet(output);
    output->setChecked(false);
  }
  // 9. The mode's toolbar action.
  for (const auto& [m, action] : _parts.toolbar.mode_actions()) {
    // Brings the toolbar along when the switch was not started from it; an action already checked
    // is left alone.
    if (m == mode && action && !action->isChecked()) action->setChecked(true);
  }
  // 10. Cursor, state and status text of the mode.
  switch (mode) {
    case AppMode::MEASURE: {
      v.setCursor(Qt::CrossCursor);
      MeasureTablePanel& table = _parts.measure_table;
      // The table holds its own selection, so it is first copied from the canvas and then drawn;
      // otherwise the rows could show an outdated selection.
      table.selection() = table.canvas_selection();
      table._update_table(table.selection());
      _window.window_status(QStringLiteral("計測モード  ―  左ドラッグで範囲選択、クリックで個別選択/解除"));
      break;
    }
    case AppMode::EDIT:
      v.setCursor(Qt::ArrowCursor);
      _window.window_status(QStringLiteral("編集モード  ―  端点（オレンジ●）をドラッグして移動。Deleteキーで選択図形を削除。"));
      break;
    case AppMode::MANUAL:
      v.setCursor(Qt::CrossCursor);
      _window.window_status(QStringLiteral(
          "📌 手動計測モード  ―  クリックで頂点A1,A2...を追加 → 最初の頂点付近でクリックして閉じる  |  右クリック→メニュー"));
      break;
    case AppMode::TEXT:
      v.setCursor(Qt::IBeamCursor);
      _window.window_status(QStringLiteral("✏ テキスト注記モード  ―  クリック→テキスト入力  ドラッグ→移動  右クリック→編集・削除"));
      break;
    case AppMode::DISTANCE:
      v.setCursor(Qt::CrossCursor);
    {
      const DistancePanel::Widgets& dw = _parts.distance.widgets();
      switch_off(dw._dist_sel_btn);
      switch_off(dw._dist_quick_btn);
      // The distance mode starts with the manual button on, after the other two have been switched
      // off, whatever was chosen on the last visit.
      if (dw._dist_manual_btn && dw._dist_manual_btn->isCheckable()) dw._dist_manual_btn->setChecked(true);
    }
      _window.window_status(QStringLiteral(
          "📏 距離計測モード  ―  クリックで始点→終点で距離確定  端点スナップ対応  |  右クリック→選択/削除メニュー"));
      break;
  }
  // 11.
  v.update();
  _parts.combined._update_combined_total();
}

// Opening the output panel does not change the canvas's mode, which is how closing finds its way
// back: opened from the distance mode, app_mode is still DISTANCE and that panel returns.
void ModeController::_toggle_output_panel(bool on) {
  if (!_p._panel_output) return;
  const std::pair<AppMode, QWidget*> panels[] = {{AppMode::MEASURE, _p._panel_measure},
                                                 {AppMode::EDIT, _p._panel_edit},
                                                 {AppMode::MANUAL, _p._panel_manual},
                                                 {AppMode::TEXT, _p._panel_text},
                                                 {AppMode::DISTANCE, _p._panel_distance}};
  if (on) {
    for (const auto& [m, panel] : panels) {
      if (panel) panel->hide();
    }
    _p._panel_output->show();
    // The summary is rebuilt at each opening, so it reflects the project at that moment.
    _parts.output._update_project_summary();
    _show_message(QStringLiteral("📤 出力設定  ―  プリセット選択 → エクスポート。モードボタンで戻る。"));
    return;
  }
  _p._panel_output->hide();
  const AppMode mode = _window.window_canvas().app_mode;
  for (const auto& [m, panel] : panels) {
    if (panel) panel->setVisible(m == mode);
  }
}

// Returning true keeps an event from the canvas; whatever is not taken here falls through to the
// base class, which returns false and lets the canvas handle it.
bool ModeController::eventFilter(QObject* obj, QEvent* event) {
  DrawingView& view = _window.window_canvas();
  if (obj == &view) {
    // Part-tag keys of the distance mode: 1 to 6 choose an entry of the list.
    QComboBox* part_combo = _parts.distance.widgets()._dist_part_combo;
    if (event->type() == QEvent::KeyPress && view.app_mode == AppMode::DISTANCE && part_combo) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key >= Qt::Key_1 && key <= Qt::Key_6) {
        // The digit keys have consecutive codes, so key 4 gives index 3. If the list has only
        // three entries, the key is not taken and goes on to the canvas.
        const int index = key - Qt::Key_1;
        if (index < part_combo->count()) {
          part_combo->setCurrentIndex(index);
          _window.window_status(QStringLiteral("部位タグ: %1（キー%2）").arg(part_combo->itemText(index)).arg(index + 1));
          return true;
        }
      }
    }
    // A press while room-region detection is on picks the region there.
    if (event->type() == QEvent::MouseButtonPress && view._region_detect_mode) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::LeftButton) {
        const QPointF p = me->position();
        // Undoes the canvas's pan and zoom, with y negated because screen y grows downwards and
        // drawing y upwards. With an offset of (100, 200) and a scale of 2, a press at (140, 160)
        // gives x = 20 and y = 20.
        const double x = (p.x() - view._offset.x) / view._scale;
        const double y = -(p.y() - view._offset.y) / view._scale;
        _parts.region_detect._on_region_detect_press(x, y);
        return true;
      }
    }
    // Its release and a double click's second press stay away from the
    // canvas too: the measure mode would take them as a click on a figure.
    if ((event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick) &&
        view._region_detect_mode && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      return true;
    }
  }
  return QObject::eventFilter(obj, event);
}

void ModeController::_escape_to_canvas(Qt::KeyboardModifiers modifiers) {
  DrawingView& view = _window.window_canvas();
  // The canvas's key handling (cancel the step under way, else undo one).
  QKeyEvent forwarded(QEvent::KeyPress, Qt::Key_Escape, modifiers);
  // sendEvent delivers at once and does not take ownership, so an event on the stack is fine and
  // the canvas has finished its step when the switch below reads its state. The event also passes
  // through eventFilter, which does not take Escape.
  QCoreApplication::sendEvent(&view, &forwarded);
  // Refresh what the canvas's step may have changed.
  switch (view.app_mode) {
    case AppMode::MEASURE: {
      MeasureTablePanel& table = _parts.measure_table;
      // The step may have changed the canvas's selection, so it is copied again before the table
      // and the total are redrawn.
      table.selection() = table.canvas_selection();
      table._update_table(table.selection());
      _parts.combined._update_combined_total();
      break;
    }
    case AppMode::MANUAL:
      // Hands the panel the canvas's present shapes, so its table follows a shape the step removed
      // or restored; the total comes after it.
      _parts.manual._on_manual_changed(view._manual_shapes);
      _parts.combined._update_combined_total();
      break;
    case AppMode::DISTANCE:
      _parts.distance._on_distance_changed(view._dist_groups);
      _parts.combined._update_combined_total();
      break;
    // These two modes have no table to refresh here.
    case AppMode::EDIT:
    case AppMode::TEXT:
      break;
  }
}

}  // namespace korvane
