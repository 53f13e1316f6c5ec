// The take-off tools' marks over the drawing and the zoom onto a box.
#include "core/canvas/tool_marks.h"
#include "ui/canvas/drawing_view.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace korvane {

// Keeps one shared set of marks, draws it over the drawing, and can move the view onto a box. A
// new set replaces the old one and is drawn at the next repaint, while the focus box can be
// changed in between without a new set. An empty set is stored as null, so painting and focusing
// need only a null test.
void DrawingView::set_tool_marks(std::shared_ptr<ToolMarks> marks) {
  if (marks && marks->empty()) marks.reset();
  _tool_marks = std::move(marks);
  update();
}

void DrawingView::clear_tool_marks() { set_tool_marks(nullptr); }

void DrawingView::set_tool_marks_focus(const std::optional<ToolBox>& box) {
  // The focus is written into the shared marks object, so other holders of it see the change too.
  // An empty box removes the focus.
  if (!_tool_marks) return;
  _tool_marks->focus = box;
  update();
}

void DrawingView::zoom_to_bbox(double x0, double y0, double x1, double y1, double margin) {
  double w = width(), h = height();
  // A view without a size yet is treated as 800 by 600, so a usable scale still comes out.
  if (w <= 0 || h <= 0) {
    w = 800;
    h = 600;
  }
  double dw = std::abs(x1 - x0), dh = std::abs(y1 - y0);
  double floor = 1.0;
  if (const auto ext = drawing_extent()) {
    // The floor keeps a single point or a straight line from being divided by zero or zoomed in
    // without limit. It is 1 % of the drawing's longer side: 500 units for a drawing 50000 wide.
    floor = std::max(1e-6, 0.01 * std::max(ext->max_x - ext->min_x, ext->max_y - ext->min_y));
  }
  dw = std::max(dw, floor);
  dh = std::max(dh, floor);
  // The margin is a share of the box added on each side, so 0.1 makes the box 1.2 times as large;
  // negative values count as 0.
  const double k = 1.0 + 2.0 * std::max(0.0, margin);
  // The smaller scale wins so that both sides fit: 1000 by 1000 with margin 0.1 in an 800 by 600
  // view gives 0.5.
  const double scale = std::min(w / (dw * k), h / (dh * k));
  if (!std::isfinite(scale) || scale <= 0) return;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  _scale = scale;
  // This offset puts the box centre in the middle of the view. The y term is added because world y
  // points up.
  _offset = {w / 2 - cx * scale, h / 2 + cy * scale};
  update();
}

void DrawingView::_paint_tool_box(QPainter& painter, const ToolBox& box, const QColor& color, double pen_width) {
  const PointF a = _to_screen(box[0], box[1]), b = _to_screen(box[2], box[3]);
  // The corners may come in any order, and the 6 pixel gap stays the same at every zoom.
  const QRectF r = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized().adjusted(-6, -6, 6, 6);
  painter.setPen(QPen(color, pen_width, Qt::SolidLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r);
}

void DrawingView::_paint_tool_marks(QPainter& painter) {
  if (!_tool_marks || _is_output_render()) return;
  const ToolMarks& marks = *_tool_marks;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  auto polylines = [&](const std::vector<PointList>& list, const QPen& pen) {
    painter.setPen(pen);
    const std::size_t n = std::min(list.size(), ToolMarks::MAX_POLYS);
    for (std::size_t i = 0; i < n; ++i) {
      const PointList& line = list[i];
      if (line.empty()) continue;
      // A single point has no line to draw, so it shows as a small circle.
      if (line.size() == 1) {
        const PointF p = _to_screen(line[0].x, line[0].y);
        painter.drawEllipse(QPointF(p.x, p.y), 4.0, 4.0);
        continue;
      }
      QPainterPath path;
      for (std::size_t j = 0; j < line.size(); ++j) {
        const PointF p = _to_screen(line[j].x, line[j].y);
        if (j == 0) path.moveTo(p.x, p.y);
        else path.lineTo(p.x, p.y);
      }
      painter.drawPath(path);
    }
  };
  polylines(marks.removed, QPen(QColor(220, 40, 40), 2.0, Qt::DashLine));
  polylines(marks.added, QPen(QColor(20, 170, 60), 2.0, Qt::SolidLine));
  for (const ToolBox& b : marks.boxes) _paint_tool_box(painter, b, QColor(255, 140, 0), 1.5);
  if (marks.focus) _paint_tool_box(painter, *marks.focus, QColor(255, 90, 0), 3.5);
  if (!marks.points.empty()) {
    painter.setPen(QPen(QColor(255, 60, 160), 2.0));
    painter.setBrush(QColor(255, 60, 160, 60));
    const std::size_t n = std::min(marks.points.size(), ToolMarks::MAX_POINTS);
    for (std::size_t i = 0; i < n; ++i) {
      const PointF p = _to_screen(marks.points[i].x, marks.points[i].y);
      painter.drawEllipse(QPointF(p.x, p.y), 7.0, 7.0);
    }
  }
  painter.restore();
}

}  // namespace korvane
