// Manual shapes on the canvas model: the undo history of tracing, the snap
// of a traced vertex, and the real-size areas every table and export reads.
#include "core/canvas/manual_undo.h"
#include "core/canvas/figure_snap_points.h"
#include "core/canvas/snap_engine.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

// Catch radius in screen pixels, so its reach in drawing units shrinks as the view zooms in: at a
// _scale of 2 it is 9 units. The comparison is strict, so a point exactly 18 px away is not
// caught.
constexpr double SNAP_CATCH_PX = 18.0;
// Half the side of the box asked of the spatial grid. It has to stay above SNAP_CATCH_PX, or
// figure points near the rim of the catch circle could be missed by the query.
constexpr double GRID_HALF_WIDTH_PX = 27.0;

// Keeps the newest `cap` entries.
template <class T>
void trim_oldest(std::vector<T>& stack, int cap) {
  // A negative cap counts as 0 here; cast straight to size_t it would turn into a huge limit and
  // nothing would be trimmed. With 5 entries and a cap of 3, the 2 at the front go.
  const auto limit = static_cast<std::size_t>(std::max(cap, 0));
  if (stack.size() > limit) stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - limit));
}

ManualShapeRecord shape_record(const ManualShape& s) {
  ManualShapeRecord r;
  r.id = s.shape_id;
  r.vertices = s.vertices;
  r.arc_edges = s.arc_edges;
  r.closed = s.closed;
  r.area = s.area;
  r.subtract = s.subtract;
  r.group_id = s.group_id;
  // NaN and infinity are stored as 0.0, so a shape rebuilt from the record has a finite thickness
  // and slope.
  r.thickness_mm = std::isfinite(s.thickness_mm) ? s.thickness_mm : 0.0;
  r.slope_ratio = std::isfinite(s.slope_ratio) ? s.slope_ratio : 0.0;
  r.label = s.label;
  r.formula = s.formula;
  return r;
}

}  // namespace

// ---- snapshots ----

ManualGroupsState CanvasModel::_manual_groups_state() const {
  return ManualGroupsState{_manual_groups, _manual_cur_grp, _manual_grp_counter};
}

// Null slots are left out, so a restored list can be shorter than the one recorded and later
// shapes can move up. The groups go in only on request, and has_groups_slot tells
// _manual_apply_snapshot whether to touch them.
ManualUndoState CanvasModel::_manual_serialize(bool with_groups) const {
  ManualUndoState snap;
  snap.shapes.reserve(_manual_shapes.size());
  for (const auto& s : _manual_shapes) {
    if (s) snap.shapes.push_back(shape_record(*s));
  }
  if (_manual_current) {
    const ManualShape& c = *_manual_current;
    // Just these five fields of the shape being traced are recorded. After a restore, its other
    // fields hold whatever a newly constructed ManualShape has.
    snap.current = ManualCurrentRecord{c.shape_id, c.vertices, c.arc_edges, c.closed, c.group_id};
  }
  snap.next_id = _manual_next_id;
  if (with_groups) {
    snap.has_groups_slot = true;
    snap.groups = _manual_groups_state();
  }
  return snap;
}

// Builds new ManualShape objects, so a pointer kept from before the step matches nothing in the
// restored list. Code that holds on to a shape, such as the highlight, has to check with in_list
// before using it.
ManualRestored CanvasModel::_manual_deserialize(const ManualUndoState& snap) {
  ManualRestored out;
  out.shapes.reserve(snap.shapes.size());
  for (const ManualShapeRecord& r : snap.shapes) {
    auto s = std::make_shared<ManualShape>(r.id);
    s->vertices = r.vertices;
    s->arc_edges = r.arc_edges;
    s->closed = r.closed;
    s->area = r.area.value_or(0.0);
    s->subtract = r.subtract;
    s->group_id = r.group_id;
    s->thickness_mm = r.thickness_mm;
    s->slope_ratio = r.slope_ratio;
    s->label = r.label;
    s->formula = r.formula;
    // The area of a closed shape is worked out again from its vertices and arcs. A shape with a
    // formula keeps the stored value, and so does one whose computation throws, since the call may
    // have altered the area before failing.
    if (s->closed && !s->formula) {
      const double stored = s->area;
      try {
        s->compute_area();
      } catch (const std::exception&) {
        s->area = stored;
      }
    }
    out.shapes.push_back(std::move(s));
  }
  if (snap.current) {
    auto c = std::make_shared<ManualShape>(snap.current->id);
    c->vertices = snap.current->vertices;
    c->arc_edges = snap.current->arc_edges;
    c->closed = snap.current->closed;
    c->group_id = snap.current->group_id;
    out.current = std::move(c);
  }
  out.next_id = snap.next_id;
  return out;
}

// The whole snapshot is rebuilt before a member is assigned, so an exception while rebuilding
// leaves the canvas as it was. A snapshot without groups leaves the present groups alone.
// Announcing the shapes and repainting is left to _manual_history_step.
void CanvasModel::_manual_apply_snapshot(const ManualUndoState& snap) {
  ManualRestored restored = _manual_deserialize(snap);
  _manual_shapes = std::move(restored.shapes);
  _manual_current = std::move(restored.current);
  _manual_next_id = restored.next_id;
  if (snap.has_groups_slot && snap.groups) {
    _manual_groups = snap.groups->groups;
    _manual_cur_grp = snap.groups->cur_grp;
    _manual_grp_counter = snap.groups->grp_counter;
    _emit_manual_groups_restored();
  }
}

// Has to run before the change it protects, because it records the present state. A new step also
// empties the redo stack: those states no longer follow from what is on the canvas.
void CanvasModel::_manual_save_state(bool with_groups) {
  std::shared_ptr<ManualUndoState> snap;
  try {
    snap = std::make_shared<ManualUndoState>(_manual_serialize(with_groups));
  } catch (const std::exception& e) {
    _log_warning(std::string("_manual_save_state serialize failed: ") + e.what() + ", shrinking stack");
    // Gives up the older half of the history to free memory for a second try: of 9 entries the 4
    // oldest go, while a single entry stays because 1 / 2 is 0.
    const std::size_t drop = _manual_undo_stack.size() / 2;
    _manual_undo_stack.erase(_manual_undo_stack.begin(), _manual_undo_stack.begin() + static_cast<std::ptrdiff_t>(drop));
    try {
      snap = std::make_shared<ManualUndoState>(_manual_serialize(with_groups));
    } catch (const std::exception&) {
      // No way back for this change: forget the history rather than keep
      // one that skips a step.
      _manual_undo_stack.clear();
      _manual_redo_stack.clear();
      return;
    }
  }
  _manual_undo_stack.push_back(std::move(snap));
  trim_oldest(_manual_undo_stack, _manual_undo_max);
  _manual_redo_stack.clear();
  // Manual tracing counts towards the recovery file like distance changes.
  ++_dist_op_count;
  // Fires when the shared counter reaches 20, 40, 60 and so on, which spares a recovery save on
  // the steps between.
  if (_dist_op_count % 20 == 0) _auto_recovery_save();
}

// Records the outline before a vertex is changed. These finer steps have no redo side: manual_undo
// pops them without putting the present outline anywhere.
void CanvasModel::_manual_save_vertex_state() {
  auto rec = std::make_shared<ManualVertexRecord>();
  if (_manual_current) {
    rec->shape_id = _manual_current->shape_id;
    rec->vertices = _manual_current->vertices;
    rec->arc_edges = _manual_current->arc_edges;
  }
  _manual_vertex_undo.push_back(std::move(rec));
  trim_oldest(_manual_vertex_undo, _manual_undo_max);
}

bool CanvasModel::manual_undo() {
  // Undo works on two levels. While a shape is being traced and the newest vertex record carries
  // its id, a single vertex step is taken back; otherwise the step comes from the whole-shape
  // history. The id test keeps records of an earlier shape from overwriting the present one.
  if (_manual_current && !_manual_vertex_undo.empty() && _manual_vertex_undo.back() &&
      _manual_vertex_undo.back()->shape_id == _manual_current->shape_id) {
    const std::shared_ptr<ManualVertexRecord> rec = _manual_vertex_undo.back();
    _manual_vertex_undo.pop_back();
    _manual_current->vertices = rec->vertices;
    _manual_current->arc_edges = rec->arc_edges;
    // Going back past the first vertex leaves an empty outline, so tracing ends instead of
    // continuing with a shape without points.
    if (_manual_current->vertices.empty()) _manual_current.reset();
    _emit_manual_shapes_changed();
    _request_repaint();
    return true;
  }
  if (_manual_undo_stack.empty()) return false;
  _manual_history_step(_manual_undo_stack, _manual_redo_stack);
  return true;
}

bool CanvasModel::manual_redo() {
  if (_manual_redo_stack.empty()) return false;
  _manual_history_step(_manual_redo_stack, _manual_undo_stack);
  return true;
}

void CanvasModel::_manual_history_step(std::vector<std::shared_ptr<ManualUndoState>>& from,
                                       std::vector<std::shared_ptr<ManualUndoState>>& to) {
  // This copy of the pointer keeps the record alive after from.pop_back(), as it is still read
  // when the snapshot is applied.
  const std::shared_ptr<ManualUndoState> top = from.back();
  try {
    // The opposite stack gets the present, with groups when the step has them.
    to.push_back(std::make_shared<ManualUndoState>(_manual_serialize(top->has_groups_slot)));
  } catch (const std::exception&) {
    // the step goes ahead without a way to come back
  }
  from.pop_back();
  _manual_apply_snapshot(*top);
  _emit_manual_shapes_changed();
  _request_repaint();
}

// ---- labels and areas ----

void CanvasModel::renumber_manual_shapes() {
  long long i = 0;
  // The counter moves on for null slots too, so a label follows the list position: with slot 1
  // empty, slot 2 still gets _idx_to_alpha(2). That is the numbering renumber_by_position uses.
  for (const auto& s : _manual_shapes) {
    if (s) s->label = _idx_to_alpha(i);
    ++i;
  }
}

double CanvasModel::get_manual_shape_area_m2(const ManualShape& shape) const {
  // The factor scales lengths, so an area takes it twice. The division turns mm² into m²: an area
  // of 2,000,000 with a factor of 2 gives 8 m².
  const double f = get_scale_factor_for_manual(shape);
  return shape.area * f * f / 1'000'000.0;
}

// Sums unscaled drawing areas. Subtracting shapes are left out of the sum, not deducted from it,
// and open shapes do not count.
double CanvasModel::manual_total_area() const {
  double total = 0.0;
  for (const auto& s : _manual_shapes) {
    if (s && s->closed && !s->subtract) total += s->area;
  }
  return total;
}

double CanvasModel::_manual_longest_real_edge(const ManualShape& shape) const {
  const PointList& v = shape.vertices;
  const std::size_t n = v.size();
  double longest = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = v[i];
    // The index wraps, so the edge from the last vertex to the first is measured even when the
    // shape is open. No vertices, or just one, gives 0.
    const PointF& b = v[(i + 1) % n];
    double len = std::hypot(b.x - a.x, b.y - a.y);
    // Zones can change which edge wins, so scaling comes before the comparison: 6 units in a zone
    // of factor 2 beat 10 units at factor 1. The edge's midpoint picks the zone.
    if (!_scale_zones.empty()) len *= get_scale_factor((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
    longest = std::max(longest, len);
  }
  return longest;
}

std::pair<int, double> CanvasModel::_manual_symbol_metrics() const {
  const double f = _label_font_size > 0 ? _label_font_size : 9.0;
  const double k = _vertex_marker_scale > 0.0 && std::isfinite(_vertex_marker_scale) ? _vertex_marker_scale : 1.0;
  // The font never drops below 6, while the symbol grows with the font only above size 9. A font
  // size of 18 with a marker scale of 1.5 gives font 27 and symbol 7 × 1.5 × 2 = 21.
  const int font = std::max(6, static_cast<int>(std::nearbyint(f * k)));
  return {font, 7.0 * k * std::max(1.0, f / 9.0)};
}

std::string CanvasModel::_manual_area_text(const ManualShape& shape) const {
  return std::string(shape.subtract ? "✕" : "+") + format_area(get_manual_shape_area_m2(shape), _manual_dp, _rounding_mode) + "m²";
}

std::string CanvasModel::_manual_edge_text(PointF a, PointF b, std::optional<double> along) const {
  // A given length replaces the straight distance between the ends, as an arc is longer than its
  // chord. The zone factor is still looked up at the middle of the chord.
  const double len = along ? *along : std::hypot(b.x - a.x, b.y - a.y);
  const double f = _scale_zones.empty() ? 1.0 : get_scale_factor((a.x + b.x) / 2.0, (a.y + b.y) / 2.0);
  return format_fixed(len * f / _length_unit_divisor, _label_decimals) + _length_unit_suffix;
}

// ---- snap ----

std::pair<PointF, std::optional<std::string>> CanvasModel::_manual_snap(PointF dxf_pt) const {
  // Screen distances, squared: the view only scales (and flips y), so the
  // drawing offset times the scale is the screen offset.
  double best2 = SNAP_CATCH_PX * SNAP_CATCH_PX;
  std::optional<PointF> best_pt;
  std::optional<std::string> kind;
  // Keeps the nearest point so far by shrinking best2. Distance alone decides, whatever the kind;
  // on a tie the earlier pass stays, so figure points win over object snaps, and those over
  // vertices of the traced shape.
  auto consider = [&](const PointF& p, const std::string& k) {
    const double dx = (p.x - dxf_pt.x) * _scale, dy = (p.y - dxf_pt.y) * _scale;
    const double d2 = dx * dx + dy * dy;
    if (d2 < best2) {
      best2 = d2;
      best_pt = p;
      kind = k;
    }
  };

  // Figure points of the figures around the point: vertices, and of arcs
  // their true ends, centre and middle, never the points they were
  // flattened into.
  std::vector<FigureSnapPoint> points;
  auto consider_figure = [&](const DrawingEntity& e) {
    points.clear();
    figure_snap_points(e, points);
    for (const FigureSnapPoint& fp : points) consider(fp.point, figure_snap_label(fp.kind));
  };
  // Turns pixels into drawing units; the lower bound avoids dividing by a zero scale.
  const double half = GRID_HALF_WIDTH_PX / std::max(_scale, 1e-9);
  bool scanned = false;
  if (_spatial_grid) {
    try {
      for (const DrawingEntity* e :
           _spatial_grid->query_raw(dxf_pt.x - half, dxf_pt.y - half, dxf_pt.x + half, dxf_pt.y + half)) {
        if (!e || e->deleted) continue;
        consider_figure(*e);
      }
      scanned = true;
    } catch (const std::exception&) {
      scanned = false;
    }
  }
  // Without a grid, or after a query that failed part way, the full list is walked. Points already
  // seen do no harm, because an equal distance does not replace the best.
  if (!scanned) {
    for (const EntityPtr& e : entities) {
      if (!e || e->deleted) continue;
      consider_figure(*e);
    }
  }

  // Object snap: midpoints and crossings.
  if (_snap_enabled) {
    try {
      static const std::set<std::string> kinds{std::string(SnapEngine::KIND_MIDPOINT),
                                               std::string(SnapEngine::KIND_INTERSECTION)};
      // This radius only limits which candidates are returned. They still have to pass the 18 px
      // test in consider, so a larger setting does not widen the catch.
      const double radius = _snap_radius_px / std::max(_scale, 1e-6);
      for (const SnapPoint& sp : SnapEngine::find_snap_candidates(dxf_pt.x, dxf_pt.y, entities, radius,
                                                                  _hidden_layers, kinds, _spatial_grid.get())) {
        consider(PointF{sp.x, sp.y}, SnapEngine::kind_label(sp.kind));
      }
    } catch (const std::exception&) {
      // the other passes still decide
    }
  }

  // Vertices of the shape being traced.
  if (_manual_current) {
    static const std::string kVertex = "既存頂点";
    for (const PointF& p : _manual_current->vertices) consider(p, kVertex);
  }

  if (!best_pt) return {dxf_pt, std::nullopt};
  return {*best_pt, kind};
}

}  // namespace korvane
