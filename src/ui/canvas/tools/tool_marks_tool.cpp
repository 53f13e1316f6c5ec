/*
 * Keeps one set of marks and paints it over the drawing: removed and added lines, boxes, points
 * and a focused box. Setting the marks or the focus asks for a repaint, and paint_overlay then
 * reads the set, converting drawing coordinates to screen positions. Output images are left
 * without marks.
 */
#include "ui/canvas/tools/tool_marks_tool.h"

#include "core/canvas/canvas_model.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace korvane {

void ToolMarksTool::set(std::shared_ptr<ToolMarks> marks) {
  // An empty set is stored as none, so the other methods need to test only the pointer.
  if (marks && marks->empty()) marks.reset();
  _tool_marks = std::move(marks);
  canvas_.repaint();
}

void ToolMarksTool::set_focus(const std::optional<ToolBox>& box) {
  // The focus lives inside the marks, so set must come first; without marks the box is dropped.
  if (!_tool_marks) return;
  _tool_marks->focus = box;
  canvas_.repaint();
}

void ToolMarksTool::paint_box(QPainter& painter, const ToolBox& box, const QColor& color, double pen_width) {
  const QPointF a = canvas_.to_screen(PointF{box[0], box[1]}), b = canvas_.to_screen(PointF{box[2], box[3]});
  // Normalized before the 6 px margin is added, because the margin would shrink a rectangle whose
  // corners came out reversed on screen.
  const QRectF r = QRectF(a, b).normalized().adjusted(-6, -6, 6, 6);
  painter.setPen(QPen(color, pen_width, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r);
}

void ToolMarksTool::paint_overlay(QPainter& painter) {
  if (!_tool_marks || canvas_.model()._is_output_render()) return;
  const ToolMarks& marks = *_tool_marks;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  auto polylines = [&](const std::vector<PointList>& list, const QPen& pen) {
    painter.setPen(pen);
    // The limit applies to each list separately, so many removed lines do not crowd out added
    // ones.
    const std::size_t n = std::min(list.size(), ToolMarks::MAX_POLYS);
    for (std::size_t i = 0; i < n; ++i) {
      const PointList& line = list[i];
      if (line.empty()) continue;
      // A path with a single point would draw no line, so a small circle stands in.
      if (line.size() == 1) {
        painter.drawEllipse(canvas_.to_screen(line[0]), 4.0, 4.0);
        continue;
      }
      QPainterPath path;
      for (std::size_t j = 0; j < line.size(); ++j) {
        const QPointF p = canvas_.to_screen(line[j]);
        if (j == 0) path.moveTo(p);
        else path.lineTo(p);
      }
      painter.drawPath(path);
    }
  };
  polylines(marks.removed, QPen(QColor(220, 40, 40), 2.0, Qt::DashLine));
  polylines(marks.added, QPen(QColor(20, 170, 60), 2.0, Qt::SolidLine));
  for (const ToolBox& b : marks.boxes) paint_box(painter, b, QColor(255, 140, 0), 1.5);
  // Drawn after the ordinary boxes so that its thicker outline lies on top.
  if (marks.focus) paint_box(painter, *marks.focus, QColor(255, 90, 0), 3.5);
  if (!marks.points.empty()) {
    painter.setPen(QPen(QColor(255, 60, 160), 2.0));
    painter.setBrush(QColor(255, 60, 160, 60));
    const std::size_t n = std::min(marks.points.size(), ToolMarks::MAX_POINTS);
    for (std::size_t i = 0; i < n; ++i) painter.drawEllipse(canvas_.to_screen(marks.points[i]), 7.0, 7.0);
  }
  painter.restore();
}

}  // namespace korvane
