// Manual shapes as wholes: the hit test, deleting one shape, adding
// ready-made outlines (paste, copies of measured figures, survey points),
// the figure clipboard and splitting shapes along a line. Every change is
// one step of the manual history and ends with manualShapesChanged.
#include "core/canvas/manual_undo.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/geos/geos_api.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <numbers>

namespace korvane {

namespace {

// Distance in drawing units within which a last point counts as a repeat of the first.
constexpr double CLOSING_POINT_TOL = 1e-9;
constexpr double MIN_PIECE_AREA = 1e-9;
// When compute_area gives less than this, the area is taken from the plain shoelace of the
// vertices instead.
constexpr double AREA_FALLBACK = 1e-6;
constexpr int CIRCLE_STEPS = 360;

// Works in squares to avoid a root, so the caller must compare with a squared tolerance. For p
// (3,4) and a segment from (0,0) to (10,0), t is 0.3, the nearest point is (3,0) and the result
// 16. A segment of nearly no length is treated as the point a.
double point_segment_dist_sq(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len_sq = dx * dx + dy * dy;
  double qx = a.x, qy = a.y;
  if (len_sq > 1e-12) {
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len_sq, 0.0, 1.0);
    qx = a.x + t * dx;
    qy = a.y + t * dy;
  }
  return (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
}

// Outlines here are kept open, with the edge back to the start implied. One repeated point at most
// is removed, so a caller has to check the count afterwards.
void drop_closing_point(PointList& pts) {
  if (pts.size() >= 2 && std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) <= CLOSING_POINT_TOL) {
    pts.pop_back();
  }
}

// True for an empty list as well, so callers test the number of points separately.
bool finite_points(const PointList& pts) {
  return std::all_of(pts.begin(), pts.end(), [](const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// Ids and labels follow list position; the shape being traced takes the
// next id after them.
void renumber_by_position(ManualShapeList& shapes, std::shared_ptr<ManualShape>& current, long long& next_id) {
  // Null slots keep their place in the count. With 3 slots the traced shape gets id 3 and next_id
  // becomes 4; without a traced shape next_id stays 3.
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (!shapes[i]) continue;
    shapes[i]->shape_id = static_cast<long long>(i);
    shapes[i]->label = _idx_to_alpha(static_cast<long long>(i));
  }
  next_id = static_cast<long long>(shapes.size());
  if (current) {
    current->shape_id = next_id;
    current->label = _idx_to_alpha(next_id);
    ++next_id;
  }
}

// Compares pointers, not contents: a shape rebuilt by undo is a different one, even with the same
// id and vertices.
bool in_list(const ManualShapeList& shapes, const std::shared_ptr<ManualShape>& s) {
  return s && std::find(shapes.begin(), shapes.end(), s) != shapes.end();
}

// The pieces of `polygon` cut by `line`: the faces of its ring noded with
// the line whose interior point lies inside it and whose area is above
// MIN_PIECE_AREA, in GEOS's order.
std::vector<PointList> split_pieces(const GEOSGeometry& polygon, const GEOSGeometry& line) {
  // The ring belongs to the polygon and must not be freed here, which is why a clone goes into the
  // collection.
  const GEOSGeometry* ring = GEOSGetExteriorRing_r(geos::Context::current().handle(), &polygon);
  if (!ring) throw geos::GeosError("GEOSGetExteriorRing");
  std::vector<geos::GeomPtr> work;
  work.push_back(geos::clone(*ring));
  work.push_back(geos::clone(line));
  const geos::GeomPtr lines = geos::make_collection(GEOS_GEOMETRYCOLLECTION, std::move(work));
  // The union breaks the ring and the line where they cross. Polygonizing needs such nodes;
  // without them the cut would not bound any faces.
  const geos::GeomPtr noded = geos::unary_union(*lines);
  const GEOSGeometry* inputs[] = {noded.get()};
  std::vector<PointList> out;
  for (const geos::GeomPtr& face : geos::polygonize(inputs)) {
    if (!(geos::area(*face) > MIN_PIECE_AREA)) continue;
    // Cutting a concave outline can also enclose a gap. A line across both arms of a U yields the
    // two tips, the base and the space between the arms; only a point inside the face tells that
    // the last lies outside the polygon.
    const geos::GeomPtr inner = geos::make_point(geos::interior_point(*face));
    if (!geos::contains(polygon, *inner)) continue;
    PointList pts = geos::exterior_points(*face);
    if (pts.size() >= 3) out.push_back(std::move(pts));
  }
  return out;
}

}  // namespace

// ---- hit test ----

std::shared_ptr<ManualShape> CanvasModel::manual_shape_at(PointF pos, double tol_px) const {
  std::shared_ptr<ManualShape> best;
  double best_size = std::numeric_limits<double>::infinity();
  const double tol_sq = tol_px * tol_px;
  PointList screen;
  for (const auto& s : _manual_shapes) {
    if (!s || s->vertices.size() < 2) continue;
    screen.clear();
    // Testing on screen points keeps tol_px the same reach at any zoom.
    for (const PointF& v : s->vertices) screen.push_back(_to_screen(v.x, v.y));
    const std::size_t n = screen.size();
    const bool ring = s->closed && n >= 3;
    bool hit = ring && _point_in_polygon(pos.x, pos.y, screen);
    // An open shape has no inside and no closing edge: 4 vertices give 3 edges, against 4 for a
    // closed one. A closed shape with just 2 vertices is treated as open.
    const std::size_t edges = ring ? n : n - 1;
    for (std::size_t i = 0; !hit && i < edges; ++i) {
      hit = point_segment_dist_sq(pos, screen[i], screen[(i + 1) % n]) <= tol_sq;
    }
    if (!hit) continue;
    const BBox box = bbox_of(screen);
    // This is the area of the box, not of the shape. A level or upright line has a box of size 0
    // and so wins over a face beneath it.
    const double size = (box.max_x - box.min_x) * (box.max_y - box.min_y);
    if (size < best_size) {
      best_size = size;
      best = s;
    }
  }
  return best;
}

// ---- deleting ----

bool CanvasModel::manual_delete_shape(const std::shared_ptr<ManualShape>& shape) {
  const auto it = shape ? std::find(_manual_shapes.begin(), _manual_shapes.end(), shape) : _manual_shapes.end();
  // Leaves before the state is saved, so a delete that finds nothing adds no empty undo step.
  if (it == _manual_shapes.end()) return false;
  _manual_save_state();
  try {
    _record_manual_reject(*shape);
  } catch (...) {
    // Learning is best effort; the delete goes on.
  }
  // The iterator was found before the save and the learning call, so neither may add to or remove
  // from _manual_shapes.
  _manual_shapes.erase(it);
  // Later shapes move down: after removing index 1 of 4, the shapes at 2 and 3 become 1 and 2,
  // with new labels. An id is therefore not a lasting handle to a shape.
  renumber_by_position(_manual_shapes, _manual_current, _manual_next_id);
  if (_manual_highlight == shape) _manual_highlight.reset();
  _emit_manual_shapes_changed();
  _request_repaint();
  return true;
}

// ---- adding ----

ManualShapeList CanvasModel::manual_add_shapes(const std::vector<PointList>& polys, std::optional<int> group_id,
                                               const std::vector<MeasureClipProps>& props, bool save_state) {
  // Holds pointers into polys, which outlives them as it belongs to the caller. Props are paired
  // here by original index, so when polys[0] is rejected polys[1] still gets props[1].
  std::vector<std::pair<const PointList*, MeasureClipProps>> usable;
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (polys[i].size() < 3 || !finite_points(polys[i])) continue;
    usable.emplace_back(&polys[i], i < props.size() ? props[i] : MeasureClipProps{});
  }
  // Decided before saving, so input without a usable outline leaves history and ids untouched.
  if (usable.empty()) return {};
  // A caller that has already saved passes false, so that its own change and these shapes are
  // undone as one step.
  if (save_state) _manual_save_state();
  const int group = group_id.value_or(_manual_cur_grp);
  ManualShapeList added;
  added.reserve(usable.size());
  for (const auto& [pts, p] : usable) {
    auto s = std::make_shared<ManualShape>(_manual_next_id++);
    s->vertices = *pts;
    s->closed = true;
    s->group_id = group;
    s->subtract = p.subtract;
    s->thickness_mm = std::isfinite(p.thickness_mm) ? p.thickness_mm : 0.0;
    s->slope_ratio = std::isfinite(p.slope_ratio) ? p.slope_ratio : 0.0;
    s->compute_area();
    if (s->area < AREA_FALLBACK) s->area = std::fabs(_precision_shoelace(s->vertices));
    _manual_shapes.push_back(s);
    added.push_back(std::move(s));
  }
  _emit_manual_shapes_changed();
  _request_repaint();
  return added;
}

// ---- outlines of measured figures ----

double CanvasModel::_signed_area(std::span<const PointF> pts) { return _precision_shoelace(pts); }

bool CanvasModel::_inside(PointF pt, std::span<const PointF> ring) { return _point_in_polygon(pt.x, pt.y, ring); }

// Gives a single outline, or nothing when the figure cannot be told by one: a hatch of several
// rings, a non-finite point, or fewer than 3 points left.
std::optional<PointList> CanvasModel::_entity_outline(const DrawingEntity& ent) {
  if (ent.extra().hatch_ring_ends && ent.extra().hatch_ring_ends->size() > 1) return std::nullopt;
  PointList pts;
  if (ent.entity_type == "CIRCLE" && ent.arc().arc_r > 0.0 && std::isfinite(ent.arc().arc_r)) {
    pts.reserve(CIRCLE_STEPS);
    // The circle becomes 360 points on its rim, one per degree. This polygon lies inside the
    // circle, so its area is about 0.005 % smaller.
    for (int a = 0; a < CIRCLE_STEPS; ++a) {
      const double rad = a * std::numbers::pi / 180.0;
      pts.push_back({ent.arc().arc_cx + ent.arc().arc_r * std::cos(rad), ent.arc().arc_cy + ent.arc().arc_r * std::sin(rad)});
    }
    return pts;
  }
  pts = ent.points;
  if (!finite_points(pts)) return std::nullopt;
  // Runs before the count, so two points plus a repeated start are seen as 2 and rejected.
  drop_closing_point(pts);
  if (pts.size() < 3) return std::nullopt;
  return pts;
}

// Turns a hatch into one outline for each outer ring, with its holes joined in by a bridge, since
// a manual shape has a single ring. It is all or nothing: inconsistent ring data, a hole without a
// host or a wrong total gives an empty result.
std::vector<PointList> CanvasModel::_entity_polygons(const DrawingEntity& ent) {
  if (!ent.extra().hatch_ring_ends || ent.extra().hatch_ring_ends->size() <= 1) {
    std::optional<PointList> outline = _entity_outline(ent);
    if (!outline) return {};
    return {std::move(*outline)};
  }
  const PointList& all = ent.points;
  if (!finite_points(all)) return {};
  const std::vector<int>& ends = *ent.extra().hatch_ring_ends;
  // The ends are running positions into points: {4, 8} means points 0 to 3 and 4 to 7. The last
  // must equal the number of points, or some would belong to no ring.
  if (ends.back() != static_cast<int>(all.size())) return {};
  std::vector<bool> holes(ends.size(), false);
  if (ent.extra().hatch_ring_holes && ent.extra().hatch_ring_holes->size() == ends.size()) holes = *ent.extra().hatch_ring_holes;

  // The ring stays as read for the inside test and the size comparison, while work grows with
  // every hole joined to it.
  struct Outer {
    PointList ring;
    double area = 0.0;
    PointList work;
  };
  std::vector<Outer> outers;
  std::vector<PointList> hole_rings;
  int start = 0;
  for (std::size_t r = 0; r < ends.size(); ++r) {
    const int end = ends[r];
    if (end < start || end > static_cast<int>(all.size())) return {};
    PointList ring(all.begin() + start, all.begin() + end);
    // Moved on before short rings are skipped; otherwise the next ring would begin with their
    // points.
    start = end;
    drop_closing_point(ring);
    if (ring.size() < 3) continue;
    if (holes[r]) {
      hole_rings.push_back(std::move(ring));
    } else {
      // Outer rings get a positive signed area and holes a negative one. The opposite turn is what
      // makes a joined hole reduce the area rather than add to it.
      if (!(_signed_area(ring) > 0.0)) std::reverse(ring.begin(), ring.end());
      Outer o;
      o.area = std::fabs(_signed_area(ring));
      o.work = ring;
      o.ring = std::move(ring);
      outers.push_back(std::move(o));
    }
  }
  if (outers.empty()) return {};

  for (PointList& hole : hole_rings) {
    if (!(_signed_area(hole) < 0.0)) std::reverse(hole.begin(), hole.end());
    const PointF mean = mean_point(hole);
    Outer* host = nullptr;
    for (Outer& o : outers) {
      // With nested outer rings the smallest one around the hole's mean point is the host, so a
      // hole in an island goes to the island and not to the ring around it.
      if (_inside(mean, o.ring) && (!host || o.area < host->area)) host = &o;
    }
    if (!host) return {};
    std::size_t j = 0;
    for (std::size_t k = 1; k < hole.size(); ++k) {
      if (hole[k].x < hole[j].x || (hole[k].x == hole[j].x && hole[k].y < hole[j].y)) j = k;
    }
    const PointF hj = hole[j];
    std::size_t i = 0;
    double best = std::numeric_limits<double>::infinity();
    // The nearest vertex is searched in work, so a bridge may also start from a hole joined
    // earlier.
    for (std::size_t k = 0; k < host->work.size(); ++k) {
      const double d = (host->work[k].x - hj.x) * (host->work[k].x - hj.x) +
                       (host->work[k].y - hj.y) * (host->work[k].y - hj.y);
      if (d < best) {
        best = d;
        i = k;
      }
    }
    // Order of the walk: outline up to i, across to hole point j, round the hole back to j, across
    // to i again, then the rest. The bridge is passed both ways, so its area cancels. A square
    // with a square hole gives 4 + 4 + 2 = 10 points.
    PointList joined;
    joined.reserve(host->work.size() + hole.size() + 2);
    joined.insert(joined.end(), host->work.begin(), host->work.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    joined.insert(joined.end(), hole.begin() + static_cast<std::ptrdiff_t>(j), hole.end());
    joined.insert(joined.end(), hole.begin(), hole.begin() + static_cast<std::ptrdiff_t>(j));
    joined.push_back(hj);
    joined.push_back(host->work[i]);
    joined.insert(joined.end(), host->work.begin() + static_cast<std::ptrdiff_t>(i) + 1, host->work.end());
    host->work = std::move(joined);
  }

  std::vector<PointList> out;
  double sum = 0.0;
  for (Outer& o : outers) {
    sum += std::fabs(_signed_area(o.work));
    out.push_back(std::move(o.work));
  }
  // A last check against the figure's own area: a 10 × 10 square with a 2 × 2 hole must come to
  // 96. The tolerance is relative above an area of 1, and the negated test also rejects NaN.
  const double stored = std::fabs(ent.area);
  if (!(std::fabs(sum - stored) <= 1e-6 * std::max(stored, 1.0))) return {};
  return out;
}

// ---- clipboard ----

int CanvasModel::copy_measurements() {
  std::vector<MeasureClipItem> items;
  if (app_mode == AppMode::MEASURE) {
    for (const EntityPtr& e : entities) {
      if (!e || !e->selected || e->deleted || e->subtract) continue;
      for (PointList& pts : _entity_polygons(*e)) items.push_back(MeasureClipItem{std::move(pts), std::nullopt});
    }
  } else if (app_mode == AppMode::MANUAL) {
    std::shared_ptr<ManualShape> source;
    // The highlight counts only while it is still in the list. Otherwise the last closed shape is
    // taken. A highlighted shape that is open is not passed over for another one; nothing is
    // copied then.
    if (in_list(_manual_shapes, _manual_highlight)) {
      source = _manual_highlight;
    } else {
      for (auto it = _manual_shapes.rbegin(); it != _manual_shapes.rend(); ++it) {
        if (*it && (*it)->closed) {
          source = *it;
          break;
        }
      }
    }
    if (source && source->closed) {
      PointList pts = source->outline_points();
      if (pts.size() >= 3) {
        items.push_back(MeasureClipItem{
            std::move(pts), MeasureClipProps{source->subtract, source->thickness_mm, source->slope_ratio}});
      }
    }
  }
  _measure_clipboard = std::move(items);
  return static_cast<int>(_measure_clipboard.size());
}

ManualShapeList CanvasModel::paste_measurements(std::optional<PointF> at) {
  if (_measure_clipboard.empty()) return {};
  // Without a target the copies land on their original coordinates. With one, the centre of the
  // common box moves there and the outlines keep their places to each other: a box from (0,0) to
  // (10,4) pasted at (20,20) shifts by 15 and 18.
  double dx = 0.0, dy = 0.0;
  if (at) {
    BBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const MeasureClipItem& item : _measure_clipboard) {
      for (const PointF& p : item.pts) {
        box.min_x = std::min(box.min_x, p.x), box.min_y = std::min(box.min_y, p.y);
        box.max_x = std::max(box.max_x, p.x), box.max_y = std::max(box.max_y, p.y);
      }
    }
    // If the items hold no points the box stays inside out, and this test keeps infinities out of
    // the shift.
    if (box.min_x <= box.max_x && box.min_y <= box.max_y) {
      dx = at->x - (box.min_x + box.max_x) / 2.0;
      dy = at->y - (box.min_y + box.max_y) / 2.0;
    }
  }
  std::vector<PointList> polys;
  std::vector<MeasureClipProps> props;
  polys.reserve(_measure_clipboard.size());
  props.reserve(_measure_clipboard.size());
  for (const MeasureClipItem& item : _measure_clipboard) {
    PointList moved;
    moved.reserve(item.pts.size());
    for (const PointF& p : item.pts) moved.push_back({p.x + dx, p.y + dy});
    polys.push_back(std::move(moved));
    props.push_back(item.props.value_or(MeasureClipProps{}));
  }
  // No group is passed, so the copies join the current one. The clipboard is left filled and can
  // be pasted again.
  return manual_add_shapes(polys, std::nullopt, props);
}

// ---- split by a line ----

int CanvasModel::manual_split_by_line(PointF p1, PointF p2) {
  if (!geos::available()) return 0;
  if (std::hypot(p2.x - p1.x, p2.y - p1.y) <= 1e-9) return 0;
  // One entry per shape, where an empty one means the shape stays whole. The cuts are worked out
  // in full before anything changes, so a split that cuts nothing returns without an undo step.
  std::vector<std::vector<PointList>> pieces(_manual_shapes.size());
  int split = 0;
  try {
    const PointF ends[] = {p1, p2};
    const geos::GeomPtr line = geos::make_linestring(ends);
    for (std::size_t i = 0; i < _manual_shapes.size(); ++i) {
      const auto& s = _manual_shapes[i];
      if (!s || !s->closed || s->vertices.size() < 3) continue;
      try {
        const PointList outline = s->outline_points();
        if (outline.size() < 3 || !finite_points(outline)) continue;
        const geos::GeomPtr poly = geos::make_polygon(outline);
        // A line that runs wholly inside the shape or merely along its border does not cross it.
        if (!geos::is_valid(*poly) || !geos::crosses(*line, *poly)) continue;
        std::vector<PointList> parts = split_pieces(*poly, *line);
        // A line that enters but does not come out crosses the outline yet leaves one face, so the
        // shape is kept whole.
        if (parts.size() < 2) continue;
        pieces[i] = std::move(parts);
        ++split;
      } catch (const geos::GeosError&) {
        // Only this shape is skipped.
      }
    }
  } catch (const geos::GeosError&) {
    return 0;
  }
  if (split == 0) return 0;

  // Must come before renumbering: uncut shapes are carried over as the same objects, and their ids
  // and labels are changed in place.
  _manual_save_state();
  ManualShapeList next;
  next.reserve(_manual_shapes.size() + static_cast<std::size_t>(split));
  std::vector<bool> is_piece;
  for (std::size_t i = 0; i < _manual_shapes.size(); ++i) {
    const auto& s = _manual_shapes[i];
    if (pieces[i].empty()) {
      next.push_back(s);
      is_piece.push_back(false);
      continue;
    }
    for (PointList& pts : pieces[i]) {
      // The id 0 is a placeholder until renumber_by_position has the full list. Group, sign,
      // thickness and slope pass to the pieces; the formula does not, as the area of a piece comes
      // from its own outline.
      auto piece = std::make_shared<ManualShape>(0);
      piece->vertices = std::move(pts);
      piece->closed = true;
      piece->group_id = s->group_id;
      piece->subtract = s->subtract;
      piece->thickness_mm = s->thickness_mm;
      piece->slope_ratio = s->slope_ratio;
      next.push_back(std::move(piece));
      is_piece.push_back(true);
    }
  }
  renumber_by_position(next, _manual_current, _manual_next_id);
  for (std::size_t i = 0; i < next.size(); ++i) {
    if (!next[i]) continue;
    ManualShape& s = *next[i];
    if (is_piece[i]) {
      s.compute_area();
      if (s.area < AREA_FALLBACK) s.area = std::fabs(_precision_shoelace(s.vertices));
    } else if (s.formula && param_find(s.formula->params, "図形ラベル")) {
      param_set(s.formula->params, "図形ラベル", s.label);
    }
  }
  _manual_shapes = std::move(next);
  // A highlighted shape that was cut no longer exists in the list, so its highlight is dropped.
  if (_manual_highlight && !in_list(_manual_shapes, _manual_highlight)) _manual_highlight.reset();
  _emit_manual_shapes_changed();
  _request_repaint();
  return split;
}

}  // namespace korvane
