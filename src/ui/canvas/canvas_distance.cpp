// Distance mode on the widget: presses, the context menus, the nearest
// drawing edge for edge pick, the signal and the recovery save.
#include "core/figures/edge_outline.h"
#include "io/platform/recovery_save.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QMenu>

#include <cmath>
#include <functional>
#include <vector>

namespace korvane {

namespace {

// Pixel limits of edge pick, so the reach of the cursor feels the same at each zoom. The query box
// is wider than the hit limit, so an edge within 20 px is not lost at the border of the box.
constexpr double kEdgeHitPx = 20.0;
constexpr double kEdgeMinPx = 5.0;
constexpr double kEdgeQueryPx = 30.0;

}  // namespace

void DrawingView::_emit_distance_changed() { emit distanceChanged(_dist_groups); }

void DrawingView::_auto_recovery_save() {
  // Without a main window the drawing path is empty, and the save still runs.
  const QString drawing = _main_window_ref ? _main_window_ref->canvas_drawing_path() : QString();
  save_recovery_file(*this, drawing.toStdString());
}

// Distances are compared in screen pixels, but the edge comes back in drawing coordinates, so the
// caller can measure it directly. The comparison is strict: of two equally near edges the first
// one stays, and an edge exactly 20 px away is no hit.
std::optional<Segment> DrawingView::_find_nearest_edge(QPointF pos) const {
  const PointF s{pos.x(), pos.y()};
  std::vector<DrawingEntity*> cand;
  // The scale test also keeps the division below from meeting zero. Without a usable grid each
  // entity is tried.
  if (_spatial_grid && _scale > 0.0) {
    const PointF d = _to_dxf(s.x, s.y);
    // Pixels to drawing units: at a scale of 2, 30 px reach 15 units to each side.
    const double r = kEdgeQueryPx / _scale;
    cand = _spatial_grid->query_raw(d.x - r, d.y - r, d.x + r, d.y + r);
  } else {
    for (const EntityPtr& e : entities) {
      if (e) cand.push_back(e.get());
    }
  }
  double best = kEdgeHitPx;
  std::optional<Segment> out;
  for (DrawingEntity* ep : cand) {
    const DrawingEntity& e = *ep;
    const std::string& t = e.entity_type;
    // Fewer than two points must be dropped here, because n - 1 is unsigned and would wrap for an
    // empty list.
    if (e.deleted || e.points.size() < 2 || t == "TEXT" || t == "MTEXT" || t == "SOLID" || t == "HATCH") continue;
    if (!_hidden_layers.empty() && _hidden_layers.count(e.layer)) continue;
    const std::size_t n = e.points.size();
    // A closed outline has one more edge, from the last point back to the first: four points give
    // four edges closed and three open. If the first point is repeated at the end, that extra edge
    // has no length and falls to the pixel minimum below.
    const std::size_t edges = figure_edges_closed(e, _CLOSURE_TOL) ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
      const PointF& a = e.points[i];
      const PointF& b = e.points[(i + 1) % n];
      const PointF sa = _to_screen(a.x, a.y), sb = _to_screen(b.x, b.y);
      if (std::hypot(sb.x - sa.x, sb.y - sa.y) < kEdgeMinPx) continue;
      const double d = _point_to_segment_dist(s.x, s.y, sa.x, sa.y, sb.x, sb.y);
      if (d < best) {
        best = d;
        out = Segment{a, b};
      }
    }
  }
  return out;
}

// The branches run in a fixed order, and each active mode returns: right button, select mode, edge
// pick, Shift on an end point, then plain point placing. Select mode therefore wins over edge pick
// if both flags are set.
void DrawingView::_distance_press(QPointF pos, Qt::MouseButton button, QPoint global_pos,
                                  Qt::KeyboardModifiers modifiers) {
  if (button == Qt::RightButton) {
    if ((modifiers & Qt::ControlModifier) || _dist_select_mode || _dist_edge_pick || (modifiers & Qt::ShiftModifier)) {
      _distance_context_menu(global_pos);
      return;
    }
    // A right press places a point only on a strong snap; with none it opens the menu instead.
    const auto snapped = _distance_snap_strong(pos);
    if (!snapped) {
      _distance_context_menu(global_pos);
      return;
    }
    if (!_dist_start) {
      _dist_start = *snapped;
    } else {
      const PointF start = *_dist_start;
      _dist_append_segment(start, _dist_constrain(start, *snapped).first);
    }
    update();
    return;
  }
  if (button != Qt::LeftButton) return;

  if (_dist_select_mode) {
    if (const auto hit = _dist_hit_test(pos)) {
      const std::pair<int, int> key{hit->group, hit->segment};
      // erase returns 0 when the key was not there, so one press adds the segment and the next
      // removes it.
      if (!_dist_selected.erase(key)) _dist_selected.insert(key);
      emit distanceChanged(_dist_groups);
      update();
      return;
    }
    // A press on empty space drops the selection and may begin a drag; the rectangle stays unset
    // at the press itself.
    _dist_selected.clear();
    emit distanceChanged(_dist_groups);
    update();
    _dist_drag_start = PointF{pos.x(), pos.y()};
    _dist_drag_rect.reset();
    return;
  }

  if (_dist_edge_pick) {
    if (const auto edge = _find_nearest_edge(pos)) {
      const auto [a, b] = *edge;
      DistanceGroup& g = _cur_dist_grp();
      // The snapshot comes before the push, so it holds the groups without the new segment.
      dist_save_snapshot();
      DistanceSegment seg;
      seg.p1 = a;
      seg.p2 = b;
      // The length is stored without any scale-zone factor; painting applies that when it writes
      // the value.
      seg.dist_mm = std::hypot(b.x - a.x, b.y - a.y);
      // The size before the push is the index the new segment will get.
      seg.label = _dist_segment_label(g, g.segments.size());
      g.segments.push_back(std::move(seg));
      // The total must be renewed before the signal, so that receivers see a sum with the new
      // segment in it.
      g.recompute_total();
      _dist_edge_hover.reset();
      emit distanceChanged(_dist_groups);
    }
    update();
    return;
  }

  if (modifiers & Qt::ShiftModifier) {
    // When Shift finds no end point, the press falls through and places a point as usual.
    if (const auto end = _dist_pt_hit_test(pos)) {
      _dist_pt_drag = true;
      _dist_pt_drag_info = std::make_shared<DistancePick>(*end);
      dist_save_snapshot();
      setCursor(Qt::ClosedHandCursor);
      update();
      return;
    }
  }

  // An active snap is taken as it stands; only without one is the pressed position snapped here.
  const PointF point = _active_snap ? PointF{_active_snap->x, _active_snap->y}
                                    : _distance_snap(_to_dxf(pos.x(), pos.y()), pos);
  if (!_dist_start) {
    _dist_start = point;
  } else {
    const PointF start = *_dist_start;
    _dist_append_segment(start, _dist_constrain(start, point).first);
  }
  update();
}

void DrawingView::_distance_context_menu(QPoint global_pos) {
  const QPointF local = mapFromGlobal(global_pos);
  const auto hit = _dist_hit_test(local);
  QMenu menu(this);
  // Each action is kept with its callback, so the choice is matched by pointer and not by its
  // text. The callbacks run after the menu has closed.
  std::vector<std::pair<QAction*, std::function<void()>>> actions;
  auto add = [&](const QString& text, std::function<void()> fn) { actions.emplace_back(menu.addAction(text), std::move(fn)); };
  auto changed = [this] { emit distanceChanged(_dist_groups); };

  if (_dist_select_mode) {
    add(QStringLiteral("📏 計測モードに戻る"), [=, this] {
      _dist_select_mode = false;
      _dist_selected.clear();
      changed();
    });
  } else {
    add(QStringLiteral("🎯 選択削除モードへ"), [=, this] {
      _dist_select_mode = true;
      // Each mode entry switches the other mode off and drops a started segment, so choices made
      // here never leave both modes on.
      _dist_edge_pick = false;
      _dist_start.reset();
      changed();
    });
  }
  if (_dist_edge_pick) {
    add(QStringLiteral("📏 手動計測に戻る"), [=, this] {
      _dist_edge_pick = false;
      _dist_edge_hover.reset();
      changed();
    });
  } else {
    add(QStringLiteral("⚡ 簡易選択モードへ"), [=, this] {
      _dist_edge_pick = true;
      _dist_select_mode = false;
      _dist_start.reset();
      _dist_edge_hover.reset();
      changed();
    });
  }
  menu.addSeparator();
  if (_dist_start) add(QStringLiteral("↩ 始点キャンセル"), [this] { _dist_start.reset(); });
  if (hit) {
    const DistanceGroup* g = _dist_group_at(hit->group);
    const QString lbl = g && hit->segment >= 0 && hit->segment < static_cast<int>(g->segments.size())
                            ? QString::fromStdString(g->segments[hit->segment].label)
                            : QString();
    const std::pair<int, int> key{hit->group, hit->segment};
    add(QStringLiteral("🎯 %1 を選択").arg(lbl), [=, this] {
      // dist_delete_selected takes no argument, so the entries of a single segment first replace
      // the whole selection with that segment.
      _dist_selected = {key};
      changed();
    });
    add(QStringLiteral("🗑 %1 を削除").arg(lbl), [=, this] {
      _dist_selected = {key};
      dist_delete_selected();
    });
    menu.addSeparator();
  }
  if (!_dist_selected.empty()) {
    add(QStringLiteral("🗑 選択中 %1本 を削除").arg(_dist_selected.size()), [this] { dist_delete_selected(); });
  }
  if (const DistanceGroup* g = _dist_group_at(_dist_current_grp); g && !g->segments.empty()) {
    add(QStringLiteral("🗑 最後のセグメント削除"), [this] { _dist_delete_last_segment(); });
  }

  QAction* chosen = prompter().exec_menu(menu, global_pos);
  // A dismissed menu gives null and leaves the state as it was.
  if (!chosen) return;
  for (auto& [action, fn] : actions) {
    if (action == chosen) {
      fn();
      update();
      return;
    }
  }
}

void DrawingView::_dist_context_from_any_mode(const DistancePick& hit, QPoint global_pos) {
  const DistanceGroup* g = _dist_group_at(hit.group);
  // The hit is checked against the group before its label is read; a null group or an index out of
  // range opens no menu.
  if (!g || hit.segment < 0 || hit.segment >= static_cast<int>(g->segments.size())) return;
  QMenu menu(this);
  QAction* del = menu.addAction(QStringLiteral("🗑 %1 を削除").arg(QString::fromStdString(g->segments[hit.segment].label)));
  // A dismissed menu returns null, which differs from del, so nothing is deleted.
  if (prompter().exec_menu(menu, global_pos) != del) return;
  _dist_selected = {{hit.group, hit.segment}};
  dist_delete_selected();
  update();
}

}  // namespace korvane
