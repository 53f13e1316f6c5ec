// Distance input without a widget: the end-point constraint and its angle
// text, the point snaps, segment and end-point hit tests, range selection
// and deletion. Positions named screen_pos are widget pixels.
#include "core/canvas/canvas_model.h"
#include "core/canvas/figure_snap_points.h"
#include "core/canvas/paint_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace korvane {

namespace {

// Pixel limits are strict. Each search starts with its best distance at the limit and accepts only
// smaller ones, so a segment exactly 12 px away is missed.
constexpr double kSegmentHitPx = 12.0;
constexpr double kEndHitPx = 10.0;
constexpr double kNearSnapPx = 15.0;
constexpr double kStrongSnapPx = 30.0;
// From this many segments on, _dist_hit_test skips far segments by cell before it measures them.
constexpr int kGridFrom = 50;
constexpr double kGridCell = 100.0;

double rad_to_deg(double r) { return r * 180.0 / std::numbers::pi; }

}  // namespace

// Projects the point onto the horizontal or vertical line through the start and names the applied
// constraint: "H" keeps x and takes the start's y, "V" the reverse. An empty name means the point
// is returned as it came, as it is when no start exists yet.
std::pair<PointF, std::string> CanvasModel::_dist_constrain(std::optional<PointF> start,
                                                            std::optional<PointF> point) const {
  if (!start || !point) return {point.value_or(PointF{}), ""};
  const PointF s = *start, p = *point;
  if (_dist_constraint == "H") return {{p.x, s.y}, "H"};
  if (_dist_constraint == "V") return {{s.x, p.y}, "V"};
  if (_dist_constraint == "auto") {
    const double dx = p.x - s.x, dy = p.y - s.y;
    // Coincident points have no direction. atan2(0, 0) gives 0, which would count as horizontal,
    // so they are left unconstrained.
    if (std::abs(dx) > 1e-9 || std::abs(dy) > 1e-9) {
      const double a = rad_to_deg(std::atan2(dy, dx));
      // atan2 returns -180 to 180, so a horizontal line lies near 0 when drawn rightwards and near
      // ±180 when drawn leftwards. For dx = -100, dy = 0.1 the angle is about 179.94, only 0.06
      // off horizontal.
      if (std::abs(a) <= HV_AUTO_TOL_DEG || std::abs(std::abs(a) - 180.0) <= HV_AUTO_TOL_DEG) return {{p.x, s.y}, "H"};
      if (std::abs(std::abs(a) - 90.0) <= HV_AUTO_TOL_DEG) return {{s.x, p.y}, "V"};
    }
  }
  return {p, ""};
}

// Formats the direction as 0 to 360 degrees with one decimal and adds a word within 0.5 degrees of
// an axis. dx = 0, dy = -5 gives -90, wrapped to 270, and the text "(270.0° 垂直)". A zero-length
// vector gives an empty text.
std::string CanvasModel::_dist_angle_text(double dx, double dy) {
  if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) return {};
  double d = std::fmod(rad_to_deg(std::atan2(dy, dx)), 360.0);
  if (d < 0.0) d += 360.0;
  // A tiny negative angle such as -1e-15 rounds to exactly 360 when 360 is added, so it is brought
  // back to 0 here.
  if (d >= 360.0) d -= 360.0;
  // 360 is a third horizontal direction because the angle wraps: 359.8 is 0.2 away from it but
  // 179.8 from 180.
  const double h = std::min({std::abs(d), std::abs(d - 180.0), std::abs(d - 360.0)});
  const double v = std::min(std::abs(d - 90.0), std::abs(d - 270.0));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", d);
  std::string out = "(" + std::string(buf) + "°";
  if (h <= 0.5) out += " 水平";
  else if (v <= 0.5) out += " 垂直";
  return out + ")";
}

// Projects the point onto the line and clamps the foot to the segment. With the segment (0, 0) to
// (10, 0), the point (5, 3) gives t = 0.5 and distance 3, while (14, 3) gives t = 1.4, clamped to
// 1, and distance 5 to the end.
double CanvasModel::_point_to_segment_dist(double px, double py, double x1, double y1, double x2, double y2) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double len2 = dx * dx + dy * dy;
  // A segment this short is treated as a point, which also keeps the division below away from
  // zero.
  if (len2 < 1e-9) return std::hypot(px - x1, py - y1);
  const double t = std::clamp(((px - x1) * dx + (py - y1) * dy) / len2, 0.0, 1.0);
  return std::hypot(px - (x1 + t * dx), py - (y1 + t * dy));
}

// Returns the nearest segment under the limit, with an empty end to mean the whole segment. Null
// groups are skipped but still counted, so the returned indices address _dist_groups directly.
std::optional<DistancePick> CanvasModel::_dist_hit_test(PointF s) const {
  const bool grid = _dist_segment_count() >= kGridFrom;
  // The grid path reads only the 3 × 3 cells of 100 px around the position:
  // a segment is a candidate when its screen box covers one of them. The
  // walk keeps group and segment order, so ties go to the first as below 50.
  const double cx = std::floor(s.x / kGridCell), cy = std::floor(s.y / kGridCell);
  double best = kSegmentHitPx;
  std::optional<DistancePick> out;
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      const PointF a = _to_screen(segs[i].p1.x, segs[i].p1.y);
      const PointF b = _to_screen(segs[i].p2.x, segs[i].p2.y);
      if (grid) {
        const double c0x = std::floor(std::min(a.x, b.x) / kGridCell), c1x = std::floor(std::max(a.x, b.x) / kGridCell);
        const double c0y = std::floor(std::min(a.y, b.y) / kGridCell), c1y = std::floor(std::max(a.y, b.y) / kGridCell);
        // Skipping here cannot lose a hit, because a segment outside the neighbouring cells is at
        // least 100 px away on one axis and the limit is 12. At s.x = 250 the cell is 2, and a
        // segment reaching only to x = 99 ends in cell 0, below 1.
        if (c1x < cx - 1 || c0x > cx + 1 || c1y < cy - 1 || c0y > cy + 1) continue;
      }
      const double d = _point_to_segment_dist(s.x, s.y, a.x, a.y, b.x, b.y);
      if (d < best) {
        best = d;
        out = DistancePick{g, i, ""};
      }
    }
  }
  return out;
}

// Works on end points instead of whole segments. Where two ends coincide the earlier segment wins,
// and p1 before p2, because a later end must be strictly nearer.
std::optional<DistancePick> CanvasModel::_dist_pt_hit_test(PointF s) const {
  double best = kEndHitPx;
  std::optional<DistancePick> out;
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      for (const bool first : {true, false}) {
        const PointF& p = first ? segs[i].p1 : segs[i].p2;
        const PointF sp = _to_screen(p.x, p.y);
        const double d = std::hypot(sp.x - s.x, sp.y - s.y);
        if (d < best) {
          best = d;
          out = DistancePick{g, i, first ? "p1" : "p2"};
        }
      }
    }
  }
  return out;
}

// Distances are compared on screen but the result is in drawing coordinates. Without a snap point
// in reach, dxf_pt comes back unchanged.
PointF CanvasModel::_distance_snap(PointF dxf_pt, PointF s) const {
  double best = kNearSnapPx;
  PointF out = dxf_pt;
  std::vector<FigureSnapPoint> points;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted) continue;
    // figure_snap_points appends, so without this the points of earlier figures would be measured
    // again for each later one.
    points.clear();
    figure_snap_points(*e, points);
    for (const FigureSnapPoint& fp : points) {
      const PointF sv = _to_screen(fp.point.x, fp.point.y);
      const double d = std::hypot(sv.x - s.x, sv.y - s.y);
      if (d < best) {
        best = d;
        out = fp.point;
      }
    }
  }
  return out;
}

// Reaches twice as far as _distance_snap and also offers edge midpoints and centres. It leaves out
// noise and hidden layers and returns nothing when no candidate is in reach, so the caller can
// tell a miss from a snap.
std::optional<PointF> CanvasModel::_distance_snap_strong(PointF s) const {
  double best = kStrongSnapPx;
  std::optional<PointF> out;
  auto consider = [&](PointF p) {
    const PointF sp = _to_screen(p.x, p.y);
    const double d = std::hypot(sp.x - s.x, sp.y - s.y);
    // On equal distance the first candidate stays, so a figure's own snap points win over the
    // midpoints considered after them.
    if (d < best) {
      best = d;
      out = p;
    }
  };
  auto mid = [](PointF a, PointF b) { return PointF{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
  std::vector<FigureSnapPoint> points;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->is_noise || e->points.empty()) continue;
    if (!_hidden_layers.empty() && _hidden_layers.count(e->layer)) continue;
    const PointList& pts = e->points;
    points.clear();
    figure_snap_points(*e, points);
    for (const FigureSnapPoint& fp : points) consider(fp.point);
    const std::string& t = e->entity_type;
    const bool polyline = t == "LWPOLYLINE" || t == "POLYLINE";
    if ((t == "LINE" || polyline) && pts.size() >= 2) {
      for (std::size_t i = 0; i + 1 < pts.size(); ++i) consider(mid(pts[i], pts[i + 1]));
      const bool closed = e->is_composed || e->is_measured_region ||
                          (polyline && pts.size() >= 3 && e->is_closed.value_or(false));
      // The edge from the last point back to the first is not in the loop above. A closed polyline
      // (0, 0), (10, 0), (10, 10) gets its third midpoint, (5, 5), here; an open one has no such
      // edge.
      if (closed) consider(mid(pts.back(), pts.front()));
    }
    if (t == "CIRCLE" || t == "ARC") {
      // A centre of exactly (0, 0) counts as not set, and the centroid stands in for it.
      const bool no_centre = e->arc().arc_cx == 0.0 && e->arc().arc_cy == 0.0;
      consider(no_centre ? e->centroid : PointF{e->arc().arc_cx, e->arc().arc_cy});
    }
  }
  return out;
}

// Adds to the selection and never clears it. A segment counts by its midpoint on screen, borders
// included, so both of its ends may lie outside the rectangle. Width and height must not be
// negative, or nothing matches.
void CanvasModel::_dist_apply_range_selection(const RectF& r) {
  for (int g = 0; g < static_cast<int>(_dist_groups.size()); ++g) {
    if (!_dist_groups[g]) continue;
    const auto& segs = _dist_groups[g]->segments;
    for (int i = 0; i < static_cast<int>(segs.size()); ++i) {
      const PointF m = _to_screen((segs[i].p1.x + segs[i].p2.x) / 2, (segs[i].p1.y + segs[i].p2.y) / 2);
      if (m.x >= r.x && m.x <= r.x + r.width && m.y >= r.y && m.y <= r.y + r.height) _dist_selected.insert({g, i});
    }
  }
  _emit_distance_changed();
}

// Returns whether a segment was really removed. Picks whose group or position no longer exists are
// passed over, and the selection is emptied in either case.
bool CanvasModel::dist_delete_selected() {
  if (_dist_selected.empty()) return false;
  dist_save_snapshot();
  bool removed = false;
  // The set is ordered by (group, segment): walking it backwards removes
  // each group's segments from the highest position down.
  std::set<int> groups;
  // With segments 1 and 3 picked, erasing 3 first leaves 1 in place; erasing 1 first would move
  // the old segment 4 to position 3 and delete it instead.
  for (auto it = _dist_selected.rbegin(); it != _dist_selected.rend(); ++it) {
    DistanceGroup* g = _dist_group_at(it->first);
    if (!g) continue;
    groups.insert(it->first);
    if (it->second >= 0 && it->second < static_cast<int>(g->segments.size())) {
      g->segments.erase(g->segments.begin() + it->second);
      removed = true;
    }
  }
  // Totals and labels are redone once per touched group, after its last erase. The pointer needs
  // no test because only indices that resolved above were put into the set.
  for (const int gi : groups) {
    DistanceGroup& g = *_dist_group_at(gi);
    g.recompute_total();
    _dist_relabel(g);
  }
  _dist_selected.clear();
  if (removed) {
    _emit_distance_changed();
    _request_repaint();
  }
  return removed;
}

void CanvasModel::dist_delete_segment(int group, int segment) {
  dist_save_snapshot();
  DistanceGroup* g = _dist_group_at(group);
  if (!g || segment < 0 || segment >= static_cast<int>(g->segments.size())) return;
  g->segments.erase(g->segments.begin() + segment);
  // total_mm is stored, not computed on reading, so it would keep the deleted length without this
  // call.
  g->recompute_total();
  _dist_relabel(*g);
  _dist_selected.erase({group, segment});
  _emit_distance_changed();
  _request_repaint();
}

// Acts on the current group only. The check comes before the snapshot, so a call with nothing to
// delete adds no undo step.
void CanvasModel::_dist_delete_last_segment() {
  DistanceGroup* g = _dist_group_at(_dist_current_grp);
  if (!g || g->segments.empty()) return;
  // Undoable like every other deletion.
  dist_save_snapshot();
  // Taken before pop_back, because the selection entry to drop is keyed by the old position.
  const int last = static_cast<int>(g->segments.size()) - 1;
  g->segments.pop_back();
  g->recompute_total();
  _dist_selected.erase({_dist_current_grp, last});
  _emit_distance_changed();
}

}  // namespace korvane
