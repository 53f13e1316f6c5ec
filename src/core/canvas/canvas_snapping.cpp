// The canvas's object-snap operations: the hover snap, the rectangle tool's
// snapped point and the edit-mode pair that looks for a vertex or a segment
// middle near the cursor.
#include "core/canvas/canvas_model.h"
#include "core/canvas/snap_engine.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Figures near a drawing point: the grid's answer when it is clean, else all.
EntityList near_figures(const CanvasModel& m, PointF d, double r) {
  if (m._spatial_grid && !m._spatial_grid->_dirty) {
    // A query that throws falls through to the full list, so a failing grid costs speed, not
    // candidates.
    try {
      return m._spatial_grid->query(d.x - r, d.y - r, d.x + r, d.y + r);
    } catch (const std::exception&) {
    }
  }
  return m.entities;
}

}  // namespace

// Pixels become drawing units by dividing by the zoom: 10 px at scale 0.5 is 20 units. The floor
// of 1e-6 keeps a zero scale from dividing by zero.
double CanvasModel::_snap_radius_dxf() const { return _snap_radius_px / std::max(_scale, 1e-6); }

std::optional<SnapPoint> CanvasModel::_snap_at(PointF screen_pos) const {
  const PointF d = _to_dxf(screen_pos.x, screen_pos.y);
  return SnapEngine::best_snap(d.x, d.y, entities, _snap_radius_dxf(), _hidden_layers, {}, _spatial_grid.get());
}

bool CanvasModel::_update_hover_snap(PointF screen_pos) {
  std::optional<SnapPoint> found;
  try {
    found = _snap_at(screen_pos);
  } catch (const std::exception&) {
    return false;  // the previous answer stays
  }
  // Comparing before assigning keeps the existing snap object when nothing changed, and the false
  // result tells the caller so.
  if (!snap_changed(_active_snap.get(), found ? &*found : nullptr)) return false;
  _active_snap = found ? std::make_shared<SnapPoint>(*found) : nullptr;
  return true;
}

// Tries the active hover snap, then a fresh search, then the plain converted point. Null comes
// back only when no active snap exists and the conversion throws or gives a non-finite coordinate.
std::optional<PointF> CanvasModel::_rect_snap_point(PointF pos) const {
  // The hover snap wins without a look at pos or at _snap_enabled.
  if (_active_snap) return PointF{_active_snap->x, _active_snap->y};
  PointF d;
  try {
    d = _to_dxf(pos.x, pos.y);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!std::isfinite(d.x) || !std::isfinite(d.y)) return std::nullopt;
  if (_snap_enabled) {
    try {
      if (const auto s = SnapEngine::best_snap(d.x, d.y, entities, _snap_radius_dxf(), _hidden_layers, {},
                                               _spatial_grid.get())) {
        return PointF{s->x, s->y};
      }
    } catch (const std::exception&) {
    }
  }
  return d;
}

std::optional<std::pair<EntityPtr, int>> CanvasModel::_find_nearest_endpoint(PointF screen_pos) const {
  const double scale = std::max(_scale, 1e-6);
  const PointF d = _to_dxf(screen_pos.x, screen_pos.y);
  // The search box is in drawing units, so the pixel tolerance is divided by the scale; it never
  // shrinks below 1 unit when zoomed in.
  const EntityList cand = near_figures(*this, d, std::max(snap_tol_px / scale, 1.0));
  std::optional<std::pair<EntityPtr, int>> best;
  double best_d = snap_tol_px;
  for (const EntityPtr& e : cand) {
    if (!e || e->deleted || e->is_composed) continue;
    for (std::size_t i = 0; i < e->points.size(); ++i) {
      const PointF s = _to_screen(e->points[i].x, e->points[i].y);
      const double dist = std::hypot(s.x - screen_pos.x, s.y - screen_pos.y);
      // Distances are compared in screen pixels, so the reach looks the same at any zoom. The
      // strict test rejects a vertex exactly at the tolerance and lets the first of two equals
      // win.
      if (dist < best_d) {
        best_d = dist;
        best = std::make_pair(e, static_cast<int>(i));
      }
    }
  }
  return best;
}

// Besides returning the point, this records its kind in _snap_type. The exclude pair is one vertex
// of one figure, so that a vertex being moved does not find itself.
std::optional<PointF> CanvasModel::_find_snap_point(PointF screen_pos,
                                                     const std::optional<std::pair<EntityPtr, int>>& exclude) {
  const double scale = std::max(_scale, 1e-6);
  const PointF d = _to_dxf(screen_pos.x, screen_pos.y);
  const EntityList cand = near_figures(*this, d, std::max(2.0 * snap_tol_px / scale, 1.0));
  std::optional<PointF> best;
  std::string best_kind;
  double best_d = snap_tol_px;
  auto consider = [&](PointF p, const char* kind) {
    const PointF s = _to_screen(p.x, p.y);
    const double dist = std::hypot(s.x - screen_pos.x, s.y - screen_pos.y);
    // Vertices and midpoints compete for one best distance; within a figure vertices are offered
    // first, so a tie goes to the vertex.
    if (dist < best_d) {
      best_d = dist;
      best = p;
      best_kind = kind;
    }
  };
  for (const EntityPtr& e : cand) {
    if (!e || e->deleted || e->is_composed || e->points.empty()) continue;
    const PointList& pts = e->points;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      if (exclude && exclude->first.get() == e.get() && exclude->second == static_cast<int>(i)) continue;
      consider(pts[i], "endpoint");
    }
    // Only consecutive stored points form segments: (0,0) and (10,4) offer (5,2), while a single
    // point offers none.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      consider({(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2}, "midpoint");
    }
  }
  // The kind is cleared on a miss, so it never outlives the point it described.
  if (best) _snap_type = best_kind;
  else _snap_type.reset();
  return best;
}

}  // namespace korvane
