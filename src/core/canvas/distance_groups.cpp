// Distance groups: making and renumbering groups, arc lengths, appending a
// segment, and the distance undo history of plain copies.
#include "core/canvas/canvas_model.h"
#include "core/figures/figure_labels.h"
#include "core/text/unicode_text.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>

namespace korvane {

namespace {

// Marks a name as automatic: dist_new_group builds names from it and renumber_dist_groups
// recognises them by it.
constexpr std::string_view kAutoName = "計測";

double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

}  // namespace

// Null means either an index out of range or an empty slot. The list keeps ownership, so the
// pointer must not be held across an undo or redo, which replaces the groups.
DistanceGroup* CanvasModel::_dist_group_at(int index) const {
  if (index < 0 || index >= static_cast<int>(_dist_groups.size())) return nullptr;
  return _dist_groups[index].get();
}

int CanvasModel::_dist_segment_count() const {
  int n = 0;
  for (const auto& g : _dist_groups) {
    if (g) n += static_cast<int>(g->segments.size());
  }
  return n;
}

std::string CanvasModel::_dist_segment_label(const DistanceGroup& group, std::size_t index) {
  return group.name + "-" + _idx_to_alpha(static_cast<long long>(index));
}

// Labels derive from the group's name and each segment's position, so they go stale when either
// changes.
void CanvasModel::_dist_relabel(DistanceGroup& group) {
  for (std::size_t i = 0; i < group.segments.size(); ++i) group.segments[i].label = _dist_segment_label(group, i);
}

DistanceGroup& CanvasModel::dist_new_group(std::optional<std::string> name) {
  const long long id = ++_dist_grp_counter;
  auto g = std::make_shared<DistanceGroup>();
  g->id = id;
  // The number follows the list's length, not the id: with two groups present the next is 計測3 even
  // if its id is 7. A given name is used as it is, even when empty.
  g->name = name ? *name : std::string(kAutoName) + std::to_string(_dist_groups.size() + 1);
  // The double modulo keeps the index within 0 to 7 for any id: 9 gives 0, and 0 gives 7 instead
  // of -1.
  g->color = GRP_COLORS[static_cast<std::size_t>(((id - 1) % 8 + 8) % 8)];
  _dist_groups.push_back(g);
  _dist_current_grp = static_cast<int>(_dist_groups.size()) - 1;
  // A pending start point is dropped so that a segment cannot begin in one group and end in the
  // next.
  _dist_start.reset();
  _emit_distance_changed();
  _request_repaint();
  return *g;
}

// With no valid current group this creates one, which also notifies listeners and moves the
// current index.
DistanceGroup& CanvasModel::_cur_dist_grp() {
  if (DistanceGroup* g = _dist_group_at(_dist_current_grp)) return *g;
  return dist_new_group();
}

void CanvasModel::renumber_dist_groups() {
  for (std::size_t i = 0; i < _dist_groups.size(); ++i) {
    if (!_dist_groups[i]) continue;
    DistanceGroup& g = *_dist_groups[i];
    const std::string_view name = g.name;
    // Only the prefix followed by digits is renamed: 計測5 in first place becomes 計測1, while a bare
    // 計測 or a user's own name stays. The view looks into g.name, so it must not be read after the
    // assignment below.
    if (name.size() > kAutoName.size() && name.substr(0, kAutoName.size()) == kAutoName &&
        text::is_decimal_digits(name.substr(kAutoName.size()))) {
      g.name = std::string(kAutoName) + std::to_string(i + 1);
    }
    _dist_relabel(g);
  }
}

// Looks for an arc that passes through both points and returns the length along it. The chord is
// the same for all candidates, so the lowest score is the shortest arc length.
std::optional<std::pair<double, DistanceArc>> CanvasModel::_dist_arc_between(PointF p1, PointF p2) const {
  const double chord = std::hypot(p2.x - p1.x, p2.y - p1.y);
  std::optional<std::pair<double, DistanceArc>> best;
  double best_score = 0.0;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->entity_type != "ARC" || !(e->arc().arc_r > 0.0)) continue;
    const double r = e->arc().arc_r;
    // Points may miss the circle by 0.5% of the radius, but at least by 1 unit: radius 1000 allows
    // 5, radius 100 allows 1.
    const double tol = std::max(0.005 * r, 1.0);
    auto on_circle = [&](PointF p) { return std::abs(std::hypot(p.x - e->arc().arc_cx, p.y - e->arc().arc_cy) - r) <= tol; };
    if (!on_circle(p1) || !on_circle(p2)) continue;
    // Half a degree of slack at both ends accepts points picked slightly beyond the arc.
    const double lo = e->arc().arc_sa - 0.5, hi = e->arc().arc_ea + 0.5;
    auto angle_of = [&](PointF p) {
      double a = std::atan2(p.y - e->arc().arc_cy, p.x - e->arc().arc_cx) * 180.0 / std::numbers::pi;
      // atan2 stops at 180, so the angle is lifted by whole turns into the arc's range: for an arc
      // from 350 to 370, a point at 10 degrees becomes 370.
      if (a < lo) a += 360.0 * std::ceil((lo - a) / 360.0);
      return a;
    };
    const double a1 = angle_of(p1), a2 = angle_of(p2);
    if (a1 < lo || a1 > hi || a2 < lo || a2 > hi) continue;
    // Radius 100 over 90 degrees gives about 157.08, against a chord of about 141.42.
    const double length = r * std::abs(a2 - a1) * std::numbers::pi / 180.0;
    if (length == 0.0) continue;
    const double score = length - chord;
    if (!best || score < best_score) {
      best_score = score;
      // Only the stored angles are rounded; the length comes from the unrounded ones.
      best = std::pair{length, DistanceArc{e->arc().arc_cx, e->arc().arc_cy, r, round3(a1), round3(a2)}};
    }
  }
  return best;
}

void CanvasModel::_dist_append_segment(PointF p1, PointF p2) {
  double length = std::hypot(p2.x - p1.x, p2.y - p1.y);
  std::optional<DistanceArc> arc;
  if (_dist_arc_mode) {
    // When no arc fits, the straight length computed above stands.
    if (auto found = _dist_arc_between(p1, p2)) {
      length = found->first;
      arc = found->second;
    }
  }
  // The group is fetched before the snapshot, so a group created here is part of the saved state;
  // undo then removes the segment and leaves the empty group.
  DistanceGroup& g = _cur_dist_grp();
  dist_save_snapshot();
  DistanceSegment seg;
  seg.p1 = p1;
  seg.p2 = p2;
  seg.dist_mm = length;
  // The size before the push is the new segment's index.
  seg.label = _dist_segment_label(g, g.segments.size());
  seg.part_kind = _dist_part_kind;
  if (arc) {
    seg.is_arc = true;
    seg.arc = arc;
  }
  g.segments.push_back(std::move(seg));
  g.recompute_total();
  // In chain mode the end point starts the next segment.
  if (_dist_chain_mode) _dist_start = p2;
  else _dist_start.reset();
  _emit_distance_changed();
}

// ---- history ----

DistanceUndoState CanvasModel::_dist_serialize() const {
  DistanceUndoState state;
  state.groups.reserve(_dist_groups.size());
  for (std::size_t i = 0; i < _dist_groups.size(); ++i) {
    if (!_dist_groups[i]) continue;
    const DistanceGroup& g = *_dist_groups[i];
    DistanceGroupCopy c;
    // A group without an id gets its list position counted from 1.
    c.id = g.id != 0 ? g.id : static_cast<long long>(i + 1);
    c.name = g.name;
    c.subtract = g.subtract;
    // An unset deduct is saved as false, so it comes back from an undo as an explicit false.
    c.deduct = g.deduct.value_or(false);
    c.summary_only = g.summary_only;
    c.color_rgb[0] = g.color.r;
    c.color_rgb[1] = g.color.g;
    c.color_rgb[2] = g.color.b;
    c.segments = g.segments;
    state.groups.push_back(std::move(c));
  }
  return state;
}

DistanceGroupList CanvasModel::_dist_deserialize(const DistanceUndoState& state) {
  DistanceGroupList out;
  out.reserve(state.groups.size());
  for (std::size_t i = 0; i < state.groups.size(); ++i) {
    const DistanceGroupCopy& c = state.groups[i];
    auto g = std::make_shared<DistanceGroup>();
    g->id = c.id != 0 ? c.id : static_cast<long long>(i + 1);
    g->name = c.name;
    g->subtract = c.subtract;
    g->deduct = c.deduct;
    g->summary_only = c.summary_only;
    g->color = Color{c.color_rgb[0], c.color_rgb[1], c.color_rgb[2]};
    g->segments = c.segments;
    // The copy carries no total, so it is rebuilt from the segments.
    g->recompute_total();
    out.push_back(std::move(g));
  }
  return out;
}

// Must run before the change it protects, since it saves the groups as they stand. Failure is not
// reported to the caller, whose edit goes ahead regardless.
void CanvasModel::dist_save_snapshot() {
  std::shared_ptr<DistanceUndoState> snap;
  try {
    snap = std::make_shared<DistanceUndoState>(_dist_serialize());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dist_save_snapshot serialize failed: %s, shrinking undo stack\n", e.what());
    // Dropping the older half frees memory for a second try: of 5 states the oldest 2 go, of 1
    // none.
    const std::size_t drop = _dist_undo_stack.size() / 2;
    _dist_undo_stack.erase(_dist_undo_stack.begin(), _dist_undo_stack.begin() + static_cast<std::ptrdiff_t>(drop));
    try {
      snap = std::make_shared<DistanceUndoState>(_dist_serialize());
    } catch (const std::exception&) {
      // After a second failure the history is emptied, because older states would make one undo
      // skip over the unsaved change.
      _dist_undo_stack.clear();
      _dist_redo_stack.clear();
      return;
    }
  }
  _dist_undo_stack.push_back(std::move(snap));
  while (static_cast<int>(_dist_undo_stack.size()) > _dist_undo_max) _dist_undo_stack.erase(_dist_undo_stack.begin());
  // A new edit makes the undone states unreachable.
  _dist_redo_stack.clear();
  ++_dist_op_count;
  if (_dist_op_count % 20 == 0) _auto_recovery_save();
}

namespace {

// One undo or redo step: the current groups onto `push`, the newest of `pop` restored.
template <class Model, class Stack>
void dist_step(Model& m, Stack& pop, Stack& push) {
  if (pop.empty()) return;
  try {
    push.push_back(std::make_shared<DistanceUndoState>(m._dist_serialize()));
  } catch (const std::exception&) {
    // the step still goes on; only the way back is lost
  }
  // The state is held by its own pointer before the pop, which would otherwise release it.
  const std::shared_ptr<DistanceUndoState> snap = pop.back();
  pop.pop_back();
  m._dist_groups = snap ? Model::_dist_deserialize(*snap) : DistanceGroupList{};
  // The last group becomes current; an empty list gives -1, and _cur_dist_grp then makes a new
  // group on demand.
  m._dist_current_grp = static_cast<int>(m._dist_groups.size()) - 1;
  m._dist_start.reset();
}

}  // namespace

void CanvasModel::dist_undo() {
  // An empty history returns early, so listeners hear nothing when nothing changed.
  if (_dist_undo_stack.empty()) return;
  dist_step(*this, _dist_undo_stack, _dist_redo_stack);
  _emit_distance_changed();
  _request_repaint();
}

void CanvasModel::dist_redo() {
  if (_dist_redo_stack.empty()) return;
  // Redo is the same step with the stacks swapped, so the state it replaces can be undone again.
  dist_step(*this, _dist_redo_stack, _dist_undo_stack);
  _emit_distance_changed();
  _request_repaint();
}

}  // namespace korvane
