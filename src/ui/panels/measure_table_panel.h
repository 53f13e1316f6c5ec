// The measure table of the measure panel with its totals and area unit, and
// the selection refresh behind it: every selection change of the canvas
// lands in _on_selection, which rebuilds the table at once for small
// selections and after a short pause for large ones. The rows and totals
// come from core/measure/measure_table; this class shows them and handles
// the row buttons, row clicks and the row menu.
//   measure_table_panel.cpp    the table's rows, the selection refresh, the unit
//   measure_table_actions.cpp  row clicks, the row menu, copying into manual shapes
#pragma once

#include "core/canvas/canvas_model.h"

#include <QString>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QPoint;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace korvane {

class DrawingView;
class GroupAddons;
class OutputPanelController;
class WindowServices;

class MeasureTablePanel {
 public:
  struct Sources {
    // The combined total follows a change of the measure sums.
    std::function<void()> update_combined_total;
    // The measure undo and redo buttons show the stacks again.
    std::function<void()> update_undo_buttons;
    // The output panel's list rounding.
    std::function<std::string()> list_rounding_mode;
    // Switches to manual mode unless it is on; false (with a status text
    // naming `what`) when manual mode is not active afterwards.
    std::function<bool(const QString& what)> enter_manual_mode_for;
  };
  // The table's widgets, made by _build_table_rows (null until then).
  struct Widgets {
    QTableWidget* _table = nullptr;
    QLabel* _lbl_total = nullptr;
    QLabel* _lbl_perimeter = nullptr;
    QComboBox* _unit_combo = nullptr;
  };

  MeasureTablePanel(WindowServices& window, OutputPanelController& output, GroupAddons& addons, Sources sources);

  // The table, its totals and the area-unit box, added to the measure panel.
  void _build_table_rows(QVBoxLayout* layout);
  const Widgets& widgets() const { return _w; }
  // The measure selection: the figures the measure table and the combined
  // total count. The canvas's selection changes, a mode switch, a restore and
  // the families that rebuild the canvas's list set it.
  EntityList& selection() { return _selection; }
  const EntityList& selection() const { return _selection; }
  // The canvas's selected figures that are not deleted, in list order.
  EntityList canvas_selection() const;
  // The single-shot debounce of large selections; null until first used.
  QTimer* table_update_timer() const { return _table_update_timer; }
  // The highest selection-notice level already shown (0, 250, 500, 1000, 2000).
  int sel_warn_threshold() const { return _last_sel_warn_threshold; }

  void _on_selection(const EntityList& selected);
  void _schedule_table_update();
  // The selection sorted by figure number.
  EntityList _ordered_targets();
  // Rebuilds the table and its totals from `entities` (nothing before the
  // panel is built), then the combined total.
  void _update_table(const EntityList& entities);
  // The same from the window's current selection.
  void _refresh_table();
  void _toggle_entity_subtract(const EntityPtr& figure);
  void _on_unit_combo_changed();
  double _get_unit_factor() const;

  // Row clicks and the row menu (measure_table_actions.cpp).
  void _on_meas_table_clicked(int row, int column);
  void _on_meas_table_context(const QPoint& pos);
  // Copies a measured figure's outline into manual shapes; the shapes added.
  ManualShapeList _copy_entity_to_manual(const EntityPtr& figure);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  OutputPanelController& _output;
  GroupAddons& _addons;
  Sources _sources;
  Widgets _w;
  EntityList _selection;
  QTimer* _table_update_timer = nullptr;
  int _last_sel_warn_threshold = 0;
};

}  // namespace korvane
