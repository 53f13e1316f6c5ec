// The undo and redo buttons of the measure and edit panels (the distance
// panel keeps its own), the edit panel's delete button, the edit counter
// with its label, and the window's side of the canvas's edit notification.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace korvane {

class DistancePanel;
class ManualPanel;
class WindowServices;

class UndoController {
 public:
  struct Sources {
    // The window's measure selection (the figures the measure table shows).
    std::function<EntityList&()> selection;
    // The measure table from the given figures, and the combined total.
    std::function<void(const EntityList& figures)> update_table;
    std::function<void()> update_combined_total;
    // A status text that gives way after `timeout_ms`.
    std::function<void(const QString& text, int timeout_ms)> timed_status;
  };
  // The buttons and the counter label, made by the measure and edit panels
  // and handed over with the attach calls (null until then, and skipped).
  struct Widgets {
    QPushButton* meas_undo = nullptr;
    QPushButton* meas_redo = nullptr;
    QPushButton* edit_undo = nullptr;
    QPushButton* edit_redo = nullptr;
    QPushButton* edit_delete = nullptr;
    QLabel* edit_status = nullptr;
  };

  UndoController(WindowServices& window, ManualPanel& manual, DistancePanel& distance, Sources sources);

  // Takes the measure panel's pair and wires their clicks.
  void attach_measure_buttons(QPushButton* undo, QPushButton* redo);
  // Takes the edit panel's pair and its delete button and wires their clicks.
  void attach_edit_buttons(QPushButton* undo, QPushButton* redo, QPushButton* del);
  // Takes the edit panel's counter label; the counter starts at 0.
  void attach_edit_counter(QLabel* label);
  const Widgets& widgets() const { return _w; }

  // The edits of the drawing's lines since it was opened or last saved.
  int edit_change_count() const { return _edit_change_count; }
  void set_edit_change_count(int count) { _edit_change_count = count; }
  // A drawing was opened: no edits, "編集: 0件の変更".
  void _reset_edit_count();
  // The edits were kept in a saved project: the counter starts again.
  void _edits_saved_to_project();
  // The edits were written to a DXF file: the label says so, the counter stays.
  void _edits_written_to_dxf();

  void _on_entities_edited();
  void _do_edit_undo();
  void _do_edit_redo();
  void _do_edit_delete();
  void _do_meas_undo();
  void _do_meas_redo();
  void _update_edit_undo_buttons();
  void _update_meas_undo_buttons();
  // All three pairs (the distance panel's too), then a warning when an undo
  // history nears its cap.
  void _update_all_undo_buttons();
  // The edit panel's counter label for the current count.
  void _show_edit_count();

 private:
  WindowServices& _window;
  ManualPanel& _manual;
  DistancePanel& _distance;
  Sources _sources;
  Widgets _w;
  int _edit_change_count = 0;
};

}  // namespace korvane
