// The marks the take-off tool windows lay over the drawing (symbol
// positions, added and removed shapes, boxes around changes and the chosen
// box). They belong to the drawing they were made for: a new drawing drops
// them. Screen paints only.
#pragma once

#include "core/canvas/tool_marks.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <memory>
#include <optional>

namespace korvane {

class ToolMarksTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // Replaces the marks (an empty or null record clears them); the record
  // belongs to the canvas from then on.
  void set(std::shared_ptr<ToolMarks> marks);
  void clear() { set(nullptr); }
  // While marks are shown: the chosen box, drawn thicker over the others.
  void set_focus(const std::optional<ToolBox>& box);
  // The marks shown, null for none.
  const std::shared_ptr<ToolMarks>& marks() const { return _tool_marks; }

  void paint_overlay(QPainter& painter) override;
  // The marks are no interaction: switching tools keeps them.
  void cancel() override {}
  void new_drawing() override { _tool_marks.reset(); }

 private:
  void paint_box(QPainter& painter, const ToolBox& box, const QColor& color, double pen_width);

  std::shared_ptr<ToolMarks> _tool_marks;
};

}  // namespace korvane
