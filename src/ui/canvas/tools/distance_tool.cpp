/*
 * Turns mouse input in distance mode into segments, selections and moved ends on the canvas model,
 * and builds the matching menus. A press is tried in a fixed order: right button, select mode,
 * edge pick, Shift on a segment end, and last the plain placing of a point. The moves and the
 * release that follow carry on whichever drag the press began. Edge pick and end dragging take
 * their undo snapshot here before they touch a segment, while placed points go through the model's
 * _dist_append_segment.
 */
#include "ui/canvas/tools/distance_tool.h"

#include "core/figures/edge_outline.h"
#include "ui/canvas/canvas_labels.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace korvane {

namespace {

constexpr double kEdgeHitPx = 20.0;
constexpr double kEdgeMinPx = 5.0;
// Wider than the hit distance, so that an edge within 20 px of the pointer also lies inside the
// box asked of the grid.
constexpr double kEdgeQueryPx = 30.0;

PointF pt(QPointF p) { return {p.x(), p.y()}; }

}  // namespace

// The hovered edge is dropped with the switches, so an old one is not highlighted when edge pick
// is next turned on.
void DistanceTool::activate() {
  CanvasModel& m = canvas_.model();
  m._dist_select_mode = false;
  m._dist_edge_pick = false;
  m._dist_edge_hover.reset();
}

// Only unfinished input goes: finished segments, the selection and the mode switches in the model
// stay, and an end that was being dragged keeps the place the last move gave it.
void DistanceTool::cancel() {
  canvas_.model()._dist_start.reset();
  _dist_hover.reset();
  _dist_drag_start.reset();
  _dist_drag_rect.reset();
  _dist_pt_drag = false;
  _dist_pt_drag_info.reset();
  _dist_pt_hover.reset();
}

// Distances are compared in screen pixels, so the reach feels the same at each zoom, but the edge
// is returned in drawing coordinates. The result is empty when no edge is near enough.
std::optional<Segment> DistanceTool::find_nearest_edge(QPointF pos) const {
  const CanvasModel& m = canvas_.model();
  const PointF s{pos.x(), pos.y()};
  std::vector<DrawingEntity*> cand;
  if (m._spatial_grid && m._scale > 0.0) {
    const PointF d = m._to_dxf(s.x, s.y);
    // The query box is in drawing units: at a scale of 2 px per unit the 30 px become 15 units on
    // each side. The scale test above keeps this from dividing by zero.
    const double r = kEdgeQueryPx / m._scale;
    cand = m._spatial_grid->query_raw(d.x - r, d.y - r, d.x + r, d.y + r);
  } else {
    for (const EntityPtr& e : m.entities) {
      if (e) cand.push_back(e.get());
    }
  }
  double best = kEdgeHitPx;
  std::optional<Segment> out;
  for (DrawingEntity* ep : cand) {
    const DrawingEntity& e = *ep;
    const std::string& t = e.entity_type;
    if (e.deleted || e.points.size() < 2 || t == "TEXT" || t == "MTEXT" || t == "SOLID" || t == "HATCH") continue;
    if (!m._hidden_layers.empty() && m._hidden_layers.count(e.layer)) continue;
    const std::size_t n = e.points.size();
    // A closed outline of 4 points has 4 edges, the last running from point 3 back to point 0
    // through the modulo below; an open one has 3.
    const std::size_t edges = figure_edges_closed(e, CanvasLabels::kClosureTol) ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
      const PointF& a = e.points[i];
      const PointF& b = e.points[(i + 1) % n];
      const PointF sa = m._to_screen(a.x, a.y), sb = m._to_screen(b.x, b.y);
      if (std::hypot(sb.x - sa.x, sb.y - sa.y) < kEdgeMinPx) continue;
      const double d = m._point_to_segment_dist(s.x, s.y, sa.x, sa.y, sb.x, sb.y);
      // The strict comparison leaves out an edge exactly 20 px away, and of two equally near edges
      // the first one found stays.
      if (d < best) {
        best = d;
        out = Segment{a, b};
      }
    }
  }
  return out;
}

// ---- mouse ----

bool DistanceTool::press(const ToolMouse& event) {
  CanvasModel& m = canvas_.model();
  const QPointF pos = event.pos;
  const Qt::KeyboardModifiers modifiers = event.modifiers;
  if (event.button == Qt::RightButton) {
    // Ctrl, Shift and both special modes go straight to the menu, so a right click places a point
    // only in plain measuring, and there only on a strong snap.
    if ((modifiers & Qt::ControlModifier) || m._dist_select_mode || m._dist_edge_pick || (modifiers & Qt::ShiftModifier)) {
      context_menu(event.global);
      return true;
    }
    const auto snapped = m._distance_snap_strong(pt(pos));
    if (!snapped) {
      context_menu(event.global);
      return true;
    }
    if (!m._dist_start) {
      m._dist_start = *snapped;
    } else {
      const PointF start = *m._dist_start;
      m._dist_append_segment(start, m._dist_constrain(start, *snapped).first);
    }
    canvas_.repaint();
    return true;
  }
  if (event.button != Qt::LeftButton) return true;

  // A hit segment is toggled: erase returns 0 when the key was not selected, and then it is
  // inserted. A press on empty space clears the selection and only records where a range drag may
  // begin; the rectangle appears with the first move.
  if (m._dist_select_mode) {
    if (const auto hit = m._dist_hit_test(pt(pos))) {
      const std::pair<int, int> key{hit->group, hit->segment};
      if (!m._dist_selected.erase(key)) m._dist_selected.insert(key);
      canvas_.distance_changed();
      canvas_.repaint();
      return true;
    }
    m._dist_selected.clear();
    canvas_.distance_changed();
    canvas_.repaint();
    _dist_drag_start = pt(pos);
    _dist_drag_rect.reset();
    return true;
  }

  // One click makes a whole segment, without a start point. The stored length is the plain
  // distance in drawing coordinates; scale zones are applied when it is painted. The label is
  // asked for before the push, so the index passed is the one the new segment will get.
  if (m._dist_edge_pick) {
    if (const auto edge = find_nearest_edge(pos)) {
      const auto [a, b] = *edge;
      DistanceGroup& g = m._cur_dist_grp();
      m.dist_save_snapshot();
      DistanceSegment seg;
      seg.p1 = a;
      seg.p2 = b;
      seg.dist_mm = std::hypot(b.x - a.x, b.y - a.y);
      seg.label = m._dist_segment_label(g, g.segments.size());
      g.segments.push_back(std::move(seg));
      g.recompute_total();
      m._dist_edge_hover.reset();
      canvas_.distance_changed();
    }
    canvas_.repaint();
    return true;
  }

  // The snapshot is taken once at the press, so the many moves of one drag share a single undo
  // step. With no end under the pointer the press falls through and places a point as usual.
  if (modifiers & Qt::ShiftModifier) {
    if (const auto end = m._dist_pt_hit_test(pt(pos))) {
      _dist_pt_drag = true;
      _dist_pt_drag_info = std::make_shared<DistancePick>(*end);
      m.dist_save_snapshot();
      canvas_.set_cursor(Qt::ClosedHandCursor);
      canvas_.repaint();
      return true;
    }
  }

  // A snap already shown wins, so the point lands where the marker is; otherwise the model snaps
  // the pointer position itself.
  const PointF point = m._active_snap ? PointF{m._active_snap->x, m._active_snap->y}
                                      : m._distance_snap(canvas_.to_dxf(pos), pt(pos));
  if (!m._dist_start) {
    m._dist_start = point;
  } else {
    const PointF start = *m._dist_start;
    m._dist_append_segment(start, m._dist_constrain(start, point).first);
  }
  canvas_.repaint();
  return true;
}

bool DistanceTool::move(const ToolMouse& event) {
  CanvasModel& m = canvas_.model();
  const QPointF qpos = event.pos;
  const PointF p = pt(qpos);
  const bool left = event.buttons & Qt::LeftButton;
  if (_dist_pt_drag && _dist_pt_drag_info && left) {
    const DistancePick info = *_dist_pt_drag_info;
    const PointF d = m._to_dxf(p.x, p.y);
    const PointF snapped = m._distance_snap(d, p);
    // The pick holds indexes, not pointers, so both are checked against the present lists before
    // the end is moved.
    if (info.group >= 0 && info.group < static_cast<int>(m._dist_groups.size()) && m._dist_groups[info.group]) {
      DistanceGroup& g = *m._dist_groups[info.group];
      if (info.segment >= 0 && info.segment < static_cast<int>(g.segments.size())) {
        DistanceSegment& seg = g.segments[info.segment];
        (info.end == "p1" ? seg.p1 : seg.p2) = snapped;
        seg.dist_mm = std::hypot(seg.p2.x - seg.p1.x, seg.p2.y - seg.p1.y);
        // The total is summed afresh on each move and leaves out subtracted segments: lengths 300
        // and 200 with the second subtracted give 300.
        g.total_mm = 0.0;
        for (const DistanceSegment& s : g.segments) {
          if (!s.subtract) g.total_mm += s.dist_mm;
        }
      }
    }
    canvas_.repaint();
    return true;
  }
  if (m._dist_select_mode && _dist_drag_start && left) {
    _dist_drag_rect = rect_between(*_dist_drag_start, p);
    canvas_.repaint();
    return true;
  }
  if (m._dist_edge_pick) {
    m._active_snap.reset();
    auto edge = find_nearest_edge(qpos);
    // Two picks count as the same when both are present and equal, or both are missing. Only a
    // real change schedules a repaint, so sliding along one edge costs no painting.
    const bool same = (edge && m._dist_edge_hover) ? *edge == *m._dist_edge_hover : (!edge && !m._dist_edge_hover);
    if (!same) {
      m._dist_edge_hover = edge;
      canvas_.schedule_repaint(16);
    }
    return true;
  }
  _dist_hover = m._to_dxf(p.x, p.y);
  if (event.modifiers & Qt::ShiftModifier) {
    const auto hover = m._dist_pt_hit_test(p);
    const bool same = (hover && _dist_pt_hover) ? *hover == *_dist_pt_hover : (!hover && !_dist_pt_hover);
    if (!same) {
      _dist_pt_hover = hover ? std::make_shared<DistancePick>(*hover) : nullptr;
      canvas_.set_cursor(hover ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
  } else if (_dist_pt_hover) {
    _dist_pt_hover.reset();
    canvas_.set_cursor(Qt::ArrowCursor);
  }
  if (m._dist_start) canvas_.repaint();
  return true;
}

bool DistanceTool::release(const ToolMouse&) {
  CanvasModel& m = canvas_.model();
  // Listeners hear of a moved end once, here, and not during the moves. A range drag is applied
  // only if a rectangle exists, so a press without movement just clears the drag start.
  if (_dist_pt_drag) {
    _dist_pt_drag = false;
    _dist_pt_drag_info.reset();
    canvas_.set_cursor(Qt::ArrowCursor);
    canvas_.distance_changed();
    canvas_.repaint();
  } else if (m._dist_select_mode && _dist_drag_rect) {
    m._dist_apply_range_selection(*_dist_drag_rect);
    _dist_drag_start.reset();
    _dist_drag_rect.reset();
    canvas_.repaint();
  } else {
    _dist_drag_start.reset();
    _dist_drag_rect.reset();
  }
  return true;
}

void DistanceTool::escape() {
  CanvasModel& m = canvas_.model();
  if (m._dist_start) m._dist_start.reset();
  else if (_dist_drag_start || _dist_drag_rect) {
    _dist_drag_start.reset();
    _dist_drag_rect.reset();
  } else if (!m._dist_selected.empty()) m._dist_selected.clear();
  else m.dist_undo();
  canvas_.repaint();
}

// ---- menus ----

void DistanceTool::context_menu(QPoint global_pos) {
  CanvasModel& m = canvas_.model();
  const QPointF local = canvas_.from_global(global_pos);
  const auto hit = m._dist_hit_test(pt(local));
  QMenu menu(canvas_.dialog_parent());
  // Each entry is paired with its function, and the function runs only after the menu has closed
  // and returned the chosen action. The functions therefore copy local values such as the hit key
  // and refer only to the model.
  std::vector<std::pair<QAction*, std::function<void()>>> actions;
  auto add = [&](const QString& text, std::function<void()> fn) { actions.emplace_back(menu.addAction(text), std::move(fn)); };
  auto changed = [this] { canvas_.distance_changed(); };

  if (m._dist_select_mode) {
    add(QStringLiteral("📏 計測モードに戻る"), [=, &m] {
      m._dist_select_mode = false;
      m._dist_selected.clear();
      changed();
    });
  } else {
    // Select mode and edge pick exclude each other: turning one on turns the other off and drops a
    // start point under way.
    add(QStringLiteral("🎯 選択削除モードへ"), [=, &m] {
      m._dist_select_mode = true;
      m._dist_edge_pick = false;
      m._dist_start.reset();
      changed();
    });
  }
  if (m._dist_edge_pick) {
    add(QStringLiteral("📏 手動計測に戻る"), [=, &m] {
      m._dist_edge_pick = false;
      m._dist_edge_hover.reset();
      changed();
    });
  } else {
    add(QStringLiteral("⚡ 簡易選択モードへ"), [=, &m] {
      m._dist_edge_pick = true;
      m._dist_select_mode = false;
      m._dist_start.reset();
      m._dist_edge_hover.reset();
      changed();
    });
  }
  menu.addSeparator();
  if (m._dist_start) add(QStringLiteral("↩ 始点キャンセル"), [&m] { m._dist_start.reset(); });
  if (hit) {
    const DistanceGroup* g = m._dist_group_at(hit->group);
    const QString lbl = g && hit->segment >= 0 && hit->segment < static_cast<int>(g->segments.size())
                            ? QString::fromStdString(g->segments[hit->segment].label)
                            : QString();
    const std::pair<int, int> key{hit->group, hit->segment};
    add(QStringLiteral("🎯 %1 を選択").arg(lbl), [=, &m] {
      m._dist_selected = {key};
      changed();
    });
    // dist_delete_selected works on the selection, so the selection is first replaced by this one
    // segment; otherwise other selected segments would go with it.
    add(QStringLiteral("🗑 %1 を削除").arg(lbl), [=, &m] {
      m._dist_selected = {key};
      m.dist_delete_selected();
    });
    menu.addSeparator();
  }
  if (!m._dist_selected.empty()) {
    add(QStringLiteral("🗑 選択中 %1本 を削除").arg(m._dist_selected.size()), [&m] { m.dist_delete_selected(); });
  }
  if (const DistanceGroup* g = m._dist_group_at(m._dist_current_grp); g && !g->segments.empty()) {
    add(QStringLiteral("🗑 最後のセグメント削除"), [&m] { m._dist_delete_last_segment(); });
  }

  QAction* chosen = prompter().exec_menu(menu, global_pos);
  if (!chosen) return;
  for (auto& [action, fn] : actions) {
    if (action == chosen) {
      fn();
      canvas_.repaint();
      return;
    }
  }
}

// A pick whose group or segment no longer exists opens no menu. Closing the menu without a choice
// returns something other than the delete action and changes nothing.
void DistanceTool::context_from_any_mode(const DistancePick& hit, QPoint global_pos) {
  CanvasModel& m = canvas_.model();
  const DistanceGroup* g = m._dist_group_at(hit.group);
  if (!g || hit.segment < 0 || hit.segment >= static_cast<int>(g->segments.size())) return;
  QMenu menu(canvas_.dialog_parent());
  QAction* del = menu.addAction(QStringLiteral("🗑 %1 を削除").arg(QString::fromStdString(g->segments[hit.segment].label)));
  if (prompter().exec_menu(menu, global_pos) != del) return;
  m._dist_selected = {{hit.group, hit.segment}};
  m.dist_delete_selected();
  canvas_.repaint();
}

}  // namespace korvane
