// The edit history of the canvas: snapshots of the line work before each
// edit, undo and redo, and putting a step's state back. The edit tool, the
// composition repairs and the window's undo buttons share it.
#include "core/canvas/edit_undo_state.h"
#include "core/canvas/spatial_grid.h"
#include "core/figures/edit_diff.h"
#include "core/picking/line_work_generation.h"
#include "ui/canvas/drawing_view.h"

#include <algorithm>
#include <map>

namespace korvane {

// ---- history ----

void DrawingView::_edit_save_snapshot() {
  // An edit of the line work follows.
  note_line_work_changed(*this);
  try {
    const EditUndoState* previous = _edit_undo_stack.empty() ? nullptr : _edit_undo_stack.back().get();
    auto state = std::make_shared<EditUndoState>(capture_edit_state(entities, _noise_line_threshold, previous));
    _edit_undo_stack.push_back(std::move(state));
    if (static_cast<int>(_edit_undo_stack.size()) > _edit_undo_max) _edit_undo_stack.erase(_edit_undo_stack.begin());
    _edit_redo_stack.clear();
  } catch (const std::exception& err) {
    _log_warning(std::string("_edit_save_snapshot failed: ") + err.what());
    _edit_undo_stack.erase(_edit_undo_stack.begin(), _edit_undo_stack.begin() + _edit_undo_stack.size() / 2);
  }
}

void DrawingView::_edit_restore_snapshot(const EditUndoState& snapshot) {
  struct Kept {
    bool selected;
    int group;
    bool subtract;
  };
  std::map<const DrawingEntity*, Kept> measured;
  for (const EntityPtr& e : entities)
    if (e && e->is_measured_region) measured[e.get()] = {e->selected, e->measure_group, e->subtract};
  _noise_line_threshold = snapshot.noise_line_threshold;
  const EntityList moved = apply_edit_state(entities, snapshot);
  note_line_work_changed(*this);
  for (const EntityPtr& e : entities)
    if (e && !e->is_composed && e->extra()._area0) edit_diff::refresh_area(*e);
  if (_spatial_grid)
    for (const EntityPtr& e : moved) _spatial_grid->insert(e);
  _rebuild_composed();
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    const auto it = measured.find(e.get());
    if (it == measured.end()) continue;
    e->selected = it->second.selected;
    e->measure_group = it->second.group;
    e->subtract = it->second.subtract;
  }
  _edit_selected.erase(std::remove_if(_edit_selected.begin(), _edit_selected.end(),
                                      [](const EntityPtr& e) { return !e || e->deleted; }),
                       _edit_selected.end());
  _emit_selection_changed();
}

namespace {

// One step of the history: the present state goes onto `to` (sharing what it
// can with the step about to be restored), the newest step of `from` comes off.
std::shared_ptr<EditUndoState> take_step(const EntityList& entities, double threshold,
                                         std::vector<std::shared_ptr<EditUndoState>>& from,
                                         std::vector<std::shared_ptr<EditUndoState>>& to) {
  std::shared_ptr<EditUndoState> target = from.back();
  from.pop_back();
  to.push_back(std::make_shared<EditUndoState>(capture_edit_state(entities, threshold, target.get())));
  return target;
}

}  // namespace

void DrawingView::edit_undo() {
  if (_edit_undo_stack.empty()) return;
  _edit_restore_snapshot(*take_step(entities, _noise_line_threshold, _edit_undo_stack, _edit_redo_stack));
  _emit_edit_history_step(-1);
  update();
}

void DrawingView::edit_redo() {
  if (_edit_redo_stack.empty()) return;
  _edit_restore_snapshot(*take_step(entities, _noise_line_threshold, _edit_redo_stack, _edit_undo_stack));
  _emit_edit_history_step(+1);
  update();
}

void DrawingView::_emit_edit_history_step(int step) {
  _edit_history_step = step;
  try {
    emit entitiesEdited();
  } catch (...) {
    _edit_history_step = 0;
    throw;
  }
  _edit_history_step = 0;
}

}  // namespace korvane
