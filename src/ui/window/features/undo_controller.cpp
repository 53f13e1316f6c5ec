// The undo and redo buttons of the measure and edit panels (the distance
// panel keeps its own), the edit counter, and the window's side of the
// canvas's edit notification.
#include "ui/window/features/undo_controller.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/window_services.h"

#include <algorithm>

#include <QLabel>
#include <QPushButton>

namespace korvane {

UndoController::UndoController(WindowServices& window, ManualPanel& manual, DistancePanel& distance, Sources sources)
    : _window(window), _manual(manual), _distance(distance), _sources(std::move(sources)) {}

// Each button is the context of its own connection, so the connection ends with the button. The
// lambdas use this controller, which must live as long as the buttons can be clicked.
void UndoController::attach_measure_buttons(QPushButton* undo, QPushButton* redo) {
  _w.meas_undo = undo;
  _w.meas_redo = redo;
  QObject::connect(undo, &QPushButton::clicked, undo, [this] { _do_meas_undo(); });
  QObject::connect(redo, &QPushButton::clicked, redo, [this] { _do_meas_redo(); });
}

void UndoController::attach_edit_buttons(QPushButton* undo, QPushButton* redo, QPushButton* del) {
  _w.edit_undo = undo;
  _w.edit_redo = redo;
  _w.edit_delete = del;
  QObject::connect(undo, &QPushButton::clicked, undo, [this] { _do_edit_undo(); });
  QObject::connect(redo, &QPushButton::clicked, redo, [this] { _do_edit_redo(); });
  QObject::connect(del, &QPushButton::clicked, del, [this] { _do_edit_delete(); });
}

void UndoController::attach_edit_counter(QLabel* label) {
  _w.edit_status = label;
  // Only the number is set here; the label keeps the text its panel gave it until the next edit or
  // reset.
  _edit_change_count = 0;
}

void UndoController::_reset_edit_count() {
  _edit_change_count = 0;
  if (_w.edit_status) _w.edit_status->setText(QStringLiteral("編集: 0件の変更"));
}

void UndoController::_edits_saved_to_project() {
  // With no edits counted the label is left alone, so it does not claim that changes were saved.
  if (_edit_change_count != 0) {
    _edit_change_count = 0;
    if (_w.edit_status) _w.edit_status->setText(QStringLiteral("編集: 変更はプロジェクトに保存済み"));
  }
}

void UndoController::_edits_written_to_dxf() {
  if (_w.edit_status) {
    _w.edit_status->setText(QStringLiteral("編集: %1件の変更（DXF に書き出し済み）").arg(_edit_change_count));
  }
}

void UndoController::_show_edit_count() {
  if (!_w.edit_status) return;
  _w.edit_status->setText(QStringLiteral("編集: %1件の変更（未保存）").arg(_edit_change_count));
}

// Brings the window up to date after a change on the canvas: the counter first, then buttons,
// selection, status, totals and tables. A negative history step takes one off the counter, and
// zero or a positive step adds one: three edits and an undo give 2, a redo gives 3 again.
void UndoController::_on_entities_edited() {
  DrawingView& v = _window.window_canvas();
  // 1. The counter: a step of the edit history goes back or forward,
  //    whichever way it ran (button, key, Esc, menu); anything else is one edit.
  const int step = v._edit_history_step;
  if (step < 0) {
    // The count can already be 0 when an undo arrives, for instance after a project save reset it,
    // so it is held at 0 instead of going negative.
    _edit_change_count = std::max(0, _edit_change_count - 1);
    if (_w.edit_status) {
      if (_edit_change_count > 0) _show_edit_count();
      else _w.edit_status->setText(QStringLiteral("編集: Undoで元に戻しました"));
    }
  } else {
    ++_edit_change_count;
    _show_edit_count();
  }
  // 2-3.
  _update_edit_undo_buttons();
  EntityList selected;
  long long composed = 0, areas = 0;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed) ++composed;
    // Deleted figures stay in the entity list with a mark, so they must be passed over before
    // areas and selection are gathered.
    if (e->deleted) continue;
    if (e->area > 0.0) ++areas;
    if (e->selected) selected.push_back(e);
  }
  // The measure table below is filled from this list, so the new selection has to be in place
  // first.
  _sources.selection() = std::move(selected);
  // 4.
  _window.window_status(QStringLiteral("編集モード  ―  LINE自動接続ポリゴン: %1個  (面積あり図形: %2個)").arg(composed).arg(areas));
  // 5. Totals and tables.
  _sources.update_combined_total();
  _sources.update_table(_sources.selection());
  _manual._on_manual_changed(v._manual_shapes);
  _distance._on_distance_changed(v._dist_groups);
}

void UndoController::_do_edit_undo() {
  DrawingView& v = _window.window_canvas();
  if (v._edit_undo_stack.empty()) return;
  v.edit_history().undo();  // its notification takes one off the counter
  _update_edit_undo_buttons();
}

void UndoController::_do_edit_redo() {
  DrawingView& v = _window.window_canvas();
  if (v._edit_redo_stack.empty()) return;
  v.edit_history().redo();  // its notification adds one to the counter
  _update_edit_undo_buttons();
}

void UndoController::_do_edit_delete() {
  DrawingView& v = _window.window_canvas();
  if (v._edit_selected.empty()) {
    _window.window_status(QStringLiteral("削除する図形を選択してください（クリックで選択）"));
    return;
  }
  // Taken now because the selection is cleared before the status text needs the number.
  const std::size_t n = v._edit_selected.size();
  // The snapshot has to come before the marks; taken later, it would hold the figures as deleted
  // and an undo could not bring them back.
  v.edit_history().save_snapshot();
  for (const EntityPtr& e : v._edit_selected) e->deleted = true;
  v._edit_selected.clear();
  // Composed figures are rebuilt before the signal, so its receivers count and list the new state.
  v._rebuild_composed();
  emit v.entitiesEdited();
  v.update();
  // The edit notification writes a status text of its own, so this one comes after it to remain
  // visible.
  _window.window_status(QStringLiteral("🗑 %1個の図形を削除しました").arg(n));
}

void UndoController::_do_meas_undo() {
  // Unlike the edit pair, there is no check for an empty stack here; the call goes straight to the
  // canvas.
  _window.window_canvas().measure_undo();
  _update_meas_undo_buttons();
}

void UndoController::_do_meas_redo() {
  _window.window_canvas().measure_redo();
  _update_meas_undo_buttons();
}

void UndoController::_update_edit_undo_buttons() {
  const DrawingView& v = _window.window_canvas();
  panel::refresh_undo_pair(_w.edit_undo, _w.edit_redo, v._edit_undo_stack.size(), v._edit_redo_stack.size(), true);
}

void UndoController::_update_meas_undo_buttons() {
  const DrawingView& v = _window.window_canvas();
  panel::refresh_undo_pair(_w.meas_undo, _w.meas_redo, v._measure_undo_stack.size(), v._measure_redo_stack.size(), false);
}

void UndoController::_update_all_undo_buttons() {
  _update_edit_undo_buttons();
  _update_meas_undo_buttons();
  _distance._update_dist_undo_buttons();
  try {
    const DrawingView& v = _window.window_canvas();
    const struct {
      const char* name;
      std::size_t size;
      int cap;
    } stacks[] = {{"手動計測", v._manual_undo_stack.size(), v._manual_undo_max},
                  {"計測", v._measure_undo_stack.size(), v._measure_undo_max},
                  {"距離", v._dist_undo_stack.size(), v._dist_undo_max},
                  {"編集", v._edit_undo_stack.size(), v._edit_undo_max}};
    for (const auto& s : stacks) {
      // The warning starts at 80% of the cap in whole numbers: a cap of 50 warns from 40 steps, a
      // cap of 8 from 6 (64 / 10). A cap of 0 or less is passed over.
      if (s.cap <= 0 || s.size < static_cast<std::size_t>(s.cap * 8 / 10)) continue;
      _sources.timed_status(QStringLiteral("⚠ %1Undo履歴が%2/%3に到達 — プロジェクト保存を推奨します")
                                   .arg(QString::fromUtf8(s.name))
                                   .arg(s.size)
                                   .arg(s.cap),
                               10'000);
      // One warning at a time: the first full enough stack in the order of the array is named and
      // the others wait.
      break;
    }
  } catch (...) {
  }
}

}  // namespace korvane
