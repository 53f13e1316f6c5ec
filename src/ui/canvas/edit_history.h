// The edit history of the canvas: snapshots of the line work before each
// edit, undo and redo, and putting a step's state back. The edit tool, the
// composition repairs and the window's undo buttons share it. The steps
// themselves are the canvas model's (a new drawing clears them there).
#pragma once

namespace korvane {

class DrawingView;
struct EditUndoState;

class EditHistory {
 public:
  explicit EditHistory(DrawingView& view) : view_(view) {}
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;

  // Takes a step of the present line work before an edit of it (the oldest
  // step goes past the history's length; the redo steps end).
  void save_snapshot();
  void undo();
  void redo();
  // Puts the figures back into a history step's state, rebuilds the regions
  // (measured regions keep their selection, group and exclusion) and reports
  // the selection; the caller sends entitiesEdited.
  void restore_snapshot(const EditUndoState& snapshot);
  // Sends entitiesEdited for one step of the history: -1 after an undo, +1
  // after a redo (the model's _edit_history_step says which while it runs).
  void emit_step(int step);
  // Joins line ends of different lines within `tolerance` drawing units
  // (the edit panel's repair of broken line work) and rebuilds the composed
  // regions; the number of ends moved.
  int auto_snap_endpoints(double tolerance);

 private:
  DrawingView& view_;
};

}  // namespace korvane
