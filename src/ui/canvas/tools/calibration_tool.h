// Two-point calibration: two clicks on the drawing, snapped to the nearest
// vertex, hand their points to the caller. It stands over the active mode
// until its second point, a right click, Esc or another tool ends it.
#pragma once

#include "ui/canvas/tools/canvas_tool.h"

#include <functional>
#include <optional>

namespace korvane {

class CalibrationTool : public CanvasTool {
 public:
  using Callback = std::function<void(PointF, PointF)>;
  using CanvasTool::CanvasTool;

  // Starts afresh (any calibration under way ends) with the callback of the
  // two points and, for a calibration inside a dragged zone, its rectangle.
  void start(Callback callback, std::optional<RectF> zone_rect = std::nullopt);
  bool active() const { return _calib_mode; }
  const std::optional<PointF>& p1() const { return _calib_p1; }
  const std::optional<PointF>& p2() const { return _calib_p2; }
  const std::optional<RectF>& zone_rect() const { return _calib_zone_rect; }
  // The last cursor position while calibrating (the rubber line from P1).
  const std::optional<PointF>& cursor() const { return _calib_cursor; }

  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  bool release(const ToolMouse& event) override;
  bool key(QKeyEvent& event) override;
  // The first point's marker and the dashed line to the cursor.
  void paint_overlay(QPainter& painter) override;
  // Ends the calibration: mode off, points, callback, zone and active snap
  // forgotten, arrow cursor, repaint.
  void cancel() override;

 private:
  // Clears the state without the cursor and the repaint.
  void clear();

  bool _calib_mode = false;
  std::optional<PointF> _calib_p1;
  std::optional<PointF> _calib_p2;
  Callback _calib_callback;
  std::optional<RectF> _calib_zone_rect;
  std::optional<PointF> _calib_cursor;
};

}  // namespace korvane
