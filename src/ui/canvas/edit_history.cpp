// The edit history of the canvas: snapshots of the line work before each
// edit, undo and redo, and putting a step's state back.
#include "ui/canvas/edit_history.h"

#include "core/canvas/edit_undo_state.h"
#include "core/canvas/spatial_grid.h"
#include "core/figures/edit_diff.h"
#include "core/picking/endpoint_snapping.h"
#include "core/picking/line_work_generation.h"
#include "ui/canvas/drawing_view.h"

#include <algorithm>
#include <map>

namespace korvane {

// ---- history ----

void EditHistory::save_snapshot() {
  DrawingView& v = view_;
  // An edit of the line work follows.
  note_line_work_changed(v);
  try {
    // The newest undo step is passed along so that the new capture can share with it what has not
    // changed; the first step of a drawing has none to share with.
    const EditUndoState* previous = v._edit_undo_stack.empty() ? nullptr : v._edit_undo_stack.back().get();
    auto state = std::make_shared<EditUndoState>(capture_edit_state(v.entities, v._noise_line_threshold, previous));
    v._edit_undo_stack.push_back(std::move(state));
    // A call adds one step, so dropping one keeps the length: with a maximum of 3, the fourth push
    // drops the first step.
    if (static_cast<int>(v._edit_undo_stack.size()) > v._edit_undo_max)
      v._edit_undo_stack.erase(v._edit_undo_stack.begin());
    // The redo steps belong to a line of edits that the coming edit leaves, so they end once the
    // new step is in.
    v._edit_redo_stack.clear();
  } catch (const std::exception& err) {
    v._log_warning(std::string("edit history snapshot failed: ") + err.what());
    // A failed capture is logged and not passed on, and the older half of the steps goes: of 5
    // steps the 2 oldest, of a single step none.
    v._edit_undo_stack.erase(v._edit_undo_stack.begin(), v._edit_undo_stack.begin() + v._edit_undo_stack.size() / 2);
  }
}

void EditHistory::restore_snapshot(const EditUndoState& snapshot) {
  DrawingView& v = view_;
  struct Kept {
    bool selected;
    int group;
    bool subtract;
  };
  // The pointers serve only as keys for the lookup after the rebuild and are not followed, so a
  // figure that is gone by then does no harm.
  std::map<const DrawingEntity*, Kept> measured;
  for (const EntityPtr& e : v.entities)
    if (e && e->is_measured_region) measured[e.get()] = {e->selected, e->measure_group, e->subtract};
  v._noise_line_threshold = snapshot.noise_line_threshold;
  const EntityList moved = apply_edit_state(v.entities, snapshot);
  note_line_work_changed(v);
  // Composed regions are left out here because the rebuild below deals with them.
  for (const EntityPtr& e : v.entities)
    if (e && !e->is_composed && e->extra()._area0) edit_diff::refresh_area(*e);
  if (v._spatial_grid)
    for (const EntityPtr& e : moved) v._spatial_grid->insert(e);
  v._rebuild_composed();
  for (const EntityPtr& e : v.entities) {
    if (!e) continue;
    const auto it = measured.find(e.get());
    if (it == measured.end()) continue;
    e->selected = it->second.selected;
    e->measure_group = it->second.group;
    e->subtract = it->second.subtract;
  }
  // The restored state can mark a selected figure as deleted, so such figures leave the selection
  // before it is reported.
  v._edit_selected.erase(std::remove_if(v._edit_selected.begin(), v._edit_selected.end(),
                                        [](const EntityPtr& e) { return !e || e->deleted; }),
                         v._edit_selected.end());
  v._emit_selection_changed();
}

namespace {

// One step of the history: the present state goes onto `to` (sharing what it
// can with the step about to be restored), the newest step of `from` comes off.
std::shared_ptr<EditUndoState> take_step(const EntityList& entities, double threshold,
                                         std::vector<std::shared_ptr<EditUndoState>>& from,
                                         std::vector<std::shared_ptr<EditUndoState>>& to) {
  std::shared_ptr<EditUndoState> target = from.back();
  from.pop_back();
  // The present state is captured before anything is restored. With steps A and B on `from` and
  // the drawing at C, B comes off, C goes onto `to` and A stays.
  to.push_back(std::make_shared<EditUndoState>(capture_edit_state(entities, threshold, target.get())));
  return target;
}

}  // namespace

void EditHistory::undo() {
  DrawingView& v = view_;
  if (v._edit_undo_stack.empty()) return;
  // The stack no longer owns the step here; the returned pointer lives until the end of this
  // statement and keeps the reference valid.
  restore_snapshot(*take_step(v.entities, v._noise_line_threshold, v._edit_undo_stack, v._edit_redo_stack));
  emit_step(-1);
  v.update();
}

void EditHistory::redo() {
  DrawingView& v = view_;
  if (v._edit_redo_stack.empty()) return;
  restore_snapshot(*take_step(v.entities, v._noise_line_threshold, v._edit_redo_stack, v._edit_undo_stack));
  emit_step(+1);
  v.update();
}

void EditHistory::emit_step(int step) {
  DrawingView& v = view_;
  // The step is set only while the signal runs and goes back to 0 on both ways out, so a later
  // ordinary edit is not taken for an undo or redo.
  v._edit_history_step = step;
  try {
    emit v.entitiesEdited();
  } catch (...) {
    v._edit_history_step = 0;
    throw;
  }
  v._edit_history_step = 0;
}

// ---- repairs ----

int EditHistory::auto_snap_endpoints(double tolerance) {
  DrawingView& v = view_;
  save_snapshot();
  const int moved = snap_line_endpoints(v.entities, tolerance);
  for (const EntityPtr& e : v.entities) {
    if (e && e->entity_type == "LINE" && !e->_bbox) ensure_bbox(*e);
  }
  v._rebuild_composed();
  // A deferred rebuild leaves the grid alone; the moved lines need new cells.
  if (moved > 0 && v._composed_deferred && v._spatial_grid) v._spatial_grid->build(v.entities);
  v._emit_entities_edited();
  v.update();
  return moved;
}

}  // namespace korvane
