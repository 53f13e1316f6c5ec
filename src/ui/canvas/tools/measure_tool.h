// The measure mode: a left click toggles the figure meant under the cursor
// (measure_tool_click.cpp), a left drag past 4 px takes the figures in its
// box in or out (measure_tool_range.cpp) or, with Alt, trims lines to the
// box, and a right click opens the menu over the figures hit there
// (measure_tool_menu.cpp). While one of the mode's click tools is on (delete
// mode, the two-point rectangle) or Ctrl/Alt is held (corner repairs), the
// click is handed over to it. The handling of a release is timed: one that
// keeps the canvas busy makes the canvas drop the presses queued meanwhile.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <QPoint>
#include <QPointF>

#include <optional>
#include <utility>
#include <vector>

class QRect;

namespace korvane {

class BoxTrimTool;
class CornerRepairTool;
class DeleteModeTool;
class DistanceTool;
class RectTool;

class MeasureTool : public CanvasTool {
 public:
  // The tools the measure mode hands its clicks, boxes and right presses over to.
  struct HandOver {
    DeleteModeTool& delete_mode;
    RectTool& rect;
    CornerRepairTool& corner_repair;
    BoxTrimTool& box_trim;
    // A right press on a distance opens the distance's menu.
    DistanceTool& distance;
  };
  MeasureTool(ToolCanvas canvas, HandOver tools) : CanvasTool(canvas), tools_(tools) {}

  // The click at a widget point: Ctrl connects and Alt cuts corners; else
  // the best figure hit is toggled (a room composed there when the drawing
  // has none), no place measured twice, with a warning about a doubtful
  // outline and the decision learned. One undo step.
  virtual void apply_click_toggle(QPointF pos, bool ctrl, bool alt);
  // The figures a widget rectangle covers (by the selection rule; Shift:
  // any point) are measured, or with Shift taken out. One undo step, one
  // batch of learning rows, no place measured twice afterwards.
  virtual void apply_range_selection(const RectF& screen_rect, bool ctrl, bool shift);
  // The Alt drag: the box trim of the lines in a widget rectangle.
  virtual void corner_trim_box(const RectF& screen_rect);
  // The right-click menu over the figures hit at a widget point: toggle
  // one, all, or hide them; the changes are learned.
  void show_context_menu(QPointF pos, QPoint global_pos);
  // Measures the figures highlighted as similar to the last accepted one;
  // the number newly measured (one undo step).
  int select_similar_highlights();
  // Drops the similar-shape highlights.
  void clear_similar_highlights();
  // Hides the figures not yet hidden (one undo record); (figure, selected before) of each.
  std::vector<std::pair<EntityPtr, bool>> hide_entities(const EntityList& ents);
  // Unselects everything, drops pending AI candidates and similar highlights.
  void clear_selection();

  // The left drag under way: its start, its box once it moved past the
  // threshold (widget coordinates), and whether Alt made it a trim box.
  const std::optional<PointF>& drag_start() const { return _drag_start; }
  const std::optional<RectF>& drag_rect() const { return _drag_rect; }
  bool drag_moved() const { return _drag_moved; }
  bool trim_box_drag() const { return _trim_box_drag; }

  // Left: a drag starts. Right: a distance's menu, the rectangle tool's
  // drop, or the figures' menu. Always taken.
  bool press(const ToolMouse& event) override;
  // The drag's box follows the pointer.
  bool move(const ToolMouse& event) override;
  // A left release: the drag's box or the click, timed for the busy guard.
  bool release(const ToolMouse& event) override;
  // Esc: the click tools drop what they hold, else the similar highlights
  // go, else the last measure step is undone.
  bool key(QKeyEvent& event) override;
  // Drops the drag under way.
  void cancel() override;

 protected:
  // Monotonic seconds that time a release's handling for the busy guard.
  virtual double monotonic_now() const;

 private:
  // The widget rectangle the drag's box covers (empty without one).
  QRect drag_rect_area() const;

  HandOver tools_;
  std::optional<PointF> _drag_start;
  std::optional<RectF> _drag_rect;
  bool _drag_moved = false;
  bool _trim_box_drag = false;
  // The region composed by the current click, and the smallest selected
  // composed region around its point; both cleared at every click.
  EntityPtr _click_region;
  EntityPtr _container_hint;
};

}  // namespace korvane
