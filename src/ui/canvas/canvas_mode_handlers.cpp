// The mode operations that the input routing calls and that no mode's own
// file has taken over yet. Each mode's own file takes its entries over from here.
#include "core/canvas/hit_tester.h"
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"

#include <cmath>
#include <limits>

namespace korvane {

// ---- measure mode ----

void DrawingView::_corner_trim_box(const RectF& screen_rect) { _tools.box_trim.trim(screen_rect); }

}  // namespace korvane
