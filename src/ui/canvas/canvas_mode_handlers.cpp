// The mode operations that the input routing calls, in their least form:
// a range drag selects the measurable figures inside it, the measure
// click's tools wait for their own files, and the other modes' handlers do nothing
// yet (distance mode has its own files). Each
// mode's own file takes its entries over from here.
#include "core/canvas/hit_tester.h"
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"

#include <cmath>
#include <limits>

namespace korvane {

namespace {

PointF pt(const QPointF& p) { return {p.x(), p.y()}; }

bool contains(const RectF& r, PointF p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

}  // namespace

// ---- measure mode ----

void DrawingView::_apply_range_selection(const RectF& screen_rect, bool ctrl, bool /*shift*/) {
  measure_save_snapshot();
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || !(e->area > 0.0) || !paints_closed(*e)) continue;
    if (!_hidden_layers.empty() && _hidden_layers.count(e->layer)) continue;
    if (!contains(screen_rect, _to_screen(e->centroid.x, e->centroid.y))) continue;
    e->selected = !ctrl;
    if (e->selected) e->measure_group = _measure_cur_grp;
  }
  _emit_selection_changed();
  update();
}

void DrawingView::_corner_trim_box(const RectF&) {}
void DrawingView::_show_context_menu(QPointF, QPoint) {}

void DrawingView::_delete_mode_click(QPointF) {}
void DrawingView::_rect_tool_click(QPointF) {}
void DrawingView::_corner_connect_click(QPointF) {}
void DrawingView::_corner_trim_click(QPointF) {}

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
