// The scale of the open drawing on the window side: the zone panel with the
// base scale, the zone list and its edit and delete buttons; applying a
// detected, confirmed or calibrated scale as one whole-drawing zone; the
// refresh after a scale change; the non-modal scale confirmation dialog; and
// the two-point calibration of the whole drawing (the canvas side is the
// calibration tool).
#pragma once

#include "core/figures/geometry_types.h"

#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace korvane {

class LearningController;
class ScaleConfirmDialog;
class ScaleZonePanel;
class WindowServices;
struct ScaleDetectionResult;

class ScaleZonesController {
 public:
  // The tables that show real-size values, rebuilt after a scale change.
  struct Sources {
    std::function<void()> refresh_combined_total;
    std::function<void()> refresh_measure_table;
    // The manual and distance tables, where their panels exist.
    std::function<void()> refresh_manual_and_distance_tables;
  };

  ScaleZonesController(WindowServices& window, LearningController& learning, Sources sources);

  QWidget* _build_scale_zone_panel();
  // The zone panel (null until it is built).
  ScaleZonePanel* panel() const { return _scale_zone_panel; }

  void _on_base_scale_changed(int idx);
  void _on_add_scale_zone();
  void _on_clear_scale_zones();
  void _update_scale_zone_list();
  void _edit_scale_zone(int zone_idx);
  void _delete_scale_zone(int zone_idx);
  // One zone over every vertex of the drawing plus 10 % on each side, with
  // base scale 1; only the base scale when there is no vertex. Neither
  // repaints nor refreshes: callers follow with _after_scale_applied.
  void _apply_detected_scale_as_zone(double target_scale, std::optional<double> print_scale = std::nullopt);
  void _after_scale_applied();
  // Selects "1/" + base scale in the base-scale choice, its signals blocked.
  void _show_base_scale_in_choice();
  // Zone list, canvas and the tables that show real-size values.
  void _zone_refresh();

  // ---- the scale confirmation ----
  ScaleConfirmDialog* _open_scale_confirm_dialog(const ScaleDetectionResult& sc_result);
  // Closes the open confirmation dialog without its accept or reject taking effect.
  void _close_scale_confirm_dialog();
  // The open confirmation dialog; null when none is open.
  ScaleConfirmDialog* confirm_dialog() const;
  // The project-learning restore of the drawing just opened waits for the
  // answer of its scale confirmation.
  void set_learning_restore_pending(bool pending) { _learning_restore_pending = pending; }
  // The project-learning restore that waited for the scale confirmation,
  // once it is answered.
  void _run_pending_learning_restore();

  // ---- two-point calibration ----
  void _start_calibration();
  // The two clicked points, in drawing coordinates.
  void _on_calibration_complete(PointF p1, PointF p2);
  // A zone around the measured line, beside the zones there are.
  void _append_calibration_zone(PointF p1, PointF p2, double target_scale);

 private:
  WindowServices& _window;
  LearningController& _learning;
  Sources _sources;
  ScaleZonePanel* _scale_zone_panel = nullptr;
  QPointer<ScaleConfirmDialog> _scale_dlg;
  bool _learning_restore_pending = false;
};

}  // namespace korvane
