// The undo and redo buttons of the measure and edit panels (the distance
// panel keeps its own), the edit counter, and the window's side of the
// canvas's edit notification.
#include "ui/window/main_window.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/status_line.h"

#include <QLabel>
#include <QPushButton>

namespace korvane {

void MainWindow::_show_edit_count() {
  if (!_lbl_edit_status) return;
  _lbl_edit_status->setText(QStringLiteral("編集: %1件の変更（未保存）").arg(_edit_change_count));
}

// Runs after the canvas has changed its entities and brings the counter, buttons, selection,
// status line and tables into line with them. The sign of the history step picks the counter's
// direction: from 3 changes, a step below zero gives 2, while zero or a positive step gives 4.
void MainWindow::_on_entities_edited() {
  DrawingView& v = *_view;
  // 1. The counter: a step of the edit history goes back or forward,
  //    whichever way it ran (button, key, Esc, menu); anything else is one edit.
  const int step = v._edit_history_step;
  if (step < 0) {
    // The floor at zero keeps an undo from showing a negative number of changes. On reaching zero
    // the label says that the edits are undone instead of showing a count.
    _edit_change_count = std::max(0, _edit_change_count - 1);
    if (_lbl_edit_status) {
      if (_edit_change_count > 0) _show_edit_count();
      else _lbl_edit_status->setText(QStringLiteral("編集: Undoで元に戻しました"));
    }
  } else {
    ++_edit_change_count;
    _show_edit_count();
  }
  // 2-3.
  _update_edit_undo_buttons();
  // The selection is gathered afresh from the entity flags, not patched. Deleted entities stay in
  // the list with their flag set, so they have to be skipped here or they would count in the
  // tables.
  EntityList selected;
  long long composed = 0, areas = 0;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed) ++composed;
    if (e->deleted) continue;
    if (e->area > 0.0) ++areas;
    if (e->selected) selected.push_back(e);
  }
  _selected = std::move(selected);
  // 4.
  _update_status(QStringLiteral("編集モード  ―  LINE自動接続ポリゴン: %1個  (面積あり図形: %2個)").arg(composed).arg(areas));
  // 5. Totals and tables.
  _update_combined_total();
  _update_table(_selected);
  _manual->_on_manual_changed(v._manual_shapes);
  _distance->_on_distance_changed(v._dist_groups);
}

void MainWindow::_do_edit_undo() {
  // With nothing to take back, the canvas is not called at all, so no notification is caused from
  // here and the counter stays as it is.
  if (_view->_edit_undo_stack.empty()) return;
  _view->edit_undo();  // its notification takes one off the counter
  _update_edit_undo_buttons();
}

void MainWindow::_do_edit_redo() {
  if (_view->_edit_redo_stack.empty()) return;
  _view->edit_redo();  // its notification adds one to the counter
  _update_edit_undo_buttons();
}

void MainWindow::_do_edit_delete() {
  DrawingView& v = *_view;
  if (v._edit_selected.empty()) {
    _update_status(QStringLiteral("削除する図形を選択してください（クリックで選択）"));
    return;
  }
  // The count is taken now because the selection is emptied before the message is written.
  const std::size_t n = v._edit_selected.size();
  // The snapshot has to come before the flags change, since undo returns to the state it holds.
  // The composed polygons are rebuilt next, so that listeners of entitiesEdited find them matching
  // the remaining lines.
  v._edit_save_snapshot();
  for (const EntityPtr& e : v._edit_selected) e->deleted = true;
  v._edit_selected.clear();
  v._rebuild_composed();
  emit v.entitiesEdited();
  v.update();
  // Written last, because _on_entities_edited puts its own text on the status line.
  _update_status(QStringLiteral("🗑 %1個の図形を削除しました").arg(n));
}

void MainWindow::_do_meas_undo() {
  _view->measure_undo();
  _update_meas_undo_buttons();
}

void MainWindow::_do_meas_redo() {
  _view->measure_redo();
  _update_meas_undo_buttons();
}

void MainWindow::_update_edit_undo_buttons() {
  panel::refresh_undo_pair(_btn_edit_undo, _btn_edit_redo, _view->_edit_undo_stack.size(), _view->_edit_redo_stack.size(), true);
}

void MainWindow::_update_meas_undo_buttons() {
  panel::refresh_undo_pair(_btn_meas_undo, _btn_meas_redo, _view->_measure_undo_stack.size(), _view->_measure_redo_stack.size(),
               false);
}

// Refreshes the three button pairs, then warns about an undo history that is nearly full. A
// failure while preparing the warning is swallowed, as the buttons are already up to date by then.
void MainWindow::_update_all_undo_buttons() {
  _update_edit_undo_buttons();
  _update_meas_undo_buttons();
  _distance->_update_dist_undo_buttons();
  try {
    const DrawingView& v = *_view;
    const struct {
      const char* name;
      std::size_t size;
      int cap;
    } stacks[] = {{"手動計測", v._manual_undo_stack.size(), v._manual_undo_max},
                  {"計測", v._measure_undo_stack.size(), v._measure_undo_max},
                  {"距離", v._dist_undo_stack.size(), v._dist_undo_max},
                  {"編集", v._edit_undo_stack.size(), v._edit_undo_max}};
    for (const auto& s : stacks) {
      // The warning starts at eight tenths of the cap, in whole numbers: a cap of 50 warns from 40
      // entries on. A cap of zero or less is skipped, as it gives no usable threshold.
      if (s.cap <= 0 || s.size < static_cast<std::size_t>(s.cap * 8 / 10)) continue;
      _status_line->show_timed(QStringLiteral("⚠ %1Undo履歴が%2/%3に到達 — プロジェクト保存を推奨します")
                                   .arg(QString::fromUtf8(s.name))
                                   .arg(s.size)
                                   .arg(s.cap),
                               10'000);
      // One message at a time: the first history in table order that is nearly full wins, so a
      // later one cannot overwrite it.
      break;
    }
  } catch (...) {
  }
}

}  // namespace korvane
