// The manual panel, the side panel of manual mode, and the manual group
// operations behind it. Around the manual table it holds the measure
// purpose, undo and redo, the manual group row and the group settings, the
// delete and split modes, survey import, closing a shape, the display
// settings, the calculation basis and clearing. The shapes and groups are
// the canvas's records; the panel owns only its widgets.
//   manual_panel.cpp   building the panel, the table and its row buttons
//   manual_groups.cpp  the group row's operations and the table's context menu
#pragma once

#include "core/canvas/canvas_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPoint;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace korvane {

class DrawingView;
class PurposeController;
class UnfoldController;
class WindowServices;
struct ManualShape;

class ManualPanel {
 public:
  struct Sources {
    // A new 💡 switch of the auxiliary-line highlights, in the stored state.
    std::function<QPushButton*()> new_aux_hl_button;
    // Look and signals of the delete and split switches, once they exist.
    std::function<void()> wire_tool_toggles;
    // "📍 測量座標（SIMA/CSV）を取り込む" and "📐 計算根拠を表示".
    std::function<void()> import_survey_coords;
    std::function<void()> show_formula;
    // The measure panel's purpose position (-1 before it exists).
    std::function<int()> measure_purpose_index;
    // The decimals box changed: the measure panel's label decimals follow.
    std::function<void()> manual_dp_changed;
    // The measure panel's vertex-marker box (null before it exists) and its
    // label settings, which the symbol size shares.
    std::function<QSpinBox*()> vertex_marker_spin;
    std::function<void()> update_label_settings;
    // The output panel's list rounding.
    std::function<std::string()> list_rounding_mode;
    // The combined total follows a change of the manual sums.
    std::function<void()> update_combined_total;
    // The group add-on quantities of the current group and of one shape.
    std::function<void()> set_grp_thickness;
    std::function<void()> set_grp_slope;
    std::function<void()> set_grp_repeat;
    std::function<void(const std::shared_ptr<ManualShape>&)> set_shape_thickness;
    std::function<void(const std::shared_ptr<ManualShape>&)> set_shape_slope;
  };
  // The panel's widgets, made by _build_manual_panel (null until then).
  struct Widgets {
    QComboBox* _manual_purpose_combo = nullptr;
    QLabel* _manual_learn_label = nullptr;
    QPushButton* _btn_manual_undo = nullptr;
    QPushButton* _btn_manual_redo = nullptr;
    QComboBox* _manual_grp_combo = nullptr;
    QPushButton* _btn_manual_grp_new = nullptr;
    QPushButton* _btn_manual_grp_rename = nullptr;
    QPushButton* _btn_manual_grp_up = nullptr;
    QPushButton* _btn_manual_grp_down = nullptr;
    QPushButton* _btn_manual_grp_deselect = nullptr;
    QPushButton* _btn_manual_grp_restore = nullptr;
    QPushButton* _btn_manual_grp_deduct = nullptr;
    QPushButton* _btn_manual_thickness = nullptr;
    QPushButton* _btn_manual_slope = nullptr;
    QPushButton* _btn_manual_repeat = nullptr;
    QPushButton* _btn_manual_move_grp = nullptr;
    QPushButton* _btn_manual_grp_delete = nullptr;
    QLabel* _lbl_manual_total = nullptr;
    QLabel* _lbl_manual_perimeter = nullptr;
    // The delete and split switches (the window's tool switches drive them).
    QPushButton* _btn_manual_delete_mode = nullptr;
    QPushButton* _btn_manual_split_mode = nullptr;
    QPushButton* _btn_manual_survey = nullptr;
    QTableWidget* _manual_table = nullptr;
    QPushButton* _btn_aux_hl_manual = nullptr;
    QPushButton* _btn_manual_section = nullptr;
    // Display settings, also kept in the settings store and the project.
    QComboBox* _manual_unit_combo = nullptr;
    QSpinBox* _manual_dp_spin = nullptr;
    QSpinBox* _manual_sym_spin = nullptr;
    QPushButton* _btn_manual_formula = nullptr;
  };

  ManualPanel(WindowServices& window, PurposeController& purpose, UnfoldController& unfold, Sources sources);

  QWidget* _build_manual_panel();
  const Widgets& widgets() const { return _w; }

  // Renumbers the shapes and rebuilds the table and its totals from the
  // canvas's shapes (before the panel is built only the renumbering).
  void _on_manual_changed(const ManualShapeList& shapes);
  // The shape of a table row (null for header and subtotal rows).
  std::shared_ptr<ManualShape> _manual_row_shape(int row) const;
  void _do_manual_undo();
  void _do_manual_redo();
  void _toggle_manual_subtract(const std::shared_ptr<ManualShape>& shape);
  void _delete_manual_shape(const std::shared_ptr<ManualShape>& shape);
  void _on_manual_sym_spin_changed(int val);
  void _on_manual_table_clicked(int row, int col);
  void _on_manual_unit_changed(int index);

  // The group operations (manual_groups.cpp).
  void _manual_switch_grp(int position);
  void _manual_new_grp();
  void _manual_rename_grp();
  void _manual_reorder_grp(int delta);
  void _manual_grp_deselect();
  void _manual_grp_restore();
  void _manual_toggle_grp_deduct();
  void _manual_move_to_grp();
  void _manual_delete_grp();
  // Refills the group combo from the canvas's groups, its handler silent.
  void _rebuild_manual_grp_combo();
  void _on_manual_table_context(const QPoint& position);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  PurposeController& _purpose;
  UnfoldController& _unfold;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
