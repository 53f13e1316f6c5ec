// Scale zones drawn on the canvas: after the zone panel's add button the
// next left drag frames a zone, which gets its scale from a list or by a
// two-point calibration inside it. The zones themselves are the canvas
// model's; the tool holds the drag under way.
#pragma once

#include "core/canvas/scale_zone.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <optional>

namespace korvane {

class CalibrationTool;

class ZoneDrawingTool : public CanvasTool {
 public:
  // A zone's calibration runs in `calibration`.
  ZoneDrawingTool(ToolCanvas canvas, CalibrationTool& calibration) : CanvasTool(canvas), calibration_(calibration) {}

  // The zone panel's add button: the next left drag frames a zone.
  void start();
  bool active() const { return _scale_zone_mode; }
  // The rectangle being dragged (drawing coordinates).
  const std::optional<RectF>& drag_rect() const { return _scale_zone_rect; }

  // A zone drag ended with a rectangle (drawing coordinates) wider and
  // taller than 10 units: asks for the zone's scale, or starts a calibration
  // in it.
  void finish(const RectF& rect);
  // Appends a zone in the next zone colour, tells the window and shows a toast.
  ScaleZone add_manual_zone(const RectF& rect, double scale, std::optional<double> print_scale = std::nullopt);
  // The two clicks of a calibration inside a dragged zone.
  void calibration_complete(const RectF& rect, PointF p1, PointF p2);

  // While on, left presses, moves and releases frame the zone.
  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  // The release of the tool's own press after the tool ended does nothing.
  bool release(const ToolMouse& event) override;
  // The zone being dragged.
  void paint_overlay(QPainter& painter) override;
  // Zone mode off, the drag dropped.
  void cancel() override;

 private:
  CalibrationTool& calibration_;
  bool _scale_zone_mode = false;
  std::optional<PointF> _scale_zone_start;
  std::optional<RectF> _scale_zone_rect;
};

}  // namespace korvane
