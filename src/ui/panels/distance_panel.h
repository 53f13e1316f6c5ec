// The distance panel, the side panel of distance mode, and the operations
// behind it: undo and redo, the end-point constraint, chained input, arc
// length and the part tag with the section-unfold buttons, the distance-group
// row, the distance table with its grand total, the three input modes, the
// label display settings and the DXF output. The groups and segments are the
// canvas's records; the panel owns only its widgets.
//   distance_panel.cpp     building the panel, the stored end-point constraint
//   distance_handlers.cpp  the group, table and input-mode handlers, the table refresh
#pragma once

#include "core/canvas/canvas_model.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace korvane {

class DrawingView;
class UnfoldController;
class WindowServices;

class DistancePanel {
 public:
  struct Sources {
    // A new 💡 switch of the auxiliary-line highlights, in the stored state.
    std::function<QPushButton*()> new_aux_hl_button;
    // "💾 DXFに保存（全データ）": the window's DXF output.
    std::function<void()> write_dxf;
    // The combined total follows a change of the distance sums.
    std::function<void()> update_combined_total;
    // The measure panel's label size follows this panel's size (no signals).
    std::function<void(int size)> label_font_size_changed;
  };
  // The panel's widgets, made by _build_distance_panel (null until then).
  struct Widgets {
    QPushButton* _btn_dist_undo = nullptr;
    QPushButton* _btn_dist_redo = nullptr;
    QPushButton* _btn_aux_hl_dist = nullptr;
    QGroupBox* _dist_hv_box = nullptr;
    QButtonGroup* _dhv_bg = nullptr;
    QRadioButton* _dhv_auto = nullptr;
    QRadioButton* _dhv_free = nullptr;
    QRadioButton* _dhv_h = nullptr;
    QRadioButton* _dhv_v = nullptr;
    QCheckBox* _chk_dist_chain = nullptr;
    QCheckBox* _chk_dist_arc = nullptr;
    QLabel* _lbl_unfold_cum = nullptr;
    QComboBox* _dist_part_combo = nullptr;
    std::vector<QPushButton*> _dist_unfold_buttons;  // profile, run, typed, calculation, list
    QComboBox* _dist_grp_combo = nullptr;
    QPushButton* _btn_dist_grp_up = nullptr;
    QPushButton* _btn_dist_grp_down = nullptr;
    QPushButton* _btn_dist_grp_rename = nullptr;
    QCheckBox* _dist_summary_chk = nullptr;
    QTableWidget* _dist_table = nullptr;
    QLabel* _lbl_dist_total = nullptr;
    // The input modes: manual, edge pick, selection.
    QPushButton* _dist_manual_btn = nullptr;
    QPushButton* _dist_quick_btn = nullptr;
    QPushButton* _dist_sel_btn = nullptr;
    // Display settings, also kept in the settings store and the project.
    QComboBox* _dist_unit_combo = nullptr;
    QSpinBox* _dist_decimal_spin = nullptr;
    QComboBox* _dist_lbl_mode = nullptr;
    QSpinBox* _dist_fs_spin = nullptr;
    QCheckBox* _chk_vertex_dxf = nullptr;
    QPushButton* _btn_dist_export_dxf = nullptr;
  };

  DistancePanel(WindowServices& window, UnfoldController& unfold, Sources sources);

  QWidget* _build_distance_panel();
  const Widgets& widgets() const { return _w; }

  // The stored end-point constraint: "auto", "" (free), "H" or "V".
  static QString _stored_dist_constraint();
  void _on_dist_constraint_radio(const QString& value, bool checked);

  // Rebuilds the table, the group selector, the cumulative length and the
  // grand total from the canvas's groups (nothing before the panel is built
  // but the combined total).
  void _on_distance_changed(const DistanceGroupList& groups);
  // The selector refilled from the canvas's groups without its signals.
  void _rebuild_dist_grp_combo();
  // Refreshes the table keeping its vertical scroll position.
  void _dist_refresh_keep_scroll();

  // Undo and redo of the canvas's distance history, and their buttons.
  void _do_dist_undo();
  void _do_dist_redo();
  void _update_dist_undo_buttons();

  // The group row.
  void _dist_new_grp_btn();
  void _dist_switch_grp(int index);
  void _dist_rename_grp();
  void _dist_grp_deselect();
  void _dist_grp_restore();
  void _dist_move_to_grp();
  void _dist_delete_grp();
  void _dist_reorder_grp(int delta);

  // Group and segment states, labels.
  void _dist_label_edited(int row, int column);
  void _dist_toggle_summary(bool checked);
  void _dist_cycle_grp_state(int group);
  void _dist_toggle_subtract(int group);
  void _dist_toggle_seg_subtract(int group, int segment);
  void _dist_label_mode_changed(int index);
  void _dist_font_size_changed(int value);

  // Deleting and clearing.
  void _dist_clear_all();
  void _dist_undo_last();
  void _dist_delete_seg(int group, int segment);
  void _dist_delete_selected_btn();

  // Row clicks and input modes.
  void _dist_table_clicked(int row, int column);
  void _dist_toggle_select_mode(bool checked);
  void _dist_set_manual_mode(bool checked);
  void _dist_set_edge_pick_mode(bool checked);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  UnfoldController& _unfold;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
