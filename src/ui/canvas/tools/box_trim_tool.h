// The Alt-drag box trim of measure mode: inside the dragged box every line
// end that no other wall shares (a whisker) is cut back, or a short wall
// extended, to the corner where its line meets a roughly perpendicular
// wall. The measure mode's drag hands its Alt-drag boxes over; the tool
// holds nothing between boxes.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <utility>
#include <vector>

namespace korvane {

class BoxTrimTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // Trims the whiskers inside a widget rectangle (one undo step, with the
  // split polylines one more).
  void trim(const RectF& screen_rect);

 private:
  // Open polylines in the drawing box split into LINEs: (polyline, its lines).
  std::vector<std::pair<EntityPtr, EntityList>> explode_polylines_in_box(double x0, double y0, double x1, double y1);
};

}  // namespace korvane
