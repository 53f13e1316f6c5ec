// Delete mode of the measure mode: a click on a measured figure takes it
// off the measurement (one undo step) instead of toggling it.
#pragma once

#include "ui/canvas/tools/canvas_tool.h"

namespace korvane {

class DeleteModeTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  void set_active(bool on) { _delete_mode_active = on; }
  bool active() const { return _delete_mode_active; }
  // The measure click handed over at a widget point: the first measured
  // figure hit there is unselected, or the status bar says none was hit.
  void click(QPointF pos);
  // A delete is done within its click: nothing is ever half done. The
  // switch is the window's (set_active).
  void cancel() override {}

 private:
  bool _delete_mode_active = false;
};

}  // namespace korvane
