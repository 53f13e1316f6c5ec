// Distance mode: two clicks (left, or right on a strong snap) make a
// segment of the current group; Shift drags a segment's end; the panel's
// select switch toggles segments by click or range drag, and its edge-pick
// switch takes a drawing edge by one click. The groups, the start point
// under way, the selection and the switches are the canvas model's (saved,
// or read by the panel and the history); the tool holds the pointer, the
// drags and the painting.
#pragma once

#include "core/canvas/canvas_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <memory>
#include <optional>
#include <string>

class QString;

namespace korvane {

class DistanceTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // The last pointer position over the drawing (drawing coordinates).
  const std::optional<PointF>& hover() const { return _dist_hover; }
  // The select switch's range drag (widget coordinates).
  const std::optional<RectF>& drag_rect() const { return _dist_drag_rect; }
  // The segment end a Shift drag moves, and the one under a Shift hover.
  bool end_dragging() const { return _dist_pt_drag; }
  const std::shared_ptr<DistancePick>& end_drag() const { return _dist_pt_drag_info; }
  const std::shared_ptr<DistancePick>& end_hover() const { return _dist_pt_hover; }

  // The menu of distance mode at a global position (the segment under it
  // found at the matching widget point).
  void context_menu(QPoint global_pos);
  // The one-entry menu for a distance line right-clicked in another mode.
  void context_from_any_mode(const DistancePick& hit, QPoint global_pos);
  // The drawing edge (two drawing points) nearest the widget point within
  // 20 px, edges shorter than 5 px left out.
  std::optional<Segment> find_nearest_edge(QPointF screen_pos) const;
  // Esc: drops the start point, else the range drag, else the selection,
  // else undoes one step.
  void escape();

  // The groups over the drawing (every paint and output image); the
  // screen-only parts are left out of output renders.
  void paint_groups(QPainter& painter);

  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  bool release(const ToolMouse& event) override;
  // Entering distance mode: the select and edge-pick switches start off.
  void activate() override;
  // Drops the start point, the drags and the pointer.
  void cancel() override;

 private:
  // The cursor badge of the segment under way: length, constraint and angle.
  void paint_angle_badge(QPainter& painter, QPointF cursor, const QString& dist_text, double dx, double dy,
                         const std::string& mode);

  std::optional<PointF> _dist_hover;
  std::optional<PointF> _dist_drag_start;
  std::optional<RectF> _dist_drag_rect;
  bool _dist_pt_drag = false;
  std::shared_ptr<DistancePick> _dist_pt_drag_info;
  std::shared_ptr<DistancePick> _dist_pt_hover;
};

}  // namespace korvane
