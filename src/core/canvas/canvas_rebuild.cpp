// Whole-drawing composition on the canvas: the automatic regions follow the
// line work, rebuilt after every line edit, deferred on large drawings and
// merged from a forced run's worker results.
#include "core/canvas/canvas_model.h"
#include "core/figures/selection_dedup.h"
#include "core/picking/click_context.h"
#include "core/picking/plan_rooms.h"
#include "core/picking/rectangle_inference.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

namespace korvane {

namespace {

using IdSet = std::set<long long>;

// Gives the source ids as a sorted set without duplicates, so two regions compare equal when the
// same entities made them, whatever the order: 7, 3, 7 and 3, 7 both become {3, 7}.
IdSet id_set(const DrawingEntity& e) { return IdSet(e.source_ids.begin(), e.source_ids.end()); }

// What a region carries over a rebuild, since the region objects themselves are thrown away and
// made anew.
struct SavedSelection {
  bool selected = false;
  bool subtract = false;
  int group = 0;
};

bool glass_or_sash(const std::string& purpose) { return purpose == "glass" || purpose == "sash"; }

// The plan's rooms of a canvas whose services answer for its drawing type;
// a failure (its text into `failure`) counts as no plan.
PlanRoomsNow plan_rooms_or_none(CanvasModel& canvas, ClickServices* svc, bool block, std::string& failure) {
  // Without services the default result comes back, the same as after a failure, but then
  // `failure` stays empty and the callers log nothing. Only std::exception is caught here.
  try {
    if (svc) return canvas_plan_rooms(canvas, svc->click_drawing_type(), block);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  return {};
}

}  // namespace

EntityList CanvasModel::_infer_rectangles(const EntityList& lines, const EntityList& composed, double tol) {
  return infer_rectangles(lines, composed, tol, entities);
}

// An unset connect tolerance counts as 1.0.
ComposeLineInputs CanvasModel::_compose_line_inputs() const {
  return compose_line_inputs(entities, _connect_tol.value_or(1.0), _noise_line_threshold);
}

double CanvasModel::_compute_bounds_area() const { return compute_drawing_bounds(entities).area; }

EntityList CanvasModel::_filter_composed_area(const EntityList& regions, double bounds_area, bool glass_sash) {
  return filter_composed_area(regions, bounds_area, glass_sash);
}

// Passes on its arguments alone and reads no member; `snapshot` takes the place that `entities`
// has in the other wrappers.
ComposePayload CanvasModel::_compute_async_compose_payload(const EntityList& lines, const EntityList& arcs,
                                                           double tol, const DrawingBounds& bounds,
                                                           bool glass_sash, const EntityList& snapshot,
                                                           const std::string& engine) {
  return compute_async_compose_payload(lines, arcs, tol, bounds, glass_sash, snapshot, engine);
}

// Drops the automatic regions, composes new ones from plan rooms, topology or connected lines, and
// then puts selection back by source ids. `skip_restore` leaves the new regions without their old
// selection, `force` passes the size limit, and the precomputed lists replace the matching
// composition step. Ready plan rooms win over precomputed lists.
void CanvasModel::_rebuild_composed(bool skip_restore, bool force, const EntityList* _precomputed_composed,
                                    const EntityList* _precomputed_inferred1) {
  // Only undeleted LINE entities count, and a drawing exactly at the threshold is still rebuilt.
  // Deferring returns before anything is removed, so the present regions and their selection stay.
  if (!force) {
    long long lines = 0;
    for (const EntityPtr& e : entities) lines += e && !e->deleted && e->entity_type == "LINE";
    if (lines > LARGE_DRAWING_LINE_THRESHOLD) {
      _composed_deferred = true;
      return;
    }
  }
  _composed_deferred = false;

  // On a floor plan with walls the rooms are the faces of the walls and the
  // openings closed at their faces (the same the click gives); the line
  // composition would offer floor-board strips and regions across walls.
  // Their roles and outlines come from workers: until they are there the
  // regions stay as they are when the lines before the edit had walls, and
  // the line composition serves meanwhile when nothing says so.
  std::string failure;
  PlanRoomsNow plan = plan_rooms_or_none(*this, click_services(), !_await_line_work_later(), failure);
  if (!failure.empty()) _log_warning("plan rooms failed: " + failure);
  // With walls likely, the old regions stay and any answer later leads to a rebuild. Otherwise the
  // line composition below runs now, and a later "not a plan" answer needs no second rebuild.
  if (plan.state == PlanRoomsState::waiting) {
    const bool keep = plan.walls_likely;
    _line_work.wait = keep ? RegionsWait::any : RegionsWait::rooms_only;
    // Remembered so that the rebuild after the wait runs with the same force; a forced run on a
    // large drawing would otherwise end up deferred.
    _line_work.wait_forced = force;
    _line_work_awaited();
    if (keep) return;
  } else {
    _line_work.wait = RegionsWait::none;
  }

  // Must be filled before the erase below, which drops the regions holding this state. Regions
  // without source ids have no key to be found by again and are passed over.
  std::map<IdSet, SavedSelection> saved;
  if (!skip_restore) {
    for (const EntityPtr& e : entities) {
      if (!e || !e->is_composed || e->source_ids.empty() || !(e->selected || e->subtract)) continue;
      saved[id_set(*e)] = {e->selected, e->subtract, e->measure_group};
    }
  }
  // Null entries go too, which is why the later loops over `entities` use the pointers unchecked.
  std::erase_if(entities, [](const EntityPtr& e) { return !e || is_automatic_region(*e); });

  const ComposeLineInputs in = _compose_line_inputs();
  // The counts are only for the log; a failure in formatting them must not stop the rebuild.
  try {
    if (!in.excluded.empty()) _log_info("composed excluded linetypes: " + format_linetype_counts(in.excluded));
    if (!in.included.empty()) _log_info("composed included linetypes (top5): " + format_top_linetypes(in.included));
  } catch (...) {
  }
  const DrawingBounds bounds = compute_drawing_bounds(entities);
  const bool glass_sash = glass_or_sash(_measure_purpose);
  // From here on entities are only appended, so everything at or after this index comes from this
  // rebuild.
  const std::size_t first_new = entities.size();
  EntityList regions;

  if (plan.state == PlanRoomsState::ready) {
    regions = std::move(plan.rooms);
    entities.insert(entities.end(), regions.begin(), regions.end());
  } else if (_geometry_engine_name() == COMPOSE_ENGINE_TOPOLOGY) {
    if (_precomputed_composed) {
      regions = *_precomputed_composed;
    } else {
      EntityList circles;
      for (const EntityPtr& e : entities) {
        if (e->entity_type == "CIRCLE" && !e->deleted) circles.push_back(e);
      }
      std::vector<std::string> warnings;
      regions = topology_regions(in.lines, in.arcs, circles, in.tol, bounds, warnings);
      for (const std::string& w : warnings) _log_warning(w);
    }
    // Applied to precomputed regions as well as to those just composed.
    if (glass_sash) regions = filter_composed_area(regions, bounds.area, true);
    entities.insert(entities.end(), regions.begin(), regions.end());
  } else {
    regions = _precomputed_composed ? *_precomputed_composed
                                    : connect_line_work(in.lines, in.arcs, in.tol, false, bounds.diag);
    // The user's lines are closed on copies whose nearly meeting ends are
    // pulled together; the drawn lines keep their ends, so an undo that puts
    // ends back is not undone again by the next rebuild.
    EntityList user_lines;
    // Copies the pointers, not the lines. The loop swaps each user line for a copy that
    // `user_lines` shares, so moving ends through `user_lines` also shows in `merged_lines`. The
    // copy keeps its entity id, so regions built from it still name the drawn line.
    EntityList merged_lines = in.lines;
    for (EntityPtr& l : merged_lines) {
      if (!l->is_user_added) continue;
      l = std::make_shared<DrawingEntity>(*l);
      user_lines.push_back(l);
    }
    if (!user_lines.empty()) {
      try {
        _merge_user_line_endpoints(user_lines, 5.0);
        // The second pass works with a tolerance of at least 0.5: 0.2 is raised to 0.5, while 1.0
        // stays.
        const EntityList extra = connect_line_work(merged_lines, in.arcs, std::max(in.tol, 0.5), true, bounds.diag);
        std::set<IdSet> known;
        for (const EntityPtr& r : regions) known.insert(id_set(*r));
        // A room the user closed in an earlier rebuild is kept; it is not added again.
        for (const EntityPtr& e : entities) {
          if (e->is_composed && e->is_user_added && !e->deleted && !e->source_ids.empty()) known.insert(id_set(*e));
        }
        std::unordered_set<long long> user_ids;
        for (const EntityPtr& l : user_lines) user_ids.insert(l->entity_id);
        for (const EntityPtr& r : extra) {
          IdSet ids = id_set(*r);
          if (known.count(ids)) continue;
          // The second pass finds loops over the whole drawing; only those with at least one user
          // line in them are wanted here.
          if (std::none_of(ids.begin(), ids.end(), [&](long long id) { return user_ids.count(id) > 0; })) continue;
          r->is_user_added = true;
          regions.push_back(r);
          known.insert(std::move(ids));
        }
      } catch (const std::exception& e) {
        _log_warning(std::string("bypass_layer composed failed: ") + e.what());
      }
    }
    // Skipped when the bounds have no area, as there is then no drawing size to measure regions
    // against.
    if (bounds.area > 0.0) regions = filter_composed_area(regions, bounds.area, glass_sash, &merged_lines);
    entities.insert(entities.end(), regions.begin(), regions.end());

    EntityList inferred;
    if (_precomputed_inferred1) {
      inferred = *_precomputed_inferred1;
    } else {
      // Runs after the area filter, so rectangles are inferred against the regions that were kept.
      // A precomputed list is taken as it is, without filtering here.
      inferred = _infer_rectangles(merged_lines, regions, in.tol);
      if (bounds.area > 0.0) inferred = filter_composed_area(inferred, bounds.area, glass_sash);
    }
    entities.insert(entities.end(), inferred.begin(), inferred.end());
    // Joined so that the boxes and the restored selection below cover the inferred rectangles too.
    regions.insert(regions.end(), inferred.begin(), inferred.end());
  }

  for (const EntityPtr& r : regions) ensure_bbox(*r);
  if (_spatial_grid) _spatial_grid->build(entities);

  if (!skip_restore && !saved.empty()) {
    for (const EntityPtr& r : regions) {
      auto it = saved.find(id_set(*r));
      if (it == saved.end()) continue;
      r->selected = it->second.selected;
      r->subtract = it->second.subtract;
      r->measure_group = it->second.group;
    }
  }

  // Which region a click on a line toggles: connector regions first, then
  // the smallest inferred rectangle, and a region the user made over both.
  _source_to_composed.clear();
  EntityList rects;
  for (std::size_t i = first_new; i < entities.size(); ++i) {
    const EntityPtr& r = entities[i];
    if (r->source_ids.empty()) continue;
    if (is_inferred_rectangle(*r)) {
      rects.push_back(r);
      continue;
    }
    // A line shared by two of these regions ends up with the later one.
    for (long long id : r->source_ids) _source_to_composed[id] = r;
  }
  std::stable_sort(rects.begin(), rects.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->area > b->area; });
  for (const EntityPtr& rect : rects) {
    for (long long id : rect->source_ids) {
      auto [it, fresh] = _source_to_composed.emplace(id, rect);
      // A connector region's entry is never replaced. Among rectangles the larger come first: for
      // areas 50 and 20 on one line, 50 is entered and 20 then takes its place. Equal areas keep
      // the first.
      if (!fresh && is_inferred_rectangle(*it->second) && rect->area < it->second->area) it->second = rect;
    }
  }
  // Goes over all entities, not just the new ones, because user regions kept from earlier rebuilds
  // lie before `first_new`. It runs last so that they overwrite the other entries.
  for (const EntityPtr& e : entities) {
    if (!e->is_composed || !e->is_user_added || e->source_ids.empty() || e->deleted) continue;
    for (long long id : e->source_ids) _source_to_composed[id] = e;
  }

  _dedup_overlapping_selection(entities);
}

// Picks up worker results for a waiting rebuild. Returns true while there is still something to
// wait for, false when nothing waits or the matter is settled.
bool CanvasModel::_take_line_work_results() {
  if (_line_work.wait == RegionsWait::none) return false;
  // Both values are copied first, since the wait is cleared below and the rebuild may set them
  // anew.
  const RegionsWait wait = _line_work.wait;
  const bool forced = _line_work.wait_forced;
  std::string failure;
  PlanRoomsNow plan = plan_rooms_or_none(*this, click_services(), !_await_line_work_later(), failure);
  if (!failure.empty()) _log_warning("plan rooms failed: " + failure);
  if (plan.state == PlanRoomsState::waiting) {
    if (!line_roles_failed(_line_work)) return true;
    // The classification failed: the regions stay as they are.
    _log_warning("line roles failed: the regions stay as they are");
    _line_work.wait = RegionsWait::none;
    return false;
  }
  _line_work.wait = RegionsWait::none;
  // The line composition or the loaded regions already serve a drawing that is no plan, so they
  // stay untouched.
  if (plan.state == PlanRoomsState::not_plan && wait == RegionsWait::rooms_only) return false;
  _rebuild_composed(false, forced);
  _request_repaint();
  _emit_regions_rebuilt();
  // The rebuild asks for the plan rooms again and may itself begin a new wait.
  return _line_work.wait != RegionsWait::none;
}

void CanvasModel::_plan_rooms_after_load() {
  // The same rule as a rebuild's: a drawing whose composition waits stays so.
  if (_composed_deferred) return;
  // Loaded regions give way only to an answer other than "not a plan".
  _line_work.wait = RegionsWait::rooms_only;
  _line_work.wait_forced = false;
  if (_await_line_work_later()) {
    _line_work_awaited();
  } else {
    _take_line_work_results();
  }
}

// Adds the regions that a new line closes without a full rebuild: nothing existing is removed, and
// only entities near the line are searched. Exceptions are logged and do not reach the caller.
int CanvasModel::_compose_around_line(const EntityPtr& new_line) {
  try {
    if (!new_line || new_line->points.size() < 2) return 0;
    const PointF p1 = new_line->points.front(), p2 = new_line->points.back();
    // Three line lengths, but at least 1500: a line of 1000 gets a margin of 3000, one of 100 gets
    // 1500 instead of 300.
    const double margin = std::max(3.0 * std::hypot(p2.x - p1.x, p2.y - p1.y), 1500.0);
    const double x0 = std::min(p1.x, p2.x) - margin, x1 = std::max(p1.x, p2.x) + margin;
    const double y0 = std::min(p1.y, p2.y) - margin, y1 = std::max(p1.y, p2.y) + margin;
    // One point inside the box is enough, and its edges count as inside.
    auto inside = [&](const DrawingEntity& e) {
      return std::any_of(e.points.begin(), e.points.end(),
                         [&](const PointF& p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; });
    };
    EntityList lines, arcs;
    for (const EntityPtr& e : entities) {
      if (!e || e->deleted || e->is_composed) continue;
      if (e->entity_type == "LINE" && inside(*e)) lines.push_back(e);
      if (e->entity_type == "ARC" && inside(*e)) arcs.push_back(e);
    }
    if (lines.size() < 3) return 0;
    const PointF mid{(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0};
    // Caps the work at 200 entities, ranked by their point closest to the middle of the new line.
    // Shorter lists are left in drawing order; ties in longer ones keep it.
    auto nearest = [&](EntityList& list) {
      if (list.size() <= 200) return;
      std::vector<std::pair<double, EntityPtr>> keyed;
      keyed.reserve(list.size());
      for (const EntityPtr& e : list) {
        double d = std::numeric_limits<double>::infinity();
        for (const PointF& p : e->points) d = std::min(d, std::hypot(p.x - mid.x, p.y - mid.y));
        keyed.emplace_back(d, e);
      }
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      list.clear();
      for (std::size_t i = 0; i < 200; ++i) list.push_back(keyed[i].second);
    };
    nearest(lines);
    nearest(arcs);
    const EntityList found =
        connect_line_work(lines, arcs, std::max(_connect_tol.value_or(1.0), 0.5), true, std::hypot(x1 - x0, y1 - y0));
    std::set<IdSet> known;
    for (const EntityPtr& e : entities) {
      if (e && e->is_composed) known.insert(id_set(*e));
    }
    int added = 0;
    for (const EntityPtr& r : found) {
      IdSet ids = id_set(*r);
      // Loops without the new line are not this edit's doing, and a set of ids already present,
      // automatic or user-made, would give a duplicate.
      if (!ids.count(new_line->entity_id) || known.count(ids)) continue;
      r->is_user_added = true;
      ensure_bbox(*r);
      entities.push_back(r);
      if (_spatial_grid) _spatial_grid->insert(r);
      known.insert(std::move(ids));
      ++added;
    }
    return added;
  } catch (const std::exception& e) {
    _log_warning(std::string("_compose_around_line failed: ") + e.what());
  } catch (...) {
    _log_warning("_compose_around_line failed: unknown error");
  }
  return 0;
}

}  // namespace korvane
