// The print frame on the canvas: its eight handles, dragging a handle or
// the whole frame, and its look on screen. The frame itself (rectangle,
// paper, orientation, aspect lock) is the canvas model's: exports and
// project files read it without the tool.
#pragma once

#include "core/canvas/print_frame.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

class PrintFrameTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // While on, presses on the frame's handles or inside it drag it, and the
  // frame is drawn over the drawing. Switching off ends a drag under way.
  void set_active(bool on);
  bool active() const { return _print_frame_mode; }

  // Places the frame at the paper's aspect ratio on the drawing and repaints;
  // nothing without a drawing extent. Placing never switches the tool on.
  void place();
  PaperSize paper_mm() const;
  // Real millimetres per drawing unit at the frame's centre (the zones'
  // factor; 1 without a frame or zones).
  double mm_per_unit() const;

  struct Handle {
    double x = 0.0;  // widget coordinates
    double y = 0.0;
    std::string name;  // "tl", "t", "tr", "l", "r", "bl", "b", "br"
  };
  // The eight handles in that order; empty without a frame.
  std::vector<Handle> handles_screen() const;
  // The first handle within 16 px of the widget point in x and y, empty for none.
  std::string hit_test(double sx, double sy) const;
  // The handle being dragged, "move" for the whole frame, empty for no drag.
  const std::string& drag_state() const { return _pf_drag_state; }
  // The frame as it was when the drag began.
  const std::optional<RectF>& drag_start_rect() const { return _pf_drag_start_rect_world; }

  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  bool release(const ToolMouse& event) override;
  // The shade outside the frame, its dashed outline, handles and caption.
  void paint_overlay(QPainter& painter) override;
  // Ends a drag under way; the frame stays where it is.
  void cancel() override;

 private:
  void drag(QPointF pos);

  bool _print_frame_mode = false;
  std::string _pf_drag_state;
  std::optional<PointF> _pf_drag_start_screen;
  std::optional<RectF> _pf_drag_start_rect_world;
};

}  // namespace korvane
