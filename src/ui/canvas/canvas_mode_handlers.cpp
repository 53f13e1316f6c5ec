// The mode operations that the input routing calls, in their least form:
// the measure click toggles the best hit and a range drag selects the
// measurable figures inside it, the distance-mode lookups work on the
// distance groups, and the other modes' handlers do nothing yet. Each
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

void DrawingView::_apply_click_toggle(QPointF pos, bool /*ctrl*/, bool /*alt*/) {
  const EntityList hits = HitTester::hit_entities(
      pt(pos), entities, [this](double x, double y) { return _to_screen(x, y); }, _hidden_layers, true,
      _spatial_grid.get(), [this](double x, double y) { return _to_dxf(x, y); });
  if (hits.empty()) return;
  measure_save_snapshot();
  DrawingEntity& hit = *hits.front();
  hit.selected = !hit.selected;
  if (hit.selected) hit.measure_group = _measure_cur_grp;
  _emit_selection_changed();
  update();
}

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

void DrawingView::select_similar_highlights() {
  measure_save_snapshot();
  for (const EntityPtr& e : _similar_highlights) {
    if (e) e->selected = true;
  }
  _similar_highlights.clear();
  _emit_selection_changed();
  update();
}

void DrawingView::clear_similar_highlights() {
  _similar_highlights.clear();
  emit similarHighlightsChanged(0);
  update();
}

// ---- manual mode ----

void DrawingView::_manual_press(QPointF, Qt::MouseButton, QPoint) {}
void DrawingView::_manual_move(QPointF pos) {
  _manual_hover = _to_dxf(pos.x(), pos.y());
  _schedule_update(16);
}
void DrawingView::_manual_save_state(bool) {}
void DrawingView::manual_undo() {}
void DrawingView::manual_redo() {}
void DrawingView::manual_delete_shape(const std::shared_ptr<ManualShape>&) {}
int DrawingView::copy_measurements() { return 0; }
void DrawingView::paste_measurements_at_cursor() {}

// ---- distance mode ----

void DrawingView::_distance_press(QPointF, Qt::MouseButton, QPoint, Qt::KeyboardModifiers) {}

double DrawingView::_point_to_segment_dist(double px, double py, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  if (len2 < 1e-18) return std::hypot(px - x1, py - y1);
  return HitTester::_ds({px, py}, {x1, y1}, {x2, y2});
}

PointF DrawingView::_distance_snap(PointF dxf_pt, QPointF screen_pos) const {
  const PointF s = pt(screen_pos);
  double best = 15.0;
  PointF out = dxf_pt;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted) continue;
    for (const PointF& v : e->points) {
      const PointF sv = _to_screen(v.x, v.y);
      const double d = std::hypot(sv.x - s.x, sv.y - s.y);
      if (d < best) {
        best = d;
        out = v;
      }
    }
  }
  return out;
}

std::optional<PointF> DrawingView::_distance_snap_strong(QPointF screen_pos) const {
  const PointF s = pt(screen_pos);
  double best = 30.0;
  std::optional<PointF> out;
  auto consider = [&](PointF p) {
    const PointF sp = _to_screen(p.x, p.y);
    const double d = std::hypot(sp.x - s.x, sp.y - s.y);
    if (d <= best) {
      best = d;
      out = p;
    }
  };
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->is_noise || e->points.empty()) continue;
    if (!_hidden_layers.empty() && _hidden_layers.count(e->layer)) continue;
    const PointList& pts = e->points;
    for (const PointF& v : pts) consider(v);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) consider({(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2});
    if (paints_closed(*e) && pts.size() > 2) consider({(pts.back().x + pts.front().x) / 2, (pts.back().y + pts.front().y) / 2});
    if (e->entity_type == "CIRCLE" || e->entity_type == "ARC") consider({e->arc_cx, e->arc_cy});
  }
  return out;
}

std::optional<DistancePick> DrawingView::_dist_hit_test(QPointF screen_pos) const {
  const PointF s = pt(screen_pos);
  double best = 12.0;
  std::optional<DistancePick> out;
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      const PointF a = _to_screen(segs[i].p1.x, segs[i].p1.y);
      const PointF b = _to_screen(segs[i].p2.x, segs[i].p2.y);
      const double d = _point_to_segment_dist(s.x, s.y, a.x, a.y, b.x, b.y);
      if (d <= best) {
        best = d;
        out = DistancePick{g, i, ""};
      }
    }
  }
  return out;
}

std::optional<DistancePick> DrawingView::_dist_pt_hit_test(QPointF screen_pos) const {
  const PointF s = pt(screen_pos);
  double best = 10.0;
  std::optional<DistancePick> out;
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      for (const char* end : {"p1", "p2"}) {
        const PointF& p = std::string_view(end) == "p1" ? segs[i].p1 : segs[i].p2;
        const PointF sp = _to_screen(p.x, p.y);
        const double d = std::hypot(sp.x - s.x, sp.y - s.y);
        if (d <= best) {
          best = d;
          out = DistancePick{g, i, end};
        }
      }
    }
  }
  return out;
}

void DrawingView::_dist_apply_range_selection(const RectF& screen_rect) {
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      const PointF m = _to_screen((segs[i].p1.x + segs[i].p2.x) / 2, (segs[i].p1.y + segs[i].p2.y) / 2);
      if (contains(screen_rect, m)) _dist_selected.insert({g, i});
    }
  }
  emit distanceChanged(_dist_groups);
}

void DrawingView::_dist_context_from_any_mode(const DistancePick&, QPoint) {}
bool DrawingView::dist_delete_selected() { return false; }
void DrawingView::dist_undo() {}
void DrawingView::dist_redo() {}
std::shared_ptr<DistancePick> DrawingView::_find_nearest_edge(QPointF) const { return nullptr; }

// ---- edit mode ----

void DrawingView::_edit_press(QPointF) {}
void DrawingView::_edit_move(QPointF) {}
void DrawingView::_edit_release(QPointF) {}
void DrawingView::_edit_context_menu(QPointF, QPoint) {}
void DrawingView::_edit_copy() {}
void DrawingView::_edit_paste() {}
void DrawingView::_edit_save_snapshot() {}
void DrawingView::edit_undo() {}
void DrawingView::edit_redo() {}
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

// ---- text mode ----

void DrawingView::_ann_press(QPointF, Qt::MouseButton, QPoint) {}
void DrawingView::_ann_move(QPointF) {}
std::shared_ptr<TextAnnotation> DrawingView::_ann_hit(QPointF) const { return nullptr; }
void DrawingView::_ann_edit(const std::shared_ptr<TextAnnotation>&) {}
void DrawingView::ann_undo() {}
void DrawingView::ann_redo() {}

// ---- print frame ----

std::string DrawingView::_print_frame_hit_test(double, double) const { return {}; }
void DrawingView::_print_frame_drag(QPointF) {}

}  // namespace korvane
