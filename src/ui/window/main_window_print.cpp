// What the canvas's print image asks of the window: the floor areas and the
// label decimals.
#include "ui/window/main_window.h"

#include <QSpinBox>

namespace korvane {

std::optional<FloorSummary> MainWindow::canvas_floor_summary() const {
  if (!_view || !_lbl_dp_spin) return std::nullopt;
  return _calc_floor_summary();
}

std::optional<int> MainWindow::canvas_label_decimals() const {
  if (!_lbl_dp_spin) return std::nullopt;
  return _lbl_dp_spin->value();
}

}  // namespace korvane
