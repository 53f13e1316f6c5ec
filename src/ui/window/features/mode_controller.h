// The window's modes: switching the canvas to a mode shows that mode's side
// panel (or the output panel in its place), drops the half-finished tools of
// the other modes, ends region detection and print-frame placement, and sets
// the cursor, the status text and the toolbar state. It also sees the
// canvas's events before the canvas does (the distance mode's part-tag keys,
// the press that picks a room region) and refreshes the tables after an
// Escape the window passed on to the canvas.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace korvane {

class CombinedPanel;
class DistancePanel;
class ExportsController;
class GuidesController;
class ManualPanel;
class MeasurePanel;
class MeasureTablePanel;
class OutputPanelController;
class RegionDetectController;
class WindowServices;
class WindowToolbar;

class ModeController : public QObject {
  Q_OBJECT
 public:
  // The side panels a mode shows; null until the window builds them.
  struct Panels {
    QWidget* _panel_measure = nullptr;
    QWidget* _panel_edit = nullptr;
    QWidget* _panel_manual = nullptr;
    QWidget* _panel_text = nullptr;
    QWidget* _panel_distance = nullptr;
    QWidget* _panel_output = nullptr;
  };
  // The mode panels, the tables they refresh and the families a switch ends.
  struct Parts {
    WindowToolbar& toolbar;
    GuidesController& guides;
    RegionDetectController& region_detect;
    ExportsController& exports;
    OutputPanelController& output;
    MeasurePanel& measure;
    ManualPanel& manual;
    DistancePanel& distance;
    MeasureTablePanel& measure_table;
    CombinedPanel& combined;
  };
  // `show_message` shows a text on the status bar until the next one.
  ModeController(WindowServices& window, Parts parts, std::function<void(const QString&)> show_message);

  void set_panels(const Panels& panels) { _p = panels; }
  const Panels& panels() const { return _p; }

  // Switches the canvas to `mode` with its panel, cursor, status text and,
  // the first time, its guide.
  void _switch_mode(AppMode mode);
  // Slot of the output action: the output panel in place of the mode panel,
  // or back to the current mode's panel.
  void _toggle_output_panel(bool on);
  // Passes an Escape to the canvas (cancel the step under way, else undo
  // one), then refreshes what that step may have changed.
  void _escape_to_canvas(Qt::KeyboardModifiers modifiers);

  // Installed on the canvas: the part-tag keys and region detection's clicks.
  bool eventFilter(QObject* obj, QEvent* event) override;

 private:
  WindowServices& _window;
  Parts _parts;
  std::function<void(const QString&)> _show_message;
  Panels _p;
};

}  // namespace korvane
