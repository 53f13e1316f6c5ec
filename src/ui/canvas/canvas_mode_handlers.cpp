// The mode operations that the input routing calls and that no mode's own
// file has taken over yet. Each mode's own file takes its entries over from here.
#include "core/canvas/hit_tester.h"
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"

#include <cmath>
#include <limits>

namespace korvane {

// ---- edit mode ----

void DrawingView::_emit_edit_history_step(int step) {
  _edit_history_step = step;
  try {
    emit entitiesEdited();
  } catch (...) {
    _edit_history_step = 0;
    throw;
  }
  _edit_history_step = 0;
}

}  // namespace korvane
