// The canvas's tools, one of each, built on the canvas they work on. The
// canvas routes its events to them; the window and the panels reach a tool
// here by name (`view.tools().manual`).
#pragma once

#include "ui/canvas/tools/box_trim_tool.h"
#include "ui/canvas/tools/calibration_tool.h"
#include "ui/canvas/tools/canvas_tool.h"
#include "ui/canvas/tools/corner_repair_tool.h"
#include "ui/canvas/tools/delete_mode_tool.h"
#include "ui/canvas/tools/distance_tool.h"
#include "ui/canvas/tools/edit_tool.h"
#include "ui/canvas/tools/manual_tool.h"
#include "ui/canvas/tools/measure_tool.h"
#include "ui/canvas/tools/print_frame_tool.h"
#include "ui/canvas/tools/rect_tool.h"
#include "ui/canvas/tools/text_tool.h"
#include "ui/canvas/tools/tool_marks_tool.h"
#include "ui/canvas/tools/zone_drawing_tool.h"

#include <array>
#include <memory>

namespace korvane {

class DrawingView;

struct CanvasTools {
  explicit CanvasTools(DrawingView& view)
      : calibration{ToolCanvas(view)},
        delete_mode{ToolCanvas(view)},
        print_frame{ToolCanvas(view)},
        rect{ToolCanvas(view)},
        corner_repair{ToolCanvas(view)},
        box_trim{ToolCanvas(view)},
        marks{ToolCanvas(view)},
        zone_drawing{ToolCanvas(view), calibration},
        manual{ToolCanvas(view)},
        distance{ToolCanvas(view)},
        edit{ToolCanvas(view)},
        text{ToolCanvas(view)},
        measure{std::make_unique<MeasureTool>(
            ToolCanvas(view), MeasureTool::HandOver{delete_mode, rect, corner_repair, box_trim, distance})} {}
  CanvasTools(const CanvasTools&) = delete;
  CanvasTools& operator=(const CanvasTools&) = delete;

  // The two-point scale calibration, on its own or inside a scale zone.
  CalibrationTool calibration;
  // The measure mode's delete mode, which the measure click hands over to.
  DeleteModeTool delete_mode;
  // The print frame's handles and drags; before every other tool while on.
  PrintFrameTool print_frame;
  // The measure click's two-point rectangle, and its Ctrl and Alt corner
  // repairs; the Alt drag's box trim.
  RectTool rect;
  CornerRepairTool corner_repair;
  BoxTrimTool box_trim;
  // The take-off tool windows' marks over the drawing.
  ToolMarksTool marks;
  // The zone panel's drag that frames a scale zone; before the detection
  // range and the tool over the mode while on.
  ZoneDrawingTool zone_drawing;
  // The tools of the modes: manual tracing, distances, edit, text notes.
  ManualTool manual;
  DistanceTool distance;
  EditTool edit;
  TextTool text;
  // The measure mode's click, range selection and figures' menu; a subclass
  // of the canvas may put a tool of its own in its place.
  std::unique_ptr<MeasureTool> measure;

  // Every tool, for what concerns them all.
  std::array<CanvasTool*, 13> all_tools() {
    return {&calibration, &delete_mode, &print_frame, &rect, &corner_repair, &box_trim,     &marks,
            &zone_drawing, &manual,     &distance,    &edit, &text,          measure.get()};
  }
};

}  // namespace korvane
