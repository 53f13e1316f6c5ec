// The switches of the measure, manual and distance panels that change how a
// click on the canvas is taken: object snap, the two-point rectangle and its
// same-size tiling, the measure delete mode, the manual delete and split
// modes and the auxiliary highlights. Each slot keeps the canvas's flags and
// the buttons in step; a switch that turns another off unchecks its button,
// so that switch's own slot runs and the pressed one's status comes last.
// The panels own the buttons; this controller only drives them.
#pragma once

#include <QString>

#include <functional>

class QPushButton;

namespace korvane {

class DistancePanel;
class DrawingView;
class ManualPanel;
class WindowServices;

class ToolSwitchesController {
 public:
  // The measure panel's switches (null until that panel makes them).
  struct MeasureButtons {
    QPushButton* snap = nullptr;
    QPushButton* rect_tool = nullptr;
    QPushButton* rect_tile = nullptr;
    QPushButton* delete_mode = nullptr;
    QPushButton* aux_highlights = nullptr;
  };
  struct Panels {
    std::function<MeasureButtons()> measure_buttons;
    // The status line's permanent text; skipped before the status line exists.
    std::function<void(const QString& text)> status;
  };

  ToolSwitchesController(WindowServices& window, ManualPanel& manual, DistancePanel& distance, Panels panels);

  // Slots of the switches' toggled signals: each sets the canvas's flags,
  // turns the switches it excludes off and shows its status.
  void _on_snap_toggle(bool on);
  void _on_rect_tool_toggle(bool on);
  void _on_rect_tile_toggle(bool on);
  void _on_delete_mode_toggle(bool on);
  void _on_manual_delete_mode_toggle(bool on);
  void _on_manual_split_mode_toggle(bool on);
  // All three 💡 switches agree; the canvas's highlights follow; stored.
  void _on_aux_highlight_toggle(bool on);
  // A new 💡 switch for the manual and distance panels, in the stored state.
  QPushButton* _new_aux_hl_button();
  // The stored "show_aux_highlights"; off when it cannot be read.
  static bool _stored_aux_highlights();
  // Every tool switch off and its half-done canvas state forgotten (a
  // drawing or a project is opened); snap and 💡 keep their states.
  void _reset_rect_tool_state();
  // Look and signals of the measure and manual panels' switches (their
  // builders call these once).
  void _wire_measure_tool_toggles();
  void _wire_manual_tool_toggles();
  // Off: grey on #444; on: white on `on_bg` with an `on_border` border.
  static QString _tool_toggle_sheet(const QString& on_bg, const QString& on_border);
  // A status text without a time-out; skipped before the status line exists.
  void _tool_status(const QString& text);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  ManualPanel& _manual;
  DistancePanel& _distance;
  Panels _panels;
};

}  // namespace korvane
