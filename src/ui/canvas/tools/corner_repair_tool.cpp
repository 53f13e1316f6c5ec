// Every corner repair edits the figure list in place and pushes one tagged
// record on the measure history.
#include "ui/canvas/tools/corner_repair_tool.h"

#include "core/canvas/measure_undo.h"
#include "core/canvas/snap_engine.h"
#include "core/canvas/spatial_grid.h"
#include "core/picking/line_work_generation.h"
#include "ui/canvas/grid_candidates.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// Repairs a broken or overshooting corner in two clicks: the connect pair moves line ends to their
// crossing or adds a joining line, and the cut pair trims or extends two lines to where they
// cross. The first click is kept as a pending pick until the second click, Esc or cancel() clears
// it. Each click first breaks up a nearby polyline, because the line pickers accept plain LINE
// figures, then searches the figures around it in drawing coordinates. A repair changes the
// model's figure list, refreshes the spatial grid, and leaves an undo record before the window is
// told; the connect repairs also try to compose a region from the repaired line.
double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool is_line(const DrawingEntity& e) { return e.entity_type == "LINE"; }

bool is_polyline(const DrawingEntity& e) { return e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE"; }

// Measures straight from the first point to the last, not along the points between. The fallback
// of 1 covers a figure with fewer than two points or with coinciding ends, so callers can divide
// by the result or use it as a distance limit.
double length_or_one(const DrawingEntity& e) {
  const double l = e.points.size() >= 2 ? dist(e.points.front(), e.points.back()) : 0.0;
  return l > 0.0 ? l : 1.0;
}

// Position of p along a→b (0 at a, 1 at b); `degenerate` for a zero-length segment.
double position_along(PointF p, PointF a, PointF b, double degenerate) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  // The limit is on the squared length, so a segment up to 1e-6 long counts as a point. Each
  // caller picks a `degenerate` value that passes or fails its own range check.
  if (l2 <= 1e-12) return degenerate;
  // The result is not clamped, which is how callers see that a point lies past an end: for
  // a=(0,0), b=(10,0), p=(15,3) it is 150/100 = 1.5.
  return ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
}

// Compares coordinate by coordinate and end by end, so both pairs must list their ends in the same
// order; a swapped pair counts as moved.
bool moved_more_than(const std::pair<PointF, PointF>& a, const std::pair<PointF, PointF>& b, double eps) {
  return std::abs(a.first.x - b.first.x) > eps || std::abs(a.first.y - b.first.y) > eps ||
         std::abs(a.second.x - b.second.x) > eps || std::abs(a.second.y - b.second.y) > eps;
}

std::pair<PointF, PointF> ends_of(const DrawingEntity& l) { return {l.points.front(), l.points.back()}; }

PointF nearest_point_on_segment(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  if (l2 <= 1e-12) return a;
  // Clamping keeps the result on the segment: for a=(0,0), b=(10,0), p=(15,3) the raw 1.5 becomes
  // 1 and the answer is the end (10,0).
  const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0);
  return {a.x + t * dx, a.y + t * dy};
}

// Treats both segments as endless lines, so the crossing may lie outside either one and callers
// must check how far away it is. For (0,0)-(10,0) and (4,5)-(4,9), den is 40, pa is 0 and pb is
// 16, which gives (4,0).
std::optional<PointF> line_intersection(PointF a0, PointF a1, PointF b0, PointF b1) {
  const double x1 = a0.x, y1 = a0.y, x2 = a1.x, y2 = a1.y, x3 = b0.x, y3 = b0.y, x4 = b1.x, y4 = b1.y;
  const double den = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
  // den is the cross product of the two directions. It is zero for parallel lines and also when
  // either segment has no length.
  if (std::abs(den) < 1e-12) return std::nullopt;
  const double pa = x1 * y2 - y1 * x2, pb = x3 * y4 - y3 * x4;
  return PointF{(pa * (x3 - x4) - (x1 - x2) * pb) / den, (pa * (y3 - y4) - (y1 - y2) * pb) / den};
}

bool roughly_perp(const DrawingEntity& a, const DrawingEntity& b) {
  if (a.points.size() < 2 || b.points.size() < 2) return false;
  const double ax = a.points.back().x - a.points.front().x, ay = a.points.back().y - a.points.front().y;
  const double bx = b.points.back().x - b.points.front().x, by = b.points.back().y - b.points.front().y;
  double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (la == 0.0) la = 1.0;
  if (lb == 0.0) lb = 1.0;
  // This is the absolute cosine of the angle, so 0.34 admits lines up to about 20 degrees off
  // square. A zero-length line yields 0 and passes; callers also require a line_intersection,
  // which such a line cannot give.
  return std::abs((ax * bx + ay * by) / (la * lb)) < 0.34;
}

bool are_collinear(const DrawingEntity& a, const DrawingEntity& b, double tol) {
  if (a.points.size() < 2 || b.points.size() < 2) return false;
  const PointF a0 = a.points.front(), a1 = a.points.back();
  const double ax = a1.x - a0.x, ay = a1.y - a0.y;
  const double bx = b.points.back().x - b.points.front().x, by = b.points.back().y - b.points.front().y;
  double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  if (la == 0.0) la = 1.0;
  if (lb == 0.0) lb = 1.0;
  // The absolute sine of the angle, so directions may differ by about 5 degrees. Direction sense
  // does not matter, and a gap along the line is not limited here.
  if (std::abs((ax * by - ay * bx) / (la * lb)) > 0.087) return false;
  const double l = std::hypot(ax, ay);
  // Distance from q to the endless line through `a`, or to its first point when `a` has no length
  // to define a direction.
  auto off = [&](PointF q) {
    if (l == 0.0) return dist(q, a0);
    return std::abs((q.x - a0.x) * ay - (q.y - a0.y) * ax) / l;
  };
  return off(b.points.front()) <= tol && off(b.points.back()) <= tol;
}

}  // namespace

// ---- candidates and pickers ----

namespace {

// Undeleted, uncomposed figures in the square around (x, y), through the
// grid while it is clean, else the whole list.
EntityList square_candidates(const CanvasModel& c, double x, double y, double r) {
  EntityList found = grid_or_all(c, x - r, y - r, x + r, y + r);
  // Dropping nulls here lets callers dereference each result unchecked. The area is a square, so
  // they still have to measure the real distance against their radius.
  std::erase_if(found, [](const EntityPtr& e) { return !e || e->deleted || e->is_composed; });
  return found;
}

// The reach in drawing units grows as the view zooms out: scale 0.5 gives 40, while scale 100
// gives 0.2, which is raised to the floor of 1. The 1e-9 keeps a zero scale from dividing by zero.
double pick_radius(double scale) { return std::max(20.0 / std::max(scale, 1e-9), 1.0); }

// Deleted figures count too, since they remain in the list and undo may bring them back; an id
// derived from this maximum then never collides with theirs. An empty list gives 0, so the first
// new id is 1.
long long largest_id(const EntityList& list) {
  long long m = 0;
  for (const EntityPtr& e : list)
    if (e) m = std::max(m, e->entity_id);
  return m;
}

EntityPtr new_line(long long id, PointF a, PointF b, const std::string& layer, Color colour, bool user_added) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->layer = layer.empty() ? "0" : layer;
  e->color = colour;
  e->points = {PointF{a.x, a.y}, PointF{b.x, b.y}};
  e->centroid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
  e->is_user_added = user_added;
  // The box has to match the points before the line goes into the spatial grid, so it is set once
  // the points are in place.
  ensure_bbox(*e);
  return e;
}

// Segments of a polyline as new LINEs with consecutive ids after `next_id`;
// a closed one gives its closing edge too when `with_closing_edge`.
EntityList polyline_pieces(const DrawingEntity& poly, long long& next_id, bool with_closing_edge) {
  // Works on a copy, so the closing point added below does not alter the polyline, which undo
  // needs unchanged. A closed square of four points becomes five here and gives four lines; with
  // next_id at 100 they get ids 101 to 104.
  PointList pts = poly.points;
  if (with_closing_edge && poly.is_closed.value_or(false) && pts.size() >= 2 && dist(pts.front(), pts.back()) > 1e-6)
    pts.push_back(pts.front());
  EntityList out;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // Repeated points would give zero-length lines without a direction. Skipping them before the
    // increment also keeps the ids consecutive.
    if (dist(pts[i], pts[i + 1]) < 1e-9) continue;
    out.push_back(new_line(++next_id, pts[i], pts[i + 1], poly.layer, poly.color, false));
  }
  return out;
}

}  // namespace

std::optional<PointF> CornerRepairTool::nearest_endpoint(QPointF pos) const {
  const CanvasModel& m = canvas_.model();
  // An endpoint snap already shown on the canvas wins outright, without a distance check against
  // `pos`, so the pick lands on the marked point.
  if (m._active_snap && m._active_snap->kind == SnapEngine::KIND_ENDPOINT) return PointF{m._active_snap->x, m._active_snap->y};
  const PointF p = m._to_dxf(pos.x(), pos.y());
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  const double r = pick_radius(m._scale);
  std::optional<PointF> best;
  double best_d = r;
  for (const EntityPtr& e : square_candidates(m, p.x, p.y, r)) {
    if (e->points.empty()) continue;
    auto consider = [&](const PointF& q) {
      const double d = dist(p, q);
      // best_d starts at the radius and the test is strict, so a point exactly at the radius is
      // not taken, and among equally near points the first one met stays.
      if (d < best_d) {
        best_d = d;
        best = q;
      }
    };
    if (is_line(*e)) {
      consider(e->points.front());
      consider(e->points.back());
    } else if (e->entity_type == "ARC") {
      // An arc offers each of its stored points, not just its two ends. Polylines offer none,
      // which is why the click handlers explode them first.
      for (const PointF& q : e->points) consider(q);
    }
  }
  return best;
}

std::pair<EntityPtr, int> CornerRepairTool::endpoint_owner(PointF p) const {
  const CanvasModel& m = canvas_.model();
  // Much tighter than the pick radius, because `p` is normally an exact endpoint found earlier and
  // only rounding has to be absorbed. At scale 0.5 it is 4 drawing units.
  const double r = std::max(2.0 / std::max(m._scale, 1e-9), 1e-6);
  EntityPtr best;
  int index = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (const EntityPtr& e : square_candidates(m, p.x, p.y, r)) {
    if (!is_line(*e) || e->points.size() < 2) continue;
    const int last = static_cast<int>(e->points.size()) - 1;
    for (const int i : {0, last}) {
      const double d = dist(p, e->points[i]);
      if (d <= r && d < best_d) {
        best_d = d;
        best = e;
        index = i;
      }
    }
  }
  // The index is 0 both for a line's first point and for no match, so the pointer tells whether a
  // line was found. A pick on an arc point can well have no owner.
  return {best, index};
}

std::pair<EntityPtr, std::optional<PointF>> CornerRepairTool::nearest_line(QPointF pos) const {
  const CanvasModel& m = canvas_.model();
  const PointF p = m._to_dxf(pos.x(), pos.y());
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return {nullptr, std::nullopt};
  const double r = pick_radius(m._scale);
  EntityPtr best;
  double best_d = r;
  for (const EntityPtr& e : square_candidates(m, p.x, p.y, r)) {
    if (!is_line(*e) || e->points.size() < 2) continue;
    const double d = dist(p, nearest_point_on_segment(p, e->points.front(), e->points.back()));
    if (d < best_d) {
      best_d = d;
      best = e;
    }
  }
  // The drawing point is returned even when no line is near; it is missing only when the position
  // does not convert to finite coordinates.
  return {best, p};
}

// Finds lines drawn on top of `line`, in either direction, so that a repair can move all the
// copies together. Otherwise a copy would keep the old end and still stick out of the corner.
EntityList CornerRepairTool::coincident_lines(const EntityPtr& line, double tol) const {
  const CanvasModel& m = canvas_.model();
  EntityList out;
  if (!line || line->points.size() < 2) return {line};
  const PointF p0 = line->points.front(), p1 = line->points.back();
  const double len = dist(p0, p1);
  const double x0 = std::min(p0.x, p1.x) - tol, x1 = std::max(p0.x, p1.x) + tol;
  const double y0 = std::min(p0.y, p1.y) - tol, y1 = std::max(p0.y, p1.y) + tol;
  const EntityList cands = grid_or_all(m, x0, y0, x1, y1);
  bool self = false;
  for (const EntityPtr& e : cands) {
    if (!e || e->deleted || e->is_composed || !is_line(*e) || e->points.size() < 2) continue;
    const PointF q0 = e->points.front(), q1 = e->points.back();
    // Comparing lengths first discards most neighbours cheaply before the four end distances are
    // tested.
    if (std::abs(dist(q0, q1) - len) > tol) continue;
    const bool same = dist(q0, p0) <= tol && dist(q1, p1) <= tol;
    const bool reversed = dist(q0, p1) <= tol && dist(q1, p0) <= tol;
    if (!same && !reversed) continue;
    out.push_back(e);
    self = self || e == line;
  }
  // The search may miss `line` itself, for example when it has been marked deleted, yet callers
  // rely on it being in the result.
  if (!self) out.push_back(line);
  return out;
}

// Picks the polyline with the nearest edge and replaces it with separate lines. It pushes an undo
// record of its own, so a click that explodes and then repairs leaves two records and takes two
// steps to undo.
bool CornerRepairTool::explode_polyline_near(QPointF pos) {
  CanvasModel& m = canvas_.model();
  const PointF p = m._to_dxf(pos.x(), pos.y());
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const double r = pick_radius(m._scale);
  EntityPtr best;
  double best_d = r;
  for (const EntityPtr& e : square_candidates(m, p.x, p.y, r)) {
    // A measured polyline stays whole: exploding it would take it out of the measurement.
    if (!is_polyline(*e) || e->points.size() < 2 || e->selected) continue;
    PointList pts = e->points;
    if (e->is_closed.value_or(false)) pts.push_back(pts.front());
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double d = dist(p, nearest_point_on_segment(p, pts[i], pts[i + 1]));
      if (d < best_d) {
        best_d = d;
        best = e;
      }
    }
  }
  if (!best) return false;
  long long next = largest_id(m.entities);
  EntityList lines = polyline_pieces(*best, next, true);
  // A polyline whose segments all have zero length yields no lines; it is left alone rather than
  // deleted with nothing in its place.
  if (lines.empty()) return false;
  m.entities.insert(m.entities.end(), lines.begin(), lines.end());
  // Marked rather than erased, so undo can restore it from rec.polys. The grid is given just the
  // new lines, and square_candidates filters out the old polyline by this flag.
  best->deleted = true;
  MeasureUndoRecord rec;
  rec.tag = "corner_explode";
  rec.added = lines;
  rec.polys = {best};
  m._push_measure_record(std::move(rec));
  grid_update(m, lines);
  return true;
}

void CornerRepairTool::grid_update(CanvasModel& m, const EntityList& changed) {
  // Announced before the early return, so the line work counts as changed even when there is no
  // grid.
  note_line_work_changed(m);
  if (!m._spatial_grid) return;
  try {
    if (m._spatial_grid->_dirty) {
      // A dirty grid is rebuilt from the whole list, which must therefore already contain the
      // change; a clean one takes in the changed figures alone. A failure in either is swallowed
      // so the edit itself stands.
      m._spatial_grid->build(m.entities);
      return;
    }
    for (const EntityPtr& e : changed)
      if (e) m._spatial_grid->insert(e);
  } catch (const std::exception&) {
  }
}

// Returns the number of regions composed. Drawings above the gate skip the composition and, like a
// failed one, report 0, so the user then sees the message for a corner that is still open.
int CornerRepairTool::corner_compose(const EntityPtr& seed) {
  CanvasModel& m = canvas_.model();
  if (m.entities.size() > static_cast<std::size_t>(CanvasModel::CORNER_COMPOSE_GATE)) return 0;
  try {
    return canvas_.compose_connected(seed);
  } catch (const std::exception&) {
    return 0;
  }
}

void CornerRepairTool::finish_repair(MeasureUndoRecord rec, std::size_t start, int regions, const QString& closed,
                                     const QString& open) {
  CanvasModel& m = canvas_.model();
  // `start` is the list size before the repair added anything, so the tail holds what the repair
  // and the composition appended. With start 50, a bridge at 50 and a region at 51, both are
  // recorded and one undo takes them back together.
  rec.added.assign(m.entities.begin() + static_cast<std::ptrdiff_t>(std::min(start, m.entities.size())),
                   m.entities.end());
  grid_update(m, rec.added);
  m._push_measure_record(std::move(rec));
  try {
    canvas_.entities_edited();
  } catch (const std::exception&) {
  }
  if (regions > 0) canvas_.status(closed, 7000);
  else canvas_.status(open, 6000);
  canvas_.repaint();
}

// ---- Ctrl+click: corner connect ----

void CornerRepairTool::connect_click(QPointF pos) {
  CanvasModel& m = canvas_.model();
  // Has to run before the endpoint search, which ignores polylines but finds the ends of the lines
  // made from one.
  const bool exploded = explode_polyline_near(pos);
  // An explode changed the list even when the repair stops with a message.
  auto stop = [&](const QString& text, int ms) {
    canvas_.status(text, ms);
    if (exploded) {
      try {
        canvas_.entities_edited();
      } catch (const std::exception&) {
      }
    }
    canvas_.repaint();
  };
  const std::optional<PointF> pt = nearest_endpoint(pos);
  if (!_corner_first) {
    if (!pt) return stop(QStringLiteral("コーナー接続: 破断線の端点の近くを Ctrl+クリックしてください"), 4000);
    _corner_first = *pt;
    // May be null when the point belongs to an arc or to a snap with no line end close by. The
    // second click can then still add a bridge, but cannot extend a line.
    _corner_first_line = endpoint_owner(*pt).first;
    return stop(QStringLiteral("コーナー接続: もう一方の端点、または『延長先の線』を Ctrl+クリック"), 6000);
  }
  // The pending pick is copied and cleared before anything is tried, so whatever the second click
  // leads to, the next one starts a new pair.
  const PointF p1 = *_corner_first;
  const EntityPtr line1 = _corner_first_line;
  _corner_first.reset();
  _corner_first_line.reset();

  // Without a second endpoint, or with the first one picked again, the click is read as pointing
  // at a target line for the first line to reach.
  if (!pt || dist(*pt, p1) <= 1e-6) {
    const EntityPtr line2 = nearest_line(pos).first;
    if (!line2 || !line1 || line1 == line2)
      return stop(QStringLiteral("コーナー接続: もう一方の端点、または延長先の線を Ctrl+クリック"), 4000);
    // A new record on top of the stack shows that the extension went through and has already told
    // the window. If the top is unchanged, only the explode altered the list and still has to be
    // announced.
    const auto before = m._measure_undo_stack.empty() ? nullptr : m._measure_undo_stack.back();
    extend_endpoint_to_line(line1, p1, line2);
    const auto after = m._measure_undo_stack.empty() ? nullptr : m._measure_undo_stack.back();
    if (after == before && exploded) {
      try {
        canvas_.entities_edited();
      } catch (const std::exception&) {
      }
    }
    canvas_.repaint();
    return;
  }

  const PointF p2 = *pt;
  const EntityPtr line2 = endpoint_owner(p2).first;
  const std::size_t start = m.entities.size();
  if (line1 && line2 && line1 != line2 && roughly_perp(*line1, *line2)) {
    const std::optional<PointF> I =
        line_intersection(line1->points.front(), line1->points.back(), line2->points.front(), line2->points.back());
    // Neither picked end may move farther than its own line is long. With (0,0)-(9,0) picked at
    // (9,0) and (10,1)-(10,8) picked at (10,1), the crossing is (10,0); both ends move by 1,
    // within the limits 9 and 7, and the corner closes.
    if (I && dist(p1, *I) <= length_or_one(*line1) && dist(p2, *I) <= length_or_one(*line2)) {
      std::vector<LineEndEdit> edits;
      for (const auto& [line, ref] : {std::pair{line1, p1}, std::pair{line2, p2}}) {
        for (const EntityPtr& dup : coincident_lines(line)) {
          const auto old = ends_of(*dup);
          auto now = old;
          // The end nearer the picked point moves and the other stays. This works for copies drawn
          // in the opposite direction too, because the distance decides and not the order of the
          // points.
          if (dist(old.first, ref) <= dist(old.second, ref)) now.first = *I;
          else now.second = *I;
          if (!moved_more_than(old, now, 1e-9)) continue;
          m._set_line_points(*dup, now.first, now.second);
          edits.push_back({dup, old, now});
        }
      }
      if (!edits.empty()) {
        EntityList edited;
        for (const LineEndEdit& e : edits) edited.push_back(e.line);
        // The grid must know the moved ends before the composition, which may look for
        // neighbouring lines through it.
        grid_update(m, edited);
        const int regions = corner_compose(line1);
        MeasureUndoRecord rec;
        rec.tag = "corner_extend";
        rec.edits = std::move(edits);
        finish_repair(std::move(rec), start, regions,
                      QStringLiteral("✅ 角を整えて閉合しました。Ctrlを離して通常クリックで選択できます"),
                      QStringLiteral("角を整えて接続しました（跳ねだしをトリム）。残りの角も Ctrl+クリック"));
        return;
      }
    }
  }

  // A bridge line joins the two picked points.
  const EntityPtr bridge = new_line(largest_id(m.entities) + 1, p1, p2, "0", Color{200, 200, 200}, true);
  m.entities.push_back(bridge);
  grid_update(m, {bridge});
  const int regions = corner_compose(bridge);
  MeasureUndoRecord rec;
  rec.tag = "corner_add";
  finish_repair(std::move(rec), start, regions,
                QStringLiteral("✅ 閉合しました。Ctrlを離して通常クリックで図形を選択できます"),
                QStringLiteral("角を接続しました。残りの開いた角も Ctrl+クリックで繋いでください"));
}

// Only `line1` or a new connecting line changes; `line2` is the fixed target. A nearly square pair
// moves the free end to the crossing, a collinear pair gets a line across the gap, and other pairs
// are refused.
void CornerRepairTool::extend_endpoint_to_line(const EntityPtr& line1, PointF free_pt, const EntityPtr& line2) {
  CanvasModel& m = canvas_.model();
  if (!line1 || !line2 || line1->points.size() < 2 || line2->points.size() < 2) return;
  const PointF a0 = line1->points.front(), a1 = line1->points.back();
  const PointF b0 = line2->points.front(), b1 = line2->points.back();
  const std::size_t start = m.entities.size();
  std::vector<LineEndEdit> edits;
  EntityPtr seed;
  bool extended = false;
  const std::optional<PointF> I = line_intersection(a0, a1, b0, b1);
  if (I && roughly_perp(*line1, *line2)) {
    // The free end may travel at most twice the length of the shorter line, so lines of 30 and 100
    // allow 60.
    const double cap = 2.0 * std::min(length_or_one(*line1), length_or_one(*line2));
    const double t = position_along(*I, b0, b1, -9.0);
    // The crossing must fall on the target, with 2 percent of its length to spare at each end: a
    // target 100 long accepts a hit up to 2 beyond it. The -9 given for a target without length
    // fails this test.
    if (t >= -0.02 && t <= 1.02 && dist(*I, free_pt) <= cap) {
      const auto old = ends_of(*line1);
      auto now = old;
      if (dist(a0, free_pt) <= dist(a1, free_pt)) now.first = *I;
      else now.second = *I;
      if (moved_more_than(old, now, 1e-9)) {
        m._set_line_points(*line1, now.first, now.second);
        edits.push_back({line1, old, now});
        seed = line1;
        extended = true;
      }
    }
  }
  if (!seed && are_collinear(*line1, *line2, 2.0)) {
    // The closest point on the target is its near end when there is a gap. If the free end already
    // lies on the target, no line is added and the refusal below follows.
    const PointF q = nearest_point_on_segment(free_pt, b0, b1);
    if (dist(q, free_pt) > 1e-6) {
      seed = new_line(largest_id(m.entities) + 1, free_pt, q, "0", Color{200, 200, 200}, true);
      m.entities.push_back(seed);
    }
  }
  // Leaves without pushing a record; connect_click depends on that to tell that nothing was
  // repaired.
  if (!seed) {
    canvas_.status(QStringLiteral("コーナー接続: 直角に交わる線を Ctrl+クリックしてください（斜めにはしません）"), 4000);
    return;
  }
  EntityList touched;
  for (const LineEndEdit& e : edits) touched.push_back(e.line);
  // Appended lines are gathered from `start` on, so the grid receives the moved line or the new
  // one, whichever way was taken.
  touched.insert(touched.end(), m.entities.begin() + static_cast<std::ptrdiff_t>(start), m.entities.end());
  grid_update(m, touched);
  const int regions = corner_compose(seed);
  MeasureUndoRecord rec;
  rec.tag = "corner_extend";
  rec.edits = std::move(edits);
  finish_repair(std::move(rec), start, regions,
                QStringLiteral("✅ 延長して閉合しました。Ctrlを離して通常クリックで選択できます"),
                extended ? QStringLiteral("破断線を対象の線まで延長して接続しました")
                         : QStringLiteral("破断線を対象の線へ接続しました"));
}

// ---- Alt+click: corner cut ----

void CornerRepairTool::cut_click(QPointF pos) {
  CanvasModel& m = canvas_.model();
  const bool exploded = explode_polyline_near(pos);
  auto stop = [&](const QString& text, int ms) {
    if (!text.isEmpty()) canvas_.status(text, ms);
    if (exploded) {
      try {
        canvas_.entities_edited();
      } catch (const std::exception&) {
      }
    }
    canvas_.repaint();
  };
  const auto [line, click] = nearest_line(pos);
  if (!line || !click) {
    // A second click that misses also drops the first pick, so the cut starts over.
    _trim_first.reset();
    return stop(QStringLiteral("コーナーカット: カットしたい線の残す側を Alt+クリックしてください"), 4000);
  }
  if (!_trim_first) {
    _trim_first = std::pair{line, *click};
    return stop(QStringLiteral("コーナーカット: 交差するもう1本の『残す側』を Alt+クリック（交点でカット/延長）"), 6000);
  }
  const auto [a, click_a] = *_trim_first;
  _trim_first.reset();
  const EntityPtr b = line;
  const PointF click_b = *click;
  // Choosing the same line twice ends the cut without a message; the first pick has already been
  // cleared.
  if (!a || a == b) return stop({}, 0);
  const std::optional<PointF> I =
      line_intersection(a->points.front(), a->points.back(), b->points.front(), b->points.back());
  if (!I) return stop(QStringLiteral("コーナーカット: 2本が平行で交点がありません"), 4000);
  if (!roughly_perp(*a, *b))
    return stop(QStringLiteral("コーナーカット: 直角に交わる2本を選んでください（斜めは整えません）"), 4000);
  for (const EntityPtr& l : {a, b}) {
    const double t = position_along(*I, l->points.front(), l->points.back(), 9.0);
    // The crossing may lie at most one line length beyond either end of each line. The 9.0 passed
    // for a line without length falls outside this range and is refused.
    if (t < -1.0 || t > 2.0)
      return stop(QStringLiteral("コーナーカット: 交点が遠すぎます（別の線を選んだ可能性）。近い2本を選んでください"), 5000);
  }
  std::vector<LineEndEdit> edits;
  for (const auto& [l, c] : {std::pair{a, click_a}, std::pair{b, click_b}}) {
    for (const EntityPtr& t : coincident_lines(l, 1.0)) {
      const PointF p0 = t->points.front(), p1 = t->points.back();
      if ((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y) <= 1e-12) continue;
      const double tI = position_along(*I, p0, p1, 0.0);
      const double tC = position_along(c, p0, p1, 0.0);
      const std::pair<PointF, PointF> old{p0, p1};
      // The clicked side of the crossing survives. On (0,0)-(10,0) with the crossing at x=8, a
      // click at x=3 compares 0.3 with 0.8 and keeps (0,0)-(8,0), while a click at x=9 keeps
      // (8,0)-(10,0). With the crossing at x=12, the click at x=3 extends the line to (12,0).
      const std::pair<PointF, PointF> now = tC <= tI ? std::pair{p0, *I} : std::pair{*I, p1};
      if (!moved_more_than(old, now, 1e-6)) continue;
      edits.push_back({t, old, now});
    }
  }
  if (edits.empty()) return stop(QStringLiteral("コーナーカット: 既に角が揃っています"), 3000);
  EntityList edited;
  // Applied only after both lines are worked out, so the search for copies and the positions above
  // read unmoved ends.
  for (const LineEndEdit& e : edits) {
    m._set_line_points(*e.line, e.new_ends.first, e.new_ends.second);
    edited.push_back(e.line);
  }
  MeasureUndoRecord rec;
  rec.tag = "corner_trim";
  rec.edits = std::move(edits);
  // Pushed directly instead of through finish_repair, because a cut adds no figures and composes
  // no region.
  m._push_measure_record(std::move(rec));
  grid_update(m, edited);
  try {
    canvas_.entities_edited();
  } catch (const std::exception&) {
  }
  canvas_.status(QStringLiteral("✂ コーナーをカットしました（戻るで取り消し）"), 5000);
  canvas_.repaint();
}

// ---- pending picks ----

bool CornerRepairTool::key(QKeyEvent& event) {
  // A held Esc is ignored, so one press clears one pending pick: the cut first, then the connect.
  // With nothing pending the key is passed on to the next handler.
  if (event.key() != Qt::Key_Escape || event.isAutoRepeat()) return false;
  if (_trim_first) {
    _trim_first.reset();
    canvas_.status(QStringLiteral("コーナーカットをキャンセルしました"), 3000);
  } else if (_corner_first || _corner_first_line) {
    _corner_first.reset();
    _corner_first_line.reset();
    canvas_.status(QStringLiteral("コーナー接続をキャンセルしました"), 3000);
  } else {
    return false;
  }
  canvas_.repaint();
  return true;
}

// Drops both kinds of pick without a message or repaint. The picks hold pointers to figures, so
// they must not outlive the drawing they came from.
void CornerRepairTool::cancel() {
  _corner_first.reset();
  _corner_first_line.reset();
  _trim_first.reset();
}

void CornerRepairTool::paint_overlay(QPainter& painter) {
  // Saved outside the try and restored after it, so the painter gets its state back even when a
  // marker throws.
  painter.save();
  try {
    if (_corner_first) {
      const QPointF c = canvas_.to_screen(*_corner_first);
      QPen pen(QColor(0, 220, 255));
      pen.setWidthF(2.0);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      // Sizes are in widget pixels around the converted point, so the marker looks the same at any
      // zoom.
      painter.drawEllipse(c, 7.0, 7.0);
      painter.drawLine(c - QPointF(11, 0), c + QPointF(11, 0));
      painter.drawLine(c - QPointF(0, 11), c + QPointF(0, 11));
    }
    const EntityPtr line = _trim_first ? _trim_first->first : nullptr;
    if (line && line->points.size() >= 2) {
      QPen pen(QColor(255, 150, 40));
      pen.setWidthF(3.0);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      painter.drawLine(canvas_.to_screen(line->points.front()), canvas_.to_screen(line->points.back()));
    }
  } catch (const std::exception&) {
    // the markers skip themselves; the rest of the paint stands
  }
  painter.restore();
}

}  // namespace korvane
