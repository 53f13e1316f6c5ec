/*
 * Turns mouse input into edits of the drawing: dragging vertices, selecting, copying and pasting,
 * adding lines, marking short lines as noise, picking boundary segments and building closed
 * figures from user lines. A press starts either a vertex drag or a rubber band, pointer moves
 * update it, and end_press finishes whichever is open. Entities, selection, clipboard and undo
 * history live in the CanvasModel, while the tool holds only the state of the current gesture. An
 * edit takes save_edit_snapshot before it touches an entity and announces itself through
 * entities_edited afterwards. Pointer state is kept in screen pixels, entity points in drawing
 * units, with _to_screen and _to_dxf between them.
 */
#include "ui/canvas/tools/edit_tool.h"

#include "core/canvas/edit_undo_state.h"
#include "core/canvas/snap_engine.h"
#include "io/learning/learning_db.h"
#include "core/canvas/hit_tester.h"
#include "core/canvas/spatial_grid.h"
#include "core/figures/edit_diff.h"
#include "core/figures/figure_labels.h"
#include "core/geometry/line_connector.h"
#include "core/picking/line_work_generation.h"
#include "io/dxf/dxf_tokenizer.h"
#include "ui/app/uncaught_error.h"
#include "ui/window/prompter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <unordered_set>

namespace korvane {

namespace {

PointF pt(const QPointF& p) { return {p.x(), p.y()}; }

bool is_line(const DrawingEntity& e) { return e.entity_type == "LINE"; }

// Measures between the first two points only. Fewer than two points give 0.0, which would pass as
// a very short line, so the callers here check the point count first.
double line_length(const DrawingEntity& e) {
  if (e.points.size() < 2) return 0.0;
  return std::hypot(e.points[1].x - e.points[0].x, e.points[1].y - e.points[0].y);
}

// Takes degrees as atan2 gives them, from -180 to 180, with a tolerance of 2 degrees. Both ends of
// the range count, because a line drawn leftwards comes out near 180 or -180: 178.5 is horizontal,
// 177 is not.
bool horizontal_angle(double a) { return (a >= -2.0 && a <= 2.0) || a >= 178.0 || a <= -178.0; }
bool vertical_angle(double a) { return (a >= 88.0 && a <= 92.0) || (a >= -92.0 && a <= -88.0); }

// Half-even rounding to whole numbers for the texts of the noise dialog.
QString even_round(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return QString::number(std::nearbyint(v * f) / f, 'f', decimals);
}

}  // namespace


void EditTool::activate() { canvas_.model()._edit_selected.clear(); }

// Ends whatever gesture is open. A rubber band is dropped without selecting, but a vertex drag is
// completed through end_press, so that the area, the grid and the composed figures match the moved
// vertex.
void EditTool::cancel() {
  // A vertex drag ends where the vertex is: its history step was taken at
  // the press.
  if (_drag_ent) end_press();
  _edit_rubber_start.reset();
  _edit_rubber_rect.reset();
  _edit_click_candidate.reset();
  _edit_drag_moved = false;
  _hover_pt.reset();
  canvas_.model()._add_line_first.reset();
}

void EditTool::new_drawing() {
  // The figures of the old drawing go: nothing of them is finished.
  _drag_ent.reset();
  _drag_pt_idx = -1;
  _drag_offset = {0.0, 0.0};
  cancel();
}

bool EditTool::press(const ToolMouse& event) {
  CanvasModel& m = canvas_.model();
  if (event.button == Qt::LeftButton) {
    left_press(event.pos);
  } else if (event.button == Qt::RightButton) {
    // With a line half drawn, the right button takes back its first point instead of opening the
    // menu. The next right click then gets the menu.
    if (m.edit_submode == m.EDIT_ADD_LINE && m._add_line_first) {
      m._add_line_first.reset();
      canvas_.repaint();
    } else {
      context_menu(event.pos, event.global);
    }
  }
  return true;
}

bool EditTool::move(const ToolMouse& event) {
  // A vertex drag whose release never came (it went to another window)
  // ends at the first move without the button: the vertex never follows a
  // free pointer.
  if (_drag_ent && !(event.buttons & Qt::LeftButton)) {
    end_press();
    return true;
  }
  pointer_move(event.pos);
  return true;
}

bool EditTool::release(const ToolMouse&) {
  end_press();
  return true;
}

// Undoes one layer per key press: first the pending line start, then the selection, and only when
// both are empty an edit step. Escape with something selected therefore changes no geometry.
void EditTool::escape() {
  CanvasModel& m = canvas_.model();
  if (m._add_line_first) m._add_line_first.reset();
  else if (!m._edit_selected.empty()) m._edit_selected.clear();
  else if (!m._edit_undo_stack.empty()) canvas_.edit_undo();
  canvas_.repaint();
}

// ---- pointer ----

void EditTool::left_press(QPointF pos) {
  // Chooses what the press means. The add-line and boundary modes handle it completely as a click;
  // otherwise a vertex near the pointer starts a drag, and anything else starts a rubber band
  // whose outcome is decided at release.
  CanvasModel& m = canvas_.model();
  if (m.edit_submode == m.EDIT_ADD_LINE) {
    add_line_click(pos);
    return;
  }
  if (m.edit_submode == m.EDIT_BOUNDARY) {
    boundary_click(pos);
    return;
  }
  if (const auto hit = m._find_nearest_endpoint(pt(pos))) {
    // The snapshot and the remembered area must come before the first move, since pointer_move
    // writes straight into the entity. The whole drag is then a single undo step, and end_press
    // can refresh the area against the starting value.
    canvas_.save_edit_snapshot();
    const EntityPtr& ent = hit->first;
    edit_diff::remember_area0(*ent);
    _drag_ent = ent;
    _drag_pt_idx = hit->second;
    const PointF v = ent->points[static_cast<std::size_t>(_drag_pt_idx)];
    const PointF s = m._to_screen(v.x, v.y);
    // Keeps the gap between pointer and vertex so the vertex does not jump at the first move. With
    // the vertex at screen (100, 100) and a press at (103, 98) the offset is (3, -2), which
    // pointer_move subtracts again.
    _drag_offset = {pos.x() - s.x, pos.y() - s.y};
    // Dragging a vertex of an already selected entity keeps a multiple selection as it is. An
    // unselected entity becomes the only selected one.
    if (std::find(m._edit_selected.begin(), m._edit_selected.end(), ent) == m._edit_selected.end()) m._edit_selected = {ent};
    _edit_rubber_start.reset();
    _edit_rubber_rect.reset();
    canvas_.repaint();
    return;
  }
  const EntityList hits = HitTester::hit_entities(
      pt(pos), m.entities, [&m](double x, double y) { return m._to_screen(x, y); }, m._hidden_layers, false,
      m._spatial_grid.get(), [&m](double x, double y) { return m._to_dxf(x, y); });
  // The hit is only remembered here. end_press selects it if the pointer has stayed close to the
  // press, so starting a rubber band on top of an entity does not select that entity.
  _edit_click_candidate = hits.empty() ? nullptr : hits.front();
  _edit_rubber_start = pt(pos);
  _edit_rubber_rect.reset();
  _edit_drag_moved = false;
  canvas_.repaint();
}

// Runs for every pointer move and has three outcomes: it moves the dragged vertex, stretches the
// rubber band, or only updates the hover point. The drag returns early, so hover and rubber band
// stay untouched while a vertex is held.
void EditTool::pointer_move(QPointF pos) {
  CanvasModel& m = canvas_.model();
  _edit_cursor = pt(pos);
  // The index is checked on every move because the point list belongs to the entity and could have
  // become shorter since the press.
  if (_drag_ent && _drag_pt_idx >= 0 && _drag_pt_idx < static_cast<int>(_drag_ent->points.size())) {
    const QPointF target = pos - QPointF(_drag_offset.x, _drag_offset.y);
    const std::optional<PointF> snap = m._find_snap_point(pt(target), std::make_pair(_drag_ent, _drag_pt_idx));
    PointF p = snap ? *snap : m._to_dxf(target.x(), target.y());
    const PointF cur = _drag_ent->points[static_cast<std::size_t>(_drag_pt_idx)];
    // The constraint is applied after snapping and therefore wins over it. Under H the vertex
    // keeps its current y even if the snap point lies higher; since y is never changed, the vertex
    // stays on its original row for the whole drag.
    if (m._line_constraint == "H") p.y = cur.y;
    else if (m._line_constraint == "V") p.x = cur.x;
    PointList moved = _drag_ent->points;
    moved[static_cast<std::size_t>(_drag_pt_idx)] = p;
    _drag_ent->points = std::move(moved);
    // The cached box and the centroid both derive from the points, so they are renewed with each
    // move. The area, the spatial grid and the composed figures wait for end_press.
    _drag_ent->_bbox.reset();
    update_centroid(*_drag_ent);
    canvas_.begin_interaction();
    canvas_.schedule_repaint(16);
    return;
  }
  std::optional<PointF> hover;
  if (const auto hit = m._find_nearest_endpoint(pt(pos)))
    hover = hit->first->points[static_cast<std::size_t>(hit->second)];
  // Compares presence first and coordinates second, so neither optional is read while empty. A
  // plain move over the canvas then repaints only when the hovered vertex changes, except in
  // add-line mode, where the preview follows the pointer.
  const bool changed = hover.has_value() != _hover_pt.has_value() ||
                       (hover && (hover->x != _hover_pt->x || hover->y != _hover_pt->y));
  _hover_pt = hover;
  if (_edit_rubber_start) {
    const PointF s = *_edit_rubber_start;
    // The flag stays set once the pointer has been more than 5 pixels away. Going out 8 pixels and
    // back to the start is therefore still a drag and not a click.
    if (std::hypot(pos.x() - s.x, pos.y() - s.y) > 5.0) _edit_drag_moved = true;
    // The minimum and the absolute difference keep width and height non-negative whichever way the
    // band is pulled: from (50, 80) to (20, 100) gives x 20, y 80, width 30, height 20.
    _edit_rubber_rect = RectF{std::min(s.x, pos.x()), std::min(s.y, pos.y()), std::abs(pos.x() - s.x),
                              std::abs(pos.y() - s.y)};
    canvas_.begin_interaction();
    canvas_.schedule_repaint(16);
  } else if (changed || m.edit_submode == m.EDIT_ADD_LINE) {
    canvas_.schedule_repaint(16);
  }
}

// Closes a vertex drag or a rubber band and clears the gesture state. It also serves cancel and a
// release that was missed, and with nothing open it only repaints.
void EditTool::end_press() {
  CanvasModel& m = canvas_.model();
  if (_drag_ent) {
    // The area is refreshed and the entity put into the grid before the composed figures are
    // rebuilt, and listeners are told last. They then see the finished state rather than an
    // intermediate one.
    edit_diff::refresh_area(*_drag_ent);
    if (m._spatial_grid) m._spatial_grid->insert(_drag_ent);
    m._rebuild_composed();
    canvas_.entities_edited();
    _drag_ent.reset();
    _drag_pt_idx = -1;
    _drag_offset = {0.0, 0.0};
  } else if (_edit_rubber_start) {
    if (_edit_drag_moved && _edit_rubber_rect) {
      // A band must exceed 5 pixels in both directions to select. One of 40 by 3 pixels counts as
      // a drag but does nothing, leaving the previous selection in place.
      if (_edit_rubber_rect->width > 5.0 && _edit_rubber_rect->height > 5.0) rubber_select(*_edit_rubber_rect);
    } else if (!_edit_drag_moved) {
      // A click replaces the selection with the entity found at the press. On empty ground the
      // candidate is null, so the click just clears the selection.
      m._edit_selected.clear();
      if (_edit_click_candidate) m._edit_selected.push_back(_edit_click_candidate);
    }
  }
  _edit_rubber_start.reset();
  _edit_rubber_rect.reset();
  _edit_click_candidate.reset();
  _edit_drag_moved = false;
  canvas_.repaint();
}

void EditTool::rubber_select(const RectF& r) {
  // Replaces the selection with the entities whose points all lie inside the rectangle, edges
  // included. An entity with one vertex outside is left out. Empty ones are skipped beforehand
  // because all_of is true for an empty list.
  CanvasModel& m = canvas_.model();
  m._edit_selected.clear();
  for (const EntityPtr& e : m.entities) {
    if (!e || e->deleted || e->is_composed || e->points.empty()) continue;
    const bool inside = std::all_of(e->points.begin(), e->points.end(), [&](const PointF& p) {
      const PointF s = m._to_screen(p.x, p.y);
      return s.x >= r.x && s.x <= r.x + r.width && s.y >= r.y && s.y <= r.y + r.height;
    });
    if (inside) m._edit_selected.push_back(e);
  }
}

// ---- copy and paste ----

void EditTool::copy() {
  // Fills the clipboard with separate DrawingEntity objects, so later edits of the originals do
  // not reach it. The link to the raw record is dropped, and the source handle with a zero offset
  // is noted in its place.
  CanvasModel& m = canvas_.model();
  m._clipboard_entities.clear();
  for (const EntityPtr& e : m._edit_selected) {
    if (!e) continue;
    auto copy = std::make_shared<DrawingEntity>(*e);
    copy->_raw.reset();
    // An existing source handle is kept together with its offset. Copying something that was
    // itself pasted thus still refers to the first source, and paste goes on adding to the
    // distance from there.
    if (e->_raw && !copy->extra()._paste_src_handle) {
      copy->extra_mut()._paste_src_handle = e->_raw->handle_value ? dxf::format_handle(e->_raw->handle_value) : std::string();
      copy->extra_mut()._paste_dx = 0.0;
      copy->extra_mut()._paste_dy = 0.0;
    }
    m._clipboard_entities.push_back(std::move(copy));
  }
}

void EditTool::paste() {
  // Adds shifted duplicates of the clipboard entries and selects them. The shift is measured from
  // the clipboard copy and not from the previous paste, so pasting twice without a new copy puts
  // both sets in the same place.
  CanvasModel& m = canvas_.model();
  if (m._clipboard_entities.empty()) return;
  canvas_.save_edit_snapshot();
  constexpr double dx = 2000.0;
  constexpr double dy = -2000.0;
  // New ids continue above the highest one in use, deleted entities included, so no id is handed
  // out twice: with a highest id of 41, three pasted entities get 42, 43 and 44.
  long long top = 0;
  for (const EntityPtr& e : m.entities)
    if (e) top = std::max(top, e->entity_id);
  EntityList pasted;
  long long k = 0;
  for (const EntityPtr& src : m._clipboard_entities) {
    auto e = std::make_shared<DrawingEntity>(*src);
    e->entity_id = top + 1 + k++;
    e->_raw.reset();
    e->deleted = false;
    // Must be asked before points.mut() changes the points, because afterwards the two lists may
    // no longer be the same one. When they were shared, the shifted points are assigned below,
    // which keeps the sharing and avoids a second shift.
    const bool vertices_are_points = e->_bulge_pts.shares_with(e->points);
    for (PointF& p : e->points.mut()) p = {p.x + dx, p.y + dy};
    e->centroid = {e->centroid.x + dx, e->centroid.y + dy};
    // The arc centre is stored apart from the points and has to be moved with them. A radius of
    // 0.0 means there is no arc to move.
    if (e->arc().arc_r != 0.0) {
      e->arc_mut().arc_cx += dx;
      e->arc_mut().arc_cy += dy;
    }
    if (vertices_are_points)
      e->_bulge_pts = e->points;
    else if (e->_bulge_pts)
      for (PointF& p : e->_bulge_pts.mut()) p = {p.x + dx, p.y + dy};
    // The offset is the total distance from the first source. A first paste records (2000, -2000);
    // copying that result and pasting it again records (4000, -4000). The points as placed are
    // kept beside it.
    if (e->extra()._paste_src_handle) {
      e->extra_mut()._paste_dx += dx;
      e->extra_mut()._paste_dy += dy;
      e->extra_mut()._paste_pts0 = e->points.list();
    }
    if (e->is_composed) {
      // A copy of a room stands apart from the lines that bound the room:
      // a closed figure of its own, which the edit history keeps like any
      // drawn one (so its undo takes it away again).
      e->is_composed = false;
      e->is_closed = true;
      e->source_ids.clear();
    }
    e->selected = false;
    e->_bbox.reset();
    m.entities.push_back(e);
    if (m._spatial_grid) m._spatial_grid->insert(e);
    pasted.push_back(e);
  }
  // The selection moves to the new entities, so a delete or a further copy right after pasting
  // acts on them and not on the originals.
  m._edit_selected = pasted;
  m._rebuild_composed();
  canvas_.entities_edited();
  canvas_.repaint();
}

// ---- menu ----

void EditTool::context_menu(QPointF pos, QPoint global_pos) {
  // Builds the menu from what lies under the pointer and from the selection, and runs the chosen
  // entry after the menu has closed. The entries act on the state at that moment.
  CanvasModel& m = canvas_.model();
  const EntityList hits = HitTester::hit_entities(
      pt(pos), m.entities, [&m](double x, double y) { return m._to_screen(x, y); }, m._hidden_layers, false,
      m._spatial_grid.get(), [&m](double x, double y) { return m._to_dxf(x, y); });
  QMenu menu(canvas_.dialog_parent());
  menu.setStyleSheet(QStringLiteral("QMenu { background: #2b2b2b; color: #ddd; border: 1px solid #555; }"
                                    "QMenu::item:selected { background: #0288d1; }"));
  // Pairs each usable entry with its action. The heading is not in the map, and neither is the
  // null result of a dismissed menu, so the lookup after exec_menu ends those cases without
  // touching the drawing.
  std::map<QAction*, std::function<void()>> actions;
  auto changed = [this, &m] {
    m._rebuild_composed();
    canvas_.entities_edited();
  };
  if (!hits.empty()) {
    menu.addAction(QStringLiteral("─ クリック位置の図形 ─"))->setEnabled(false);
    for (std::size_t i = 0; i < hits.size() && i < 10; ++i) {
      // Held by value because the lambdas run after this loop and need their own share in the
      // entity. The list stops after ten hits to keep the menu short.
      const EntityPtr e = hits[i];
      QString desc = QString::fromStdString(e->entity_type) + QStringLiteral(" [") +
                     QString::fromStdString(e->layer) + QStringLiteral("]");
      // Areas are in square millimetres and shown in square metres: 1500000 appears as 1.500m².
      // Entities with no area, such as plain lines, show only type and layer.
      if (e->area > 0.0) desc += QStringLiteral("  ") + QString::number(e->area / 1e6, 'f', 3) + QStringLiteral("m²");
      actions[menu.addAction(QStringLiteral("🎯 ") + desc)] = [&m, e] { m._edit_selected = {e}; };
      actions[menu.addAction(QStringLiteral("🗑 ") + desc + QStringLiteral(" を削除"))] = [this, &m, e, changed] {
        canvas_.save_edit_snapshot();
        // Deleting only sets a flag, and the entity stays in the list. It has to leave the
        // selection separately, or later actions on the selection would still reach it.
        e->deleted = true;
        std::erase(m._edit_selected, e);
        changed();
      };
    }
    menu.addSeparator();
  }
  if (!m._edit_selected.empty()) {
    actions[menu.addAction(QStringLiteral("🗑 選択中 %1個 をすべて削除").arg(m._edit_selected.size()))] = [this, &m, changed] {
      canvas_.save_edit_snapshot();
      for (const EntityPtr& e : m._edit_selected)
        if (e) e->deleted = true;
      m._edit_selected.clear();
      changed();
    };
    actions[menu.addAction(QStringLiteral("✖ 選択解除"))] = [&m] { m._edit_selected.clear(); };
    menu.addSeparator();
  }
  menu.addSeparator();
  const QString noise = m._edit_selected.empty()
                            ? QStringLiteral("🧹 短いLINEをノイズ除外（破線除去）")
                            : QStringLiteral("🧹 選択中%1個から短いLINEをノイズ除外").arg(m._edit_selected.size());
  actions[menu.addAction(noise)] = [this] { noise_delete_short_lines(); };
  if (!m._edit_undo_stack.empty()) actions[menu.addAction(QStringLiteral("↩ 元に戻す (Ctrl+Z)"))] = [this] { canvas_.edit_undo(); };
  QAction* chosen = prompter().exec_menu(menu, global_pos);
  const auto it = actions.find(chosen);
  if (it == actions.end()) return;
  it->second();
  canvas_.repaint();
}

// ---- added lines ----

void EditTool::update_centroid(DrawingEntity& e) {
  // Uses the plain mean of the vertices, not the centre of the enclosed area: (0, 0), (10, 0),
  // (10, 10) gives about (6.67, 3.33). An entity without points keeps its old centroid, which also
  // avoids a division by zero.
  if (e.points.empty()) return;
  double sx = 0.0, sy = 0.0;
  for (const PointF& p : e.points) {
    sx += p.x;
    sy += p.y;
  }
  e.centroid = {sx / e.points.size(), sy / e.points.size()};
}

std::string EditTool::current_layer() const {
  const CanvasModel& m = canvas_.model();
  // Walks backwards to the most recently added entity that is neither deleted nor composed and
  // takes its layer. A drawing without one falls back to "0", the default layer in DXF.
  for (auto it = m.entities.rbegin(); it != m.entities.rend(); ++it)
    if (*it && !(*it)->deleted && !(*it)->is_composed) return (*it)->layer;
  return "0";
}

std::optional<std::string> EditTool::find_endpoint_match_layer(PointF p1, PointF p2, double strict_tol,
                                                              double near_tol) const {
  // Chooses a layer for a new line in two stages. Lines whose ends meet p1 or p2 vote first; only
  // if none does, the line with the nearest midpoint decides. Without either the result is empty
  // and the caller picks a fallback.
  const CanvasModel& m = canvas_.model();
  auto usable = [&m](const DrawingEntity& e) {
    return is_line(e) && !e.deleted && e.points.size() >= 2 && !m._hidden_layers.count(e.layer);
  };
  std::vector<std::pair<std::string, int>> votes;  // first-vote order
  auto touches = [&](PointF end) {
    // The tolerance is tested on each axis separately, so it forms an open square around the
    // point: an offset of exactly strict_tol in x or y no longer touches.
    return (std::abs(end.x - p1.x) < strict_tol && std::abs(end.y - p1.y) < strict_tol) ||
           (std::abs(end.x - p2.x) < strict_tol && std::abs(end.y - p2.y) < strict_tol);
  };
  for (const EntityPtr& e : m.entities) {
    if (!e || !usable(*e)) continue;
    for (const PointF& end : {e->points.front(), e->points.back()}) {
      if (!touches(end)) continue;
      // Each touching end adds 3 votes, so a line that meets the new one at both ends counts 6.
      // The vector keeps layers in the order they first voted, which settles ties below.
      auto v = std::find_if(votes.begin(), votes.end(), [&](const auto& x) { return x.first == e->layer; });
      if (v == votes.end()) votes.emplace_back(e->layer, 3);
      else v->second += 3;
    }
  }
  if (!votes.empty()) {
    auto best = votes.begin();
    // Only a strictly higher count replaces the leader. With two layers at 3 votes each, the one
    // whose line comes first in the drawing wins.
    for (auto v = votes.begin(); v != votes.end(); ++v)
      if (v->second > best->second) best = v;
    return best->first;
  }
  const PointF mid{(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0};
  const DrawingEntity* nearest = nullptr;
  // Starting at the limit makes it the distance to beat, so a midpoint exactly near_tol away is
  // not accepted and nearest stays null when nothing is closer.
  double best_d = near_tol;
  for (const EntityPtr& e : m.entities) {
    if (!e || !usable(*e)) continue;
    const double d = std::hypot((e->points.front().x + e->points.back().x) / 2.0 - mid.x,
                                (e->points.front().y + e->points.back().y) / 2.0 - mid.y);
    if (d < best_d) {
      best_d = d;
      nearest = e.get();
    }
  }
  if (nearest) return nearest->layer;
  return std::nullopt;
}

std::optional<std::string> EditTool::infer_purpose_from_neighbors(PointF p1, PointF p2, double radius_mm) const {
  // Counts the purposes of composed figures whose centroid lies within the radius of the line's
  // midpoint, limit included, and returns the most frequent one. If no figure nearby has a listed
  // purpose, the result is empty.
  const CanvasModel& m = canvas_.model();
  const PointF c{(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0};
  static const std::array<std::string, 3> order{"glass", "sash", "structure"};
  std::array<int, 3> count{0, 0, 0};
  for (const EntityPtr& e : m.entities) {
    if (!e || !e->is_composed) continue;
    if (std::hypot(e->centroid.x - c.x, e->centroid.y - c.y) > radius_mm) continue;
    // A purpose set by measuring takes precedence over a learned one. Values outside the list
    // above, including an empty one, match nothing and cast no vote.
    const std::string& purpose = !e->extra().measure_purpose.empty() ? e->extra().measure_purpose : e->extra().learned_purpose;
    for (std::size_t i = 0; i < order.size(); ++i)
      if (purpose == order[i]) ++count[i];
  }
  std::size_t best = 0;
  // Ties go to the earlier name in the order list: two glass, two sash and one structure gives
  // glass.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (count[i] > count[best]) best = i;
  if (count[best] == 0) return std::nullopt;
  return order[best];
}

void EditTool::add_line_click(QPointF pos) {
  // The first click stores the start point and the second one creates the line. Both snap if a
  // snap point is near, but the constraint is applied to the second point afterwards and may move
  // it off the snap.
  CanvasModel& m = canvas_.model();
  const std::optional<PointF> snap = m._find_snap_point(pt(pos));
  const PointF click = snap ? *snap : m._to_dxf(pos.x(), pos.y());
  if (!m._add_line_first) {
    m._add_line_first = click;
    canvas_.repaint();
    return;
  }
  const PointF p1 = *m._add_line_first;
  PointF p2 = click;
  const double dx = p2.x - p1.x;
  const double dy = p2.y - p1.y;
  if (m._line_constraint == "auto") {
    // Two clicks on nearly the same spot have no usable direction: atan2 of zeros is 0, which
    // would count as horizontal. Otherwise a line from (0, 0) to (1000, 20) lies at about 1.15
    // degrees and ends at (1000, 0).
    if (std::abs(dx) > 0.001 || std::abs(dy) > 0.001) {
      const double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
      if (horizontal_angle(a)) p2.y = p1.y;
      else if (vertical_angle(a)) p2.x = p1.x;
    }
  } else if (m._line_constraint == "H") {
    p2.y = p1.y;
  } else if (m._line_constraint == "V") {
    p2.x = p1.x;
  }
  // The start is cleared before the length is tested, so a second click on the same point ends the
  // pending line without creating anything or adding an undo step.
  m._add_line_first.reset();
  const double length = std::hypot(p2.x - p1.x, p2.y - p1.y);
  if (length > 0.01) {
    canvas_.save_edit_snapshot();
    long long id = 0;
    for (const EntityPtr& e : m.entities)
      if (e) id = std::max(id, e->entity_id);
    auto line = std::make_shared<DrawingEntity>("LINE", id + 1);
    line->points = {p1, p2};
    line->is_user_added = true;
    line->color = {0, 255, 0};
    line->centroid = {(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0};
    // The layer is looked up before the line joins the entities. Otherwise its own ends would
    // touch p1 and p2 and it would vote for itself.
    line->layer = find_endpoint_match_layer(p1, p2).value_or(current_layer());
    try {
      // The purpose is only a hint. If finding it fails, the line is still added, just without
      // one.
      if (auto purpose = infer_purpose_from_neighbors(p1, p2)) line->extra_mut().learned_purpose = *purpose;
    } catch (...) {
    }
    m.entities.push_back(line);
    if (m._spatial_grid) m._spatial_grid->insert(line);
    // The line is already in the model at this point. A failure while rebuilding is logged and
    // leaves the line in place, with the undo step taken above still able to remove it.
    try {
      m._rebuild_composed();
      // When full composition has been deferred, only the surroundings of the new line are
      // composed. A failure there is ignored so that the edit is still announced.
      if (m._composed_deferred) {
        try {
          m._compose_around_line(line);
        } catch (...) {
        }
      }
      canvas_.entities_edited();
    } catch (const std::exception& err) {
      canvas_.log_warning(std::string("[add-line] rebuild/emit failed: ") + err.what());
      const QString folder = QFileInfo(error_log_path()).absolutePath();
      QFile log(QDir(folder).filePath(QStringLiteral("save_error.log")));
      // The report is appended in the folder of the general error log. If the file cannot be
      // opened, this part is skipped and the warning above remains the only trace.
      if (log.open(QIODevice::Append | QIODevice::Text)) {
        log.write(QStringLiteral("\n%1\n%2 [add-line rebuild/emit]\n%3\n")
                      .arg(QString(50, QLatin1Char('=')),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QString::fromStdString(err.what()))
                      .toUtf8());
      }
    }
    canvas_.log_info("[user_line] id=" + std::to_string(line->entity_id) + " layer=" + line->layer + " len=" +
              QString::number(length, 'f', 2).toStdString() + "mm");
  }
  canvas_.repaint();
}

// ---- noise marking ----

void EditTool::noise_delete_short_lines() {
  // Marks short lines as noise instead of deleting them. A selection limits the work to its lines;
  // without one the whole drawing is taken. The user confirms a proposed threshold before anything
  // changes.
  CanvasModel& m = canvas_.model();
  EntityList targets;
  QString scope;
  std::vector<EntityPtr> selected_lines;
  for (const EntityPtr& e : m._edit_selected)
    if (e && is_line(*e) && !e->deleted) selected_lines.push_back(e);
  // Tests the selection itself and not the lines found in it. If something is selected but
  // contains no line, targets stays empty and the method returns instead of falling back to the
  // whole drawing.
  if (!m._edit_selected.empty()) {
    targets = selected_lines;
    scope = QStringLiteral("選択中%1本のLINE").arg(targets.size());
  } else {
    for (const EntityPtr& e : m.entities)
      if (e && is_line(*e) && !e->deleted && !e->is_composed) targets.push_back(e);
    scope = QStringLiteral("図面全体%1本のLINE").arg(targets.size());
  }
  if (targets.empty()) return;
  std::vector<double> lengths;
  for (const EntityPtr& e : targets)
    if (e->points.size() >= 2) lengths.push_back(line_length(*e));
  if (lengths.empty()) return;
  std::sort(lengths.begin(), lengths.end());
  double proposal = 30.0;
  // Looks for the first jump in the sorted lengths to more than three times the previous one,
  // starting below 200. With 10, 12, 50 in the list, 50 exceeds 36, so the proposal is 45, just
  // under the longer group. With ten lengths or fewer it stays at 30.
  if (lengths.size() > 10) {
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
      if (lengths[i + 1] > 3.0 * lengths[i] && lengths[i] < 200.0) {
        proposal = 0.9 * lengths[i + 1];
        break;
      }
    }
  }
  const auto below = std::count_if(lengths.begin(), lengths.end(), [&](double l) { return l < proposal; });
  const QString label = scope + QStringLiteral("\n\nLINE長分布: ") + even_round(lengths.front(), 1) +
                        QStringLiteral("mm ～ ") + even_round(lengths.back(), 1) + QStringLiteral("mm\n推奨閾値: ") +
                        even_round(proposal, 0) + QStringLiteral("mm以下をノイズ除外\n（この閾値で約") +
                        QString::number(below) + QStringLiteral("本が対象）\n\nノイズ除外する最大LINE長 (mm):");
  const std::optional<double> chosen =
      prompter().double_input(canvas_.dialog_parent(), QStringLiteral("短いLINEノイズ除外"), label, proposal, 0.1, 10000.0, 1, 1.0);
  // Leaving the dialog without a value returns before the snapshot, so cancelling adds no undo
  // step.
  if (!chosen) return;
  canvas_.save_edit_snapshot();
  int marked = 0;
  for (const EntityPtr& e : targets) {
    // Lines with fewer than two points are passed over here. Their length would read as 0.0 and
    // fall under every threshold.
    if (e->points.size() >= 2 && line_length(*e) <= *chosen) {
      e->is_noise = true;
      ++marked;
    }
  }
  m._noise_line_threshold = *chosen;
  // Lines just marked leave the selection, while selected entities of other kinds and longer lines
  // stay in it.
  std::erase_if(m._edit_selected, [](const EntityPtr& e) { return e && e->is_noise; });
  m._rebuild_composed();
  canvas_.entities_edited();
  canvas_.repaint();
  canvas_.status(QStringLiteral("✅ %1本の短いLINE（%2mm以下）をノイズ除外しました。 次回から自動除外されます。（Ctrl+Zで戻せます）")
              .arg(marked)
              .arg(even_round(*chosen, 0)));
}

// ---- boundary picking ----

void EditTool::boundary_click(QPointF pos) {
  // Toggles the front hit in the list of boundary segments. Composed figures and noise are removed
  // from the hits first, so a segment lying under one of them can still be picked.
  CanvasModel& m = canvas_.model();
  EntityList hits = HitTester::hit_entities(
      pt(pos), m.entities, [&m](double x, double y) { return m._to_screen(x, y); }, m._hidden_layers, false,
      m._spatial_grid.get(), [&m](double x, double y) { return m._to_dxf(x, y); });
  std::erase_if(hits, [](const EntityPtr& e) { return !e || e->is_composed || e->is_noise; });
  if (hits.empty()) return;
  const EntityPtr& hit = hits.front();
  const auto it = std::find(m._boundary_segs.begin(), m._boundary_segs.end(), hit);
  // The order of picking is kept and matters, since paint_overlay labels the segments by position.
  // Removing one moves the labels of all later segments up by one.
  if (it != m._boundary_segs.end()) m._boundary_segs.erase(it);
  else m._boundary_segs.push_back(hit);
  canvas_.boundary_changed(EntityList(m._boundary_segs));
  canvas_.repaint();
}

void EditTool::clear_boundary_segs() {
  CanvasModel& m = canvas_.model();
  m._boundary_segs.clear();
  canvas_.boundary_changed({});
  canvas_.repaint();
}

// ---- overlay ----

void EditTool::paint_rubber_band(QPainter& painter) {
  // The rectangle is already in screen pixels and needs no conversion. Without a band in progress
  // nothing is drawn and the painter is left as it was.
  if (!_edit_rubber_rect) return;
  QPen pen(QColor(255, 200, 0));
  pen.setWidthF(1.0);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.setBrush(QColor(255, 200, 0, 30));
  painter.drawRect(QRectF(_edit_rubber_rect->x, _edit_rubber_rect->y, _edit_rubber_rect->width,
                          _edit_rubber_rect->height));
}

void EditTool::paint_overlay(QPainter& painter) {
  // Draws the edit aids for the current mode between one save and one restore. Boundary mode draws
  // only its labelled segments and returns early, which is why it has a restore of its own.
  CanvasModel& m = canvas_.model();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  if (m.edit_submode == m.EDIT_BOUNDARY) {
    QPen pen(QColor(0, 200, 255));
    pen.setWidthF(3.0);
    QFont f = painter.font();
    f.setPointSize(8);
    f.setBold(true);
    for (std::size_t i = 0; i < m._boundary_segs.size(); ++i) {
      const EntityPtr& seg = m._boundary_segs[i];
      if (!seg || seg->points.empty()) continue;
      QPolygonF line;
      line.reserve(static_cast<qsizetype>(seg->points.size()));
      for (const PointF& p : seg->points) {
        const PointF sp = m._to_screen(p.x, p.y);
        line << QPointF(sp.x, sp.y);
      }
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawPolyline(line);
      // The label sits on a vertex, the one at index size / 2: with five points that is index 2.
      // The index is valid because segments without points were skipped above.
      const QPointF mid = line[line.size() / 2];
      painter.setPen(QPen(Qt::white, 1.0));
      painter.setBrush(QColor(0, 120, 200));
      painter.drawEllipse(mid, 12.0, 12.0);
      painter.setFont(f);
      painter.drawText(QRectF(mid.x() - 12, mid.y() - 12, 24, 24), Qt::AlignCenter,
                       QString::fromStdString(_idx_to_alpha(static_cast<long long>(i))));
    }
    painter.restore();
    return;
  }
  const QPen yellow_pen(QColor(255, 255, 0), 2.0);
  auto draw_hover = [&](PointF p) {
    const PointF s = m._to_screen(p.x, p.y);
    painter.setPen(yellow_pen);
    painter.setBrush(QColor(255, 255, 0));
    painter.drawEllipse(QPointF(s.x, s.y), 7.0, 7.0);
  };
  // Stays at zero when the markers are left out, either during an interaction or because there are
  // too many candidates.
  _edit_markers_painted = 0;
  if (!m._interacting) {
    const PointF c0 = m._to_dxf(0.0, 0.0);
    const PointF c1 = m._to_dxf(canvas_.size().width(), canvas_.size().height());
    // The two canvas corners are sorted per axis because the drawing's y axis may run against the
    // screen's, and the corner at the origin need not hold the smaller y.
    const BBox view{std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x), std::max(c0.y, c1.y)};
    const bool finite = std::isfinite(view.min_x) && std::isfinite(view.max_x) && std::isfinite(view.min_y) &&
                        std::isfinite(view.max_y);
    std::vector<DrawingEntity*> cand;
    // The grid is asked only when the view box is finite. Otherwise every entity becomes a
    // candidate, and the per-vertex view test below is skipped as well.
    if (finite && m._spatial_grid && m._grid_serves_painting()) {
      cand = m._spatial_grid->query_raw(view.min_x, view.min_y, view.max_x, view.max_y);
    } else {
      cand.reserve(m.entities.size());
      for (const EntityPtr& e : m.entities) cand.push_back(e.get());
    }
    // Above 4000 candidates no markers are drawn at all. Below that they stop at 3000 vertices in
    // total, so both the search and the drawing stay bounded on dense drawings.
    if (cand.size() <= 4000) {
      const QPen orange(QColor(255, 140, 0), 1.0);
      const QBrush orange_fill(QColor(255, 140, 0, 180));
      int markers = 0;
      // One marker drawn once, stamped at every vertex.
      static const QImage stamp = [&] {
        QImage img(11, 11, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter sp(&img);
        sp.setRenderHint(QPainter::Antialiasing, true);
        sp.setPen(orange);
        sp.setBrush(orange_fill);
        sp.drawEllipse(QPointF(5.5, 5.5), 4.0, 4.0);
        return img;
      }();
      for (DrawingEntity* e : cand) {
        if (!e || e->deleted || e->is_composed) continue;
        for (const PointF& p : e->points) {
          if (finite && (p.x < view.min_x || p.x > view.max_x || p.y < view.min_y || p.y > view.max_y)) continue;
          if (markers >= 3000) break;
          // Exact comparison works here because _hover_pt was copied from a vertex and not
          // calculated. The hovered vertex gets the yellow dot instead of the stamp.
          if (_hover_pt && p.x == _hover_pt->x && p.y == _hover_pt->y) {
            draw_hover(p);
          } else {
            const PointF s = m._to_screen(p.x, p.y);
            // Shifting by 5.5 puts the centre of the 11 by 11 stamp on the vertex.
            painter.drawImage(QPointF(s.x - 5.5, s.y - 5.5), stamp);
          }
          ++markers;
        }
        if (markers >= 3000) break;
      }
      _edit_markers_painted = markers;
    }
  }
  // Drawn again outside the marker block, so the hovered vertex shows even when the markers are
  // left out, and on top of neighbouring stamps when they are not.
  if (_hover_pt) draw_hover(*_hover_pt);
  if (m.edit_submode == m.EDIT_ADD_LINE && m._add_line_first) paint_add_line_preview(painter);
  // Shows the fixed direction only while a vertex is being dragged under H or V. The guide reaches
  // 80 pixels to either side of the vertex, so its length does not change with the zoom.
  if (_drag_ent && (m._line_constraint == "H" || m._line_constraint == "V") && _drag_pt_idx >= 0 &&
      _drag_pt_idx < static_cast<int>(_drag_ent->points.size())) {
    const PointF v = _drag_ent->points[static_cast<std::size_t>(_drag_pt_idx)];
    const PointF s = m._to_screen(v.x, v.y);
    const bool h = m._line_constraint == "H";
    const QColor c = h ? QColor(255, 150, 0) : QColor(0, 255, 150);
    QFont f = painter.font();
    f.setPointSize(9);
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(c);
    painter.drawText(QPointF(s.x + 12, s.y - 8), h ? QStringLiteral("━ 水平固定") : QStringLiteral("┃ 垂直固定"));
    QPen guide(c, 1.0);
    guide.setStyle(Qt::DashDotLine);
    painter.setPen(guide);
    if (h) painter.drawLine(QPointF(s.x - 80, s.y), QPointF(s.x + 80, s.y));
    else painter.drawLine(QPointF(s.x, s.y - 80), QPointF(s.x, s.y + 80));
  }
  if (m.edit_submode == m.EDIT_SELECT || m.edit_submode == m.EDIT_ADD_LINE) {
    // The snap is searched again from the last pointer position, so the mark matches the current
    // model even if the pointer has not moved. A triangle stands for a midpoint, a square for
    // anything else.
    if (const auto snap = m._find_snap_point(_edit_cursor)) {
      const PointF s = m._to_screen(snap->x, snap->y);
      QFont f = painter.font();
      f.setPointSize(7);
      f.setBold(false);
      painter.setFont(f);
      painter.setBrush(Qt::NoBrush);
      if (m._snap_type && *m._snap_type == "midpoint") {
        const QColor c(0, 255, 128);
        painter.setPen(QPen(c, 2.0));
        const QPolygonF tri{QPointF(s.x, s.y - 7), QPointF(s.x - 6, s.y + 5), QPointF(s.x + 6, s.y + 5)};
        painter.drawPolygon(tri);
        painter.drawText(QPointF(s.x + 9, s.y - 2), QStringLiteral("中点"));
      } else {
        const QColor c(255, 200, 0);
        painter.setPen(QPen(c, 2.0));
        painter.drawRect(QRectF(s.x - 5, s.y - 5, 10, 10));
        painter.drawText(QPointF(s.x + 9, s.y - 2), QStringLiteral("端点"));
      }
    }
  }
  painter.restore();
}

void EditTool::paint_add_line_preview(QPainter& painter) {
  // Draws the line from the first point to the pointer as the constraint would bend it, with a
  // direction label beside it. It reads _add_line_first without a test, so the caller must make
  // sure a start point is set.
  CanvasModel& m = canvas_.model();
  const PointF first = m._to_screen(m._add_line_first->x, m._add_line_first->y);
  const QPointF p(first.x, first.y);
  QPointF c(_edit_cursor.x, _edit_cursor.y);
  const double dx = c.x() - p.x();
  const double dy = c.y() - p.y();
  // Within half a pixel of the start there is no direction yet, so auto neither bends the line nor
  // shows an angle.
  const bool away = std::abs(dx) > 0.5 || std::abs(dy) > 0.5;
  // Screen y grows downwards, so dy is negated to make upward angles positive: a pointer 100
  // pixels right of and 100 above the start gives 45 degrees and not -45.
  const double angle = away ? std::atan2(-dy, dx) * 180.0 / std::numbers::pi : 0.0;
  const bool autoc = m._line_constraint == "auto";
  const bool hor = m._line_constraint == "H" || (autoc && away && horizontal_angle(angle));
  // Excluding hor means at most one of the two bends the end point. Without that, the end could be
  // pulled back onto the start.
  const bool ver = !hor && (m._line_constraint == "V" || (autoc && away && vertical_angle(angle)));
  if (hor) c.setY(p.y());
  if (ver) c.setX(p.x());
  const QColor colour = hor ? QColor(255, 150, 0) : ver ? QColor(0, 255, 150) : QColor(0, 200, 255);
  QPen pen(colour);
  pen.setWidthF(1.5);
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  painter.drawLine(p, c);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(p, 6.0, 6.0);
  QString text;
  QColor text_colour = colour;
  if (m._line_constraint == "H") {
    text = QStringLiteral("━ 水平");
  } else if (m._line_constraint == "V") {
    text = QStringLiteral("┃ 垂直");
  } else if (away) {
    const QString a = (angle >= 0 ? QStringLiteral("+") : QString()) + QString::number(angle, 'f', 1);
    const QString prefix = autoc ? QStringLiteral("🧲 ") : QString();
    // The wording follows the angle even when auto is off. The label may then say horizontal while
    // the line itself is not bent; the magnet prefix appears only where the direction is enforced.
    if (horizontal_angle(angle)) {
      text = prefix + QStringLiteral("━ 水平 (") + a + QStringLiteral("°)");
      text_colour = QColor(255, 150, 0);
    } else if (vertical_angle(angle)) {
      text = prefix + QStringLiteral("┃ 垂直 (") + a + QStringLiteral("°)");
      text_colour = QColor(0, 255, 150);
    } else {
      text = prefix + a + QStringLiteral("°");
      text_colour = QColor(180, 220, 255);
    }
  }
  _edit_preview_label = text;
  if (text.isEmpty()) return;
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(8);
  f.setBold(true);
  painter.setFont(f);
  const QFontMetrics fm(f);
  // The extra 8 and 4 pixels are padding, half of it on each side. The text is placed by its
  // baseline, hence 4 from the left and 2 plus the ascent from the top of the box.
  const double w = fm.horizontalAdvance(text) + 8;
  const double h = fm.height() + 4;
  const QRectF box(c.x() + 12, c.y() - 6 - h, w, h);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, 180));
  painter.drawRoundedRect(box, 3, 3);
  painter.setPen(text_colour);
  painter.drawText(QPointF(box.x() + 4, box.y() + fm.ascent() + 2), text);
}

// ---- regions from the user's own lines ----

void EditTool::compose_from_user_lines() {
  // Joins nearby ends of the user's lines, lets LineConnector look for closed loops and adds those
  // the drawing does not have yet. If no loop is found, the user gets a report of the end points
  // before and after the merge.
  CanvasModel& m = canvas_.model();
  EntityList lines;
  for (const EntityPtr& e : m.entities)
    if (e && e->is_user_added && !e->deleted && is_line(*e) && e->points.size() >= 2) lines.push_back(e);
  if (lines.empty()) {
    prompter().information(canvas_.dialog_parent(), QStringLiteral("情報"),
                           QStringLiteral("編集モードで追加された線がありません。\n"
                                          "まず「線分を追加描画」モードで4辺を引いてからこのボタンを押してください。"));
    return;
  }
  if (lines.size() < 3) {
    prompter().information(canvas_.dialog_parent(), QStringLiteral("情報"),
                           QStringLiteral("閉図形を作るには最低3本の線が必要です。\n現在の追加線: %1 本").arg(lines.size()));
    return;
  }
  // Holds each line's ends from before the merge, in the same order as lines. The index pairs them
  // up later, so lines must not be sorted or filtered in between.
  struct Ends {
    long long id;
    PointF a, b;
  };
  std::vector<Ends> before;
  for (const EntityPtr& e : lines) before.push_back({e->entity_id, e->points.front(), e->points.back()});
  // The merge moves line ends: one undo step, so that Ctrl+Z puts them back.
  canvas_.save_edit_snapshot();
  m._merge_user_line_endpoints(lines, 5.0);
  bool moved = false;
  for (std::size_t i = 0; i < lines.size(); ++i)
    moved = moved || !(lines[i]->points.front() == before[i].a) || !(lines[i]->points.back() == before[i].b);
  if (!moved) m._edit_undo_stack.pop_back();  // nothing moved: no empty step
  EntityList loops;
  try {
    loops = LineConnector::connect(lines, {}, {}, 1.0, true);
  } catch (const std::exception& err) {
    // The merged ends are not put back when the search fails, so the change has to be announced
    // before returning.
    if (moved) canvas_.entities_edited();
    prompter().critical(canvas_.dialog_parent(), QStringLiteral("エラー"),
                        QStringLiteral("閉ループ生成中にエラー:\n") + QString::fromStdString(err.what()));
    return;
  }
  auto xy = [](PointF p) { return QString::number(p.x, 'f', 3) + QStringLiteral(",") + QString::number(p.y, 'f', 3); };
  if (loops.empty()) {
    // Counts end points after the merge, treating those closer than 0.01 as one. Four lines that
    // close properly have eight ends but only four distinct points; a larger number shows the user
    // that a corner is still open.
    std::vector<PointF> distinct;
    for (const EntityPtr& e : lines)
      for (const PointF& p : {e->points.front(), e->points.back()})
        if (std::none_of(distinct.begin(), distinct.end(),
                         [&](const PointF& q) { return std::hypot(p.x - q.x, p.y - q.y) < 0.01; }))
          distinct.push_back(p);
    QString text = QStringLiteral("追加された %1 本の線から閉ループを検出できませんでした。\n\n").arg(lines.size());
    text += QStringLiteral("端点統合後の異なる端点数: %1 個\n").arg(distinct.size());
    text += QStringLiteral("(4辺の閉ループには 4 個になっている必要があります)\n\n");
    text += QStringLiteral("=== 各LINE 統合前後の座標 ===\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const PointF a = lines[i]->points.front();
      const PointF b = lines[i]->points.back();
      const bool changed = !(a == before[i].a) || !(b == before[i].b);
      text += QStringLiteral("  LINE %1:\n").arg(before[i].id);
      if (changed) {
        text += QStringLiteral("    始点 (") + xy(before[i].a) + QStringLiteral(") → 統合後 (") + xy(a) + QStringLiteral(")\n");
        text += QStringLiteral("    終点 (") + xy(before[i].b) + QStringLiteral(") → 統合後 (") + xy(b) + QStringLiteral(")\n");
      } else {
        text += QStringLiteral("    始点 (") + xy(a) + QStringLiteral(") [変化なし]\n");
        text += QStringLiteral("    終点 (") + xy(b) + QStringLiteral(") [変化なし]\n");
      }
    }
    text += QStringLiteral("\nヒント:\n• 異なる端点数が 5以上 → 隅で線が 5mm以上 ズレています\n"
                           "• 端点ドラッグで隅を整えるか、線を引き直してください");
    if (moved) {
      // The merge changed the lines after they were put into the grid, so they are inserted again
      // before the edit is announced. The success path rebuilds the whole grid instead.
      if (m._spatial_grid)
        for (const EntityPtr& e : lines) m._spatial_grid->insert(e);
      canvas_.entities_edited();
    }
    canvas_.repaint();
    prompter().warning(canvas_.dialog_parent(), QStringLiteral("閉ループ未検出 - 詳細"), text);
    return;
  }
  // A figure is identified by the set of lines it was made from, so order and starting line do not
  // matter: sources 3, 1, 2 and 1, 2, 3 are the same figure. Figures without sources cannot be
  // compared and are left out.
  std::set<std::set<long long>> existing;
  for (const EntityPtr& e : m.entities)
    if (e && e->is_composed && !e->deleted && !e->source_ids.empty())
      existing.insert(std::set<long long>(e->source_ids.begin(), e->source_ids.end()));
  EntityList added;
  for (const EntityPtr& loop : loops) {
    const std::set<long long> key(loop->source_ids.begin(), loop->source_ids.end());
    if (existing.count(key)) continue;
    // Adding the key at once also catches two equal loops within the same result, not just those
    // already in the drawing.
    existing.insert(key);
    loop->is_user_added = true;
    m.entities.push_back(loop);
    added.push_back(loop);
  }
  if (m._spatial_grid) m._spatial_grid->build(m.entities);
  // Each source line points to the figure built from it. If two new figures share a line, the
  // later one in the list takes the entry.
  for (const EntityPtr& r : added)
    for (long long id : r->source_ids) m._source_to_composed[id] = r;
  if (moved || !added.empty()) canvas_.entities_edited();
  canvas_.repaint();
  if (!added.empty()) {
    QStringList areas;
    for (const EntityPtr& r : added) areas << QString::number(r->area, 'f', 1) + QStringLiteral(" mm²");
    prompter().information(canvas_.dialog_parent(), QStringLiteral("完了"),
                           QStringLiteral("%1 個の図形を作成しました。\n\n面積: ").arg(added.size()) +
                               areas.join(QStringLiteral(", ")) +
                               QStringLiteral("\n\n計測モードに切替えて、緑枠の中をクリックすると\n計測対象として使えます。"));
  } else {
    prompter().information(canvas_.dialog_parent(), QStringLiteral("情報"),
                           QStringLiteral("閉ループは検出されましたが、すでに既存の図形と同じため追加されませんでした。"));
  }
}

PointF EditTool::snap_user_endpoint(PointF p, const DrawingEntity* exclude, double snap_tol) const {
  // Returns the nearest end of an existing line within the tolerance, or p itself when there is
  // none, so the result can be used without a test. The exclude argument keeps a line from
  // snapping to its own ends.
  const CanvasModel& m = canvas_.model();
  PointF best = p;
  double best_d = snap_tol;
  for (const EntityPtr& e : m.entities) {
    if (!e || e.get() == exclude || e->deleted || e->is_composed || e->entity_type != "LINE" || e->points.size() < 2)
      continue;
    for (const PointF& end : {e->points.front(), e->points.back()}) {
      const double d = std::hypot(end.x - p.x, end.y - p.y);
      if (d < best_d) {
        best_d = d;
        best = end;
      }
    }
  }
  return best;
}

std::optional<PointF> EditTool::learned_endpoint_snap(double x, double y, std::optional<double> tol) const {
  // Finds the nearest stored end point for the current measuring purpose. The result is empty both
  // when nothing lies strictly within the radius and when the database throws, so a failing
  // database only switches this snap off.
  const CanvasModel& m = canvas_.model();
  try {
    const double radius = tol.value_or(30.0);
    const std::string purpose = m._measure_purpose;
    std::vector<PointF> centres;
    {
      // The inner block closes the database as soon as the points are read, before the search. An
      // empty or "unspecified" purpose is passed as no filter.
      LearningDB db;
      centres = db.get_learned_endpoints(purpose == "unspecified" || purpose.empty()
                                             ? std::nullopt
                                             : std::optional<std::string_view>(purpose),
                                         200);
    }
    std::optional<PointF> best;
    double best_d = radius;
    for (const PointF& c : centres) {
      const double d = std::hypot(c.x - x, c.y - y);
      if (d < best_d) {
        best_d = d;
        best = c;
      }
    }
    return best;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace korvane
