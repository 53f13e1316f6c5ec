// Hand-picked boundaries of edit mode (lines and arcs picked A, B, C … that
// close a region the automatic composition does not find), and the two ways
// of clearing the measure selection.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>

class QGroupBox;
class QLabel;
class QPushButton;

namespace korvane {

class WindowServices;

class BoundaryController {
 public:
  struct Sources {
    // Switches the window to `mode` with its panel.
    std::function<void(AppMode mode)> switch_mode;
    // The measure selection's slot (table, undo buttons, notices).
    std::function<void(const EntityList& selected)> on_selection;
    // Every undo button pair follows its history.
    std::function<void()> update_undo_buttons;
  };
  // The edit panel's boundary box, made by _build_boundary_box (hidden until
  // the boundary sub-mode is chosen).
  struct Widgets {
    QGroupBox* box = nullptr;
    QLabel* hint = nullptr;
    QLabel* list = nullptr;
    QPushButton* calc_btn = nullptr;
    QPushButton* clear_btn = nullptr;
  };

  BoundaryController(WindowServices& window, Sources sources);

  QGroupBox* _build_boundary_box();
  const Widgets& widgets() const { return _w; }

  // The edit panel's boundary sub-mode: shows its box and starts an empty pick list.
  void _on_boundary_mode_enter();
  // The canvas's boundaryChanged: rewrites the pick list label.
  void _on_boundary_changed(const EntityList& segments);
  // "📐 面積計算": the region the picks bound becomes a measured figure.
  void _calc_boundary_area();
  // "✖ リセット".
  void _clear_boundary();
  // "全解除": deselects everything and empties the measure history.
  void _clear_all_selection();
  // Deselects everything after a confirmation; the measure history stays.
  void _clear_sel();

 private:
  WindowServices& _window;
  Sources _sources;
  Widgets _w;
};

}  // namespace korvane
