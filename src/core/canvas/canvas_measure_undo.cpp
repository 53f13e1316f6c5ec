// The measure-mode history: selection snapshots and the repair tools'
// tagged records on one pair of stacks, 500 deep.
#include "core/canvas/measure_undo.h"
#include "core/picking/line_work_generation.h"

#include <algorithm>
#include <unordered_set>

namespace korvane {

namespace {

// The undo tag stands first and the redo tag second. A new kind of step needs an entry here and a
// branch in _apply_measure_tag, or the record moved to the other stack would get an empty tag.
const std::vector<std::pair<std::string, std::string>>& tag_pairs() {
  static const std::vector<std::pair<std::string, std::string>> pairs{
      {"hide", "hide_redo"},
      {"dim_snap", "dim_snap_redo"},
      {"corner_add", "corner_del"},
      {"corner_trim", "corner_trim_redo"},
      {"corner_extend", "corner_extend_redo"},
      {"corner_explode", "corner_explode_redo"},
      {"addon", "addon_redo"},
  };
  return pairs;
}

// Compares addresses, so a different figure with an equal id does not count as present.
bool in_list(const EntityList& list, const DrawingEntity* e) {
  return std::any_of(list.begin(), list.end(), [&](const EntityPtr& p) { return p.get() == e; });
}

// Appends each figure not yet in the list, once.
void append_missing(EntityList& list, const EntityList& figures) {
  std::unordered_set<const DrawingEntity*> present;
  present.reserve(list.size() + figures.size());
  for (const EntityPtr& p : list) present.insert(p.get());
  for (const EntityPtr& f : figures) {
    // The insert reports whether the address was new, which skips figures already in the list as
    // well as repeats within figures. Those added go to the end, not to a former place.
    if (f && present.insert(f.get()).second) list.push_back(f);
  }
}

// Removes the figures from the list; the rest keep their order.
void remove_all(EntityList& list, const EntityList& figures) {
  // A set keeps this to one pass over the list. A null among the figures also takes null slots out
  // of the list.
  std::unordered_set<const DrawingEntity*> gone;
  for (const EntityPtr& f : figures) gone.insert(f.get());
  list.erase(std::remove_if(list.begin(), list.end(), [&](const EntityPtr& p) { return gone.count(p.get()) > 0; }),
             list.end());
}

}  // namespace

std::string measure_partner_tag(const std::string& tag) {
  for (const auto& [undo, redo] : tag_pairs()) {
    if (tag == undo) return redo;
    if (tag == redo) return undo;
  }
  return {};
}

// Selection snapshots refer to figures by key instead of pointer, so a figure rebuilt with the
// same id still matches. A composed figure must also have the same sources; their order does not
// matter, as they are kept in a set.
MeasureFigureKey measure_figure_key(const DrawingEntity& e) {
  MeasureFigureKey key{e.entity_id, {}};
  if (e.is_composed) key.sources.insert(e.source_ids.begin(), e.source_ids.end());
  return key;
}

void CanvasModel::_set_line_points(DrawingEntity& line, PointF p1, PointF p2) {
  line.points = {PointF{static_cast<double>(p1.x), static_cast<double>(p1.y)},
                 PointF{static_cast<double>(p2.x), static_cast<double>(p2.y)}};
  // The cached box belongs to the old ends, so it is cleared before ensure_bbox is asked for one.
  line._bbox.reset();
  ensure_bbox(line);
}

MeasureGroupsState CanvasModel::_measure_groups_state() const {
  return MeasureGroupsState{_measure_groups, _measure_cur_grp, _measure_grp_counter};
}

MeasureUndoRecord CanvasModel::_measure_current_snapshot(bool with_groups) const {
  MeasureUndoRecord rec;
  // The kept lists hold the selected and the excluded figures in list
  // order, as a walk of the list meets them (a later figure's group wins).
  const KeptFigures& kept = kept_figures();
  for (const EntityPtr& e : kept.selected()) {
    const MeasureFigureKey key = measure_figure_key(*e);
    // The group is noted for selected figures alone. A figure that is merely excluded has no
    // entry, and _measure_restore then leaves its group as it is.
    rec.group_map[key] = e->measure_group;
    rec.selected_ids.insert(key);
  }
  for (const EntityPtr& e : kept.subtracted()) rec.excluded_ids.insert(measure_figure_key(*e));
  if (with_groups) rec.groups_state = _measure_groups_state();
  return rec;
}

// For new steps only, because it empties the redo stack. Undo and redo push onto the stacks
// directly; going through here, a redo would wipe the steps still waiting.
void CanvasModel::_push_measure_record(MeasureUndoRecord record) {
  _measure_undo_stack.push_back(std::make_shared<MeasureUndoRecord>(std::move(record)));
  const std::size_t cap = static_cast<std::size_t>(std::max(0, _measure_undo_max));
  while (_measure_undo_stack.size() > cap) _measure_undo_stack.erase(_measure_undo_stack.begin());
  _measure_redo_stack.clear();
}

void CanvasModel::measure_save_snapshot(bool with_groups) { _push_measure_record(_measure_current_snapshot(with_groups)); }

MeasureAddonState measure_addon_state(const CanvasModel& canvas, const EntityPtr& figure) {
  // Without a figure both values stay 0.0, and _apply_measure_tag then puts back the overrides
  // alone.
  MeasureAddonState s{canvas._measure_thickness_overrides, canvas._measure_slope_overrides, figure, 0.0, 0.0};
  if (figure) {
    s.figure_thickness = figure->extra().thickness_mm;
    s.figure_slope = figure->extra().slope_ratio;
  }
  return s;
}

// Call it before changing an override or the figure's values, as it records what they are now.
void push_measure_addon_step(CanvasModel& canvas, const EntityPtr& figure) {
  MeasureUndoRecord rec;
  rec.tag = "addon";
  rec.addons = measure_addon_state(canvas, figure);
  canvas._push_measure_record(std::move(rec));
}

void CanvasModel::_measure_restore(const std::set<MeasureFigureKey>& sel_ids,
                                   const std::set<MeasureFigureKey>& sub_ids,
                                   const std::map<MeasureFigureKey, int>& grp_map,
                                   const std::optional<MeasureGroupsState>& groups_state) {
  // The groups go back before the figures, which refer to them by number, and are also announced
  // before the selection.
  if (groups_state) {
    _measure_groups = groups_state->groups;
    _measure_cur_grp = groups_state->cur_grp;
    _measure_grp_counter = groups_state->grp_counter;
  }
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    const MeasureFigureKey key = measure_figure_key(*e);
    // Sets both flags on every figure in the list, so one absent from the sets is cleared. The
    // group changes only where the map has an entry.
    e->selected = sel_ids.count(key) > 0;
    e->subtract = sub_ids.count(key) > 0;
    if (const auto it = grp_map.find(key); it != grp_map.end()) e->measure_group = it->second;
  }
  if (groups_state) _emit_measure_groups_restored();
  _emit_selection_changed();
  _request_repaint();
}

// The direction comes from redo, not from the tag: both names of a pair enter the same branch.
// Most records hold both sides of their change and serve either way; an addon record holds one
// state, so its partner must be captured beforehand.
void CanvasModel::_apply_measure_tag(const MeasureUndoRecord& rec, bool redo) {
  const std::string& t = rec.tag;
  if (t == "hide" || t == "hide_redo") {
    for (const auto& [fig, was_selected] : rec.hidden) {
      if (!fig) continue;
      // Undo brings the figure back with the selection it had; redo hides it again and deselects
      // it, so a hidden figure is not left selected.
      fig->deleted = redo;
      fig->selected = redo ? false : was_selected;
    }
  } else if (t == "dim_snap" || t == "dim_snap_redo") {
    if (!redo) {
      EntityList fresh;
      for (const ReplacedFigure& r : rec.replaced) fresh.push_back(r.new_figure);
      // Undo takes the new figures off the list and gives the replaced ones their former
      // selection. Redo appends the new ones, selects them and deselects those they replaced.
      remove_all(entities, fresh);
      for (const ReplacedFigure& r : rec.replaced) {
        if (r.replaced) r.replaced->selected = r.replaced_was_selected;
      }
    } else {
      EntityList fresh;
      for (const ReplacedFigure& r : rec.replaced) fresh.push_back(r.new_figure);
      append_missing(entities, fresh);
      for (const ReplacedFigure& r : rec.replaced) {
        if (r.new_figure) r.new_figure->selected = true;
        if (r.replaced) r.replaced->selected = false;
      }
    }
  } else if (t == "corner_add" || t == "corner_del") {
    if (!redo) remove_all(entities, rec.added);
    else append_missing(entities, rec.added);
  } else if (t == "corner_trim" || t == "corner_trim_redo" || t == "corner_extend" || t == "corner_extend_redo") {
    for (const LineEndEdit& ed : rec.edits) {
      if (!ed.line) continue;
      // Both pairs of ends are stored as absolute positions, so applying a side does not depend on
      // where the line is now.
      const auto& ends = redo ? ed.new_ends : ed.old_ends;
      _set_line_points(*ed.line, ends.first, ends.second);
    }
    if (!redo) remove_all(entities, rec.added);
    else append_missing(entities, rec.added);
  } else if (t == "addon" || t == "addon_redo") {
    if (!rec.addons) return;
    _measure_thickness_overrides = rec.addons->thickness;
    _measure_slope_overrides = rec.addons->slope;
    if (const EntityPtr& f = rec.addons->figure) {
      const MeasureAddonState& a = *rec.addons;
      if (f->extra().thickness_mm != a.figure_thickness) f->extra_mut().thickness_mm = a.figure_thickness;
      if (f->extra().slope_ratio != a.figure_slope) f->extra_mut().slope_ratio = a.figure_slope;
    }
  } else if (t == "corner_explode" || t == "corner_explode_redo") {
    if (!redo) remove_all(entities, rec.added);
    else append_missing(entities, rec.added);
    // Lines and source figures trade places: on redo the lines are listed and the figures marked
    // deleted, on undo the other way round.
    for (const EntityPtr& p : rec.polys) {
      if (p) p->deleted = redo;
    }
  }
}

void CanvasModel::_after_measure_tag_step(const std::string& tag) {
  // A step may have put lines back or taken them away (line repair).
  note_line_work_changed(*this);
  if (tag == "addon" || tag == "addon_redo") {
    // No figure changed: the tables read the overrides again.
    _emit_selection_changed();
    _request_repaint();
    return;
  }
  try {
    // Figures may have been added, removed or moved, so the index is rebuilt before the edit is
    // announced; listeners that look up figures by place would otherwise meet the old positions.
    _rebuild_spatial_index();
  } catch (const std::exception&) {
    // the step stays done; the next rebuild catches up
  }
  try {
    _emit_entities_edited();
  } catch (const std::exception&) {
  }
  // Of the remaining tags only these change selected flags, so the corner steps need no selection
  // event.
  if (tag == "hide" || tag == "hide_redo" || tag == "dim_snap" || tag == "dim_snap_redo") _emit_selection_changed();
  _request_repaint();
}

bool CanvasModel::measure_undo() {
  // While the highlight is active, a removed highlight is brought back ahead of the measure
  // history. This step leaves both stacks alone, so redo does not repeat it.
  if (_ai_highlight_active && !_ai_removed_highlights.empty()) {
    auto [fig, colour] = _ai_removed_highlights.back();
    _ai_removed_highlights.pop_back();
    if (fig) {
      fig->extra_mut()._highlight_color = colour;
      if (!in_list(entities, fig.get())) entities.push_back(fig);
    }
    _request_repaint();
    return true;
  }
  if (_measure_undo_stack.empty()) return false;
  std::shared_ptr<MeasureUndoRecord> top = _measure_undo_stack.back();
  if (!top->is_selection()) {
    _measure_undo_stack.pop_back();
    // The partner is built before the step is applied. For an addon it needs the overrides as they
    // are now, and _apply_measure_tag replaces them. The other kinds just get the opposite tag on
    // a copy.
    auto partner = std::make_shared<MeasureUndoRecord>(*top);
    partner->tag = measure_partner_tag(top->tag);
    if (top->addons) partner->addons = measure_addon_state(*this, top->addons->figure);
    _apply_measure_tag(*top, false);
    _measure_redo_stack.push_back(partner);
    _after_measure_tag_step(top->tag);
    return true;
  }
  // The present is recorded before _measure_restore overwrites it, and with groups only if the
  // step itself carries them, so going back and forth touches the same things.
  _measure_redo_stack.push_back(
      std::make_shared<MeasureUndoRecord>(_measure_current_snapshot(top->groups_state.has_value())));
  _measure_undo_stack.pop_back();
  _measure_restore(top->selected_ids, top->excluded_ids, top->group_map, top->groups_state);
  return true;
}

bool CanvasModel::measure_redo() {
  if (_measure_redo_stack.empty()) return false;
  std::shared_ptr<MeasureUndoRecord> top = _measure_redo_stack.back();
  if (!top->is_selection()) {
    _measure_redo_stack.pop_back();
    auto partner = std::make_shared<MeasureUndoRecord>(*top);
    partner->tag = measure_partner_tag(top->tag);
    if (top->addons) partner->addons = measure_addon_state(*this, top->addons->figure);
    _apply_measure_tag(*top, true);
    // Pushed straight onto the undo stack, since _push_measure_record would clear the redo steps
    // that remain.
    _measure_undo_stack.push_back(partner);
    _after_measure_tag_step(top->tag);
    return true;
  }
  _measure_undo_stack.push_back(
      std::make_shared<MeasureUndoRecord>(_measure_current_snapshot(top->groups_state.has_value())));
  _measure_redo_stack.pop_back();
  _measure_restore(top->selected_ids, top->excluded_ids, top->group_map, top->groups_state);
  return true;
}

// Undo and redo sides go together. A side left behind could be applied to a state it was not
// recorded from.
void CanvasModel::clear_all_undo_stacks() {
  _manual_undo_stack.clear();
  _manual_redo_stack.clear();
  _edit_undo_stack.clear();
  _edit_redo_stack.clear();
  _measure_undo_stack.clear();
  _measure_redo_stack.clear();
  _dist_undo_stack.clear();
  _dist_redo_stack.clear();
}

}  // namespace korvane
