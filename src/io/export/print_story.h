// The calculation-basis pages that follow the drawing image in the combined
// print PDF: title, source line, the area list, the manual shapes and the
// result of every figure with a calculation basis.
//
// This is the plain-text form of those pages, laid out line by line over
// the pages of a PDF device. The A4 area report's table layout, when it
// lands, takes the place of build_story and paint_story; the print window
// only calls the two.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QRectF>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace korvane {

struct StoryInputs {
  EntityList figures;  // in figure-number order
  QString drawing_path;
  std::map<int, std::string> group_names;  // measure-group position → name
  int font_size = 8;                       // body size, clamped to 5 … 18
  bool monochrome = false;
  std::string rounding_mode = "truncate";
  CanvasModel* canvas = nullptr;
  ManualShapeList manual_shapes;  // only closed shapes are used
};

struct StoryLine {
  enum class Kind { Title, Heading, Body, Bold, Space };
  Kind kind = Kind::Body;
  QString text;
};

std::vector<StoryLine> build_story(const StoryInputs& in);

// Paints the lines from the top of `frame` (device coordinates) on the
// current page, starting new pages on `device` as they fill.
void paint_story(QPainter& painter, QPagedPaintDevice& device, const QRectF& frame,
                 const std::vector<StoryLine>& story, int font_size, bool monochrome);

}  // namespace korvane
