// The mode operations that the input routing calls, in their least form:
// the measure click's remaining tools wait for their own files, and the other
// modes' handlers do nothing yet (distance mode has its own files). Each
// mode's own file takes its entries over from here.
#include "core/canvas/hit_tester.h"
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"

#include <cmath>
#include <limits>

namespace korvane {

// ---- manual mode ----

void DrawingView::manual_delete_shape(const std::shared_ptr<ManualShape>&) {}
int DrawingView::copy_measurements() { return 0; }
void DrawingView::paste_measurements_at_cursor() {}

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

// ---- print frame ----

std::string DrawingView::_print_frame_hit_test(double, double) const { return {}; }
void DrawingView::_print_frame_drag(QPointF) {}
void DrawingView::_paint_print_frame(QPainter&) {}

}  // namespace korvane
