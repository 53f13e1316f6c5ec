// The measure panel, the side panel of measure mode: the hint, the measure
// purpose and sash unit, undo and the measure tools, the group rows (its
// MeasureGroups part), the room detection and AI entries, the measure table
// (its MeasureTablePanel part), the drag-selection rule and the label
// settings. Its own logic is the label settings shared by all modes, the
// colour dimming and the sash unit; every other control calls the
// operation of its family.
#pragma once

#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace korvane {

class AiSuggestController;
class BoundaryController;
class DimSnapController;
class DistancePanel;
class DrawingView;
class ManualPanel;
class MeasureGroups;
class MeasureTablePanel;
class PurposeController;
class RegionDetectController;
class RoomCloserController;
class WindowServices;

class MeasurePanel {
 public:
  // The controllers whose entries the panel shows or whose settings follow it.
  struct Parts {
    PurposeController& purpose;
    BoundaryController& boundary;
    AiSuggestController& ai;
    DimSnapController& dim_snap;
    RegionDetectController& region_detect;
    RoomCloserController& room_closer;
    DistancePanel& distance;
    ManualPanel& manual;
    MeasureTablePanel& table;
    MeasureGroups& groups;
  };
  struct Sources {
    // Hands the undo and redo buttons to their owner, which wires them.
    std::function<void(QPushButton* undo, QPushButton* redo)> attach_undo_buttons;
    // The tool switches' slots, the stored state of the 💡 switch, and the
    // look and signals of the switches once they exist.
    std::function<void(bool on)> rect_tool_toggled;
    std::function<void(bool on)> rect_tile_toggled;
    std::function<void(bool on)> delete_mode_toggled;
    std::function<bool()> stored_aux_highlights;
    std::function<void()> wire_tool_toggles;
    // The combined total follows a change of the label decimals.
    std::function<void()> update_combined_total;
  };
  // The panel's widgets, made by _build_measure_panel (null until then).
  struct Widgets {
    QComboBox* _meas_purpose_combo = nullptr;
    QComboBox* _sash_unit_combo = nullptr;
    QFrame* _purpose_nudge = nullptr;
    QLabel* _purpose_nudge_label = nullptr;
    QLabel* _meas_learn_label = nullptr;
    // The tool switches (the window's tool switches drive them).
    QPushButton* _btn_snap_toggle = nullptr;
    QPushButton* _btn_rect_tool = nullptr;
    QPushButton* _btn_rect_tile = nullptr;
    QPushButton* _btn_delete_mode = nullptr;
    QPushButton* _btn_aux_hl = nullptr;
    std::vector<QRadioButton*> _select_mode_radios;  // centroid, intersect, contain
    // Label settings, also kept in the settings store and the project.
    QSpinBox* _lbl_size_spin = nullptr;
    QSpinBox* _lbl_dp_spin = nullptr;
    QSpinBox* _lbl_vis_thr_spin = nullptr;
    QSpinBox* _vtx_marker_spin = nullptr;
    QSlider* _dim_slider = nullptr;
    QLabel* _dim_label = nullptr;
    QCheckBox* _chk_area_lbl = nullptr;
    QCheckBox* _chk_edge_lbl = nullptr;
    QCheckBox* _chk_fig_lbl = nullptr;
    QCheckBox* _chk_dxf_txt = nullptr;
    QCheckBox* _chk_edge_angle = nullptr;
    QCheckBox* _chk_grp_lbl = nullptr;
  };

  MeasurePanel(WindowServices& window, Parts parts, Sources sources);

  QWidget* _build_measure_panel();
  const Widgets& widgets() const { return _w; }

  // The label spins into the canvas, the distance and manual panels' copies
  // of them, and every table.
  void _update_label_settings();
  // The manual panel's decimals box changed: the label decimals follow.
  void _on_manual_dp_changed();
  void _on_dim_changed(int value);
  void _on_sash_unit_changed(int index);
  void _sync_sash_unit_enabled(const QString& purpose);
  // The measure purpose combo's slot.
  void _on_purpose_changed(int index);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  Parts _p;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
