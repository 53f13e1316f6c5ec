// The measure panel's two region tools: "部屋検出" finds the closed region
// around a clicked point and measures it as a new figure; "↔ 差分検出"
// compares the closed figures of an older DXF with the open drawing's and
// colours what changed.
#pragma once

#include "core/figures/figure_model.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace korvane {

class WindowServices;

class RegionDetectController {
 public:
  struct Sources {
    // The window's copy of the measure selection.
    std::function<EntityList&()> window_selection;
    // The measure table and the combined total from the window's selection.
    std::function<void()> refresh_tables;
  };
  // The two buttons, made by _build_region_buttons.
  struct Widgets {
    QPushButton* detect_btn = nullptr;
    QPushButton* diff_btn = nullptr;
  };

  RegionDetectController(WindowServices& window, Sources sources);

  // "部屋検出" (a switch) and "↔ 差分検出", in that order.
  QPushButton* _build_region_detect_button();
  QPushButton* _build_compare_button();
  const Widgets& widgets() const { return _w; }

  // Slot of "部屋検出": the canvas's detection mode with text, status and cursor.
  void _toggle_region_detect(bool state);
  // The switch off without its slot (a mode switch ends the detection).
  void _end_region_detect();
  // Room-region detection at a drawing point.
  void _handle_region_detect_click(double x, double y);
  // A press of the detection mode, in drawing coordinates: the detection
  // above, or what `_set_region_detect_handler` put in its place (tests).
  void _on_region_detect_press(double x, double y);
  void _set_region_detect_handler(std::function<void(double x, double y)> handler);
  // Slot of "↔ 差分検出": an older DXF against the open drawing's closed figures.
  void _compare_dxf_files();
  // The comparison once the old file's figures are read: colours, the result
  // box and the status; the number of differences found.
  long long _compare_with_old_figures(const EntityList& old_figures);

 private:
  WindowServices& _window;
  Sources _sources;
  Widgets _w;
  std::function<void(double x, double y)> _press_handler;
};

}  // namespace korvane
