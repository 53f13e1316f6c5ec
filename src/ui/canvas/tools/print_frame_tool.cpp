/*
 * Lets the user place, move and resize the print frame over the drawing. The frame lives in the
 * canvas model in drawing coordinates, where y grows upwards and the rectangle's y is its lower
 * edge. A press looks for a handle and then for the frame's interior, and stores the pointer
 * position and the frame as they were; each move computes a new frame from those, and the release
 * forgets them. An empty drag state means that no drag is under way. Hit testing and painting use
 * the same handle positions, so the squares drawn are the ones that react.
 */
#include "ui/canvas/tools/print_frame_tool.h"

#include "core/canvas/canvas_model.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Width over height, so 297 x 210 mm gives about 1.414 and the same sheet upright about 0.707.
double aspect_of(const PaperSize& p) { return p.width_mm / p.height_mm; }

// Points on the edges count as inside. The width and height must not be negative, or no point
// matches.
bool contains(const RectF& r, PointF p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

Qt::CursorShape frame_cursor(const std::string& handle) {
  if (handle == "tl" || handle == "br") return Qt::SizeFDiagCursor;
  if (handle == "tr" || handle == "bl") return Qt::SizeBDiagCursor;
  if (handle == "t" || handle == "b") return Qt::SizeVerCursor;
  if (handle == "l" || handle == "r") return Qt::SizeHorCursor;
  return Qt::ArrowCursor;
}

}  // namespace

void PrintFrameTool::set_active(bool on) {
  // A release is ignored while the mode is off, so a drag left standing here would still be active
  // when the mode returns.
  if (!on) cancel();
  _print_frame_mode = on;
}

// This forgets the drag but leaves the frame where the last move put it; the stored start
// rectangle is not restored.
void PrintFrameTool::cancel() {
  _pf_drag_state.clear();
  _pf_drag_start_screen.reset();
  _pf_drag_start_rect_world.reset();
}

PaperSize PrintFrameTool::paper_mm() const {
  const CanvasModel& m = canvas_.model();
  return print_paper_mm(m._print_frame_paper, m._print_frame_orient);
}

void PrintFrameTool::place() {
  CanvasModel& m = canvas_.model();
  if (m.entities.empty()) return;
  const std::optional<BBox> extent = m.drawing_extent();
  if (!extent) return;
  // A hint with zero width or height counts as none.
  const bool hint = m._fit_rect_hint && m._fit_rect_hint->width != 0.0 && m._fit_rect_hint->height != 0.0;
  m._print_frame_world = place_print_frame(*extent, hint, aspect_of(paper_mm()));
  canvas_.repaint();
}

double PrintFrameTool::mm_per_unit() const {
  const CanvasModel& m = canvas_.model();
  if (!m._print_frame_world || m._scale_zones.empty()) return 1.0;
  const RectF& f = *m._print_frame_world;
  // The scale is read at the frame's centre: x = 100 with width 200 asks at 200. Moving the frame
  // into another scale zone can therefore change the result.
  return usable_mm_per_unit(m.get_scale_factor(f.x + f.width / 2.0, f.y + f.height / 2.0));
}

std::vector<PrintFrameTool::Handle> PrintFrameTool::handles_screen() const {
  std::vector<Handle> out;
  const CanvasModel& m = canvas_.model();
  if (!m._print_frame_world) return out;
  const RectF& f = *m._print_frame_world;
  // The top edge is y plus height, because y grows upwards in the drawing. Two opposite corners
  // are enough to derive all the handles.
  const PointF tl = m._to_screen(f.x, f.y + f.height);
  const PointF br = m._to_screen(f.x + f.width, f.y);
  const double mx = (tl.x + br.x) / 2.0, my = (tl.y + br.y) / 2.0;
  out = {{tl.x, tl.y, "tl"}, {mx, tl.y, "t"}, {br.x, tl.y, "tr"}, {tl.x, my, "l"},
         {br.x, my, "r"},    {tl.x, br.y, "bl"}, {mx, br.y, "b"}, {br.x, br.y, "br"}};
  return out;
}

// The reach is a square round each handle, limits included. When a small frame makes handles
// overlap, the first in the list wins, beginning with the top-left corner. An empty string means
// no hit.
std::string PrintFrameTool::hit_test(double sx, double sy) const {
  for (const Handle& h : handles_screen()) {
    if (std::abs(h.x - sx) <= PRINT_FRAME_HANDLE_HIT_PX && std::abs(h.y - sy) <= PRINT_FRAME_HANDLE_HIT_PX) {
      return h.name;
    }
  }
  return {};
}

bool PrintFrameTool::press(const ToolMouse& event) {
  if (!_print_frame_mode || event.button != Qt::LeftButton) return false;
  const CanvasModel& m = canvas_.model();
  const PointF p{event.pos.x(), event.pos.y()};
  const std::string handle = hit_test(p.x, p.y);
  // Handles come before the interior because their squares reach into the frame; the other way
  // round, a press on that part would move the frame instead of resizing it.
  if (!handle.empty()) {
    _pf_drag_start_screen = p;
    _pf_drag_start_rect_world = m._print_frame_world;
    _pf_drag_state = handle;
    return true;
  }
  if (m._print_frame_world && contains(*m._print_frame_world, canvas_.to_dxf(event.pos))) {
    _pf_drag_start_screen = p;
    _pf_drag_start_rect_world = m._print_frame_world;
    _pf_drag_state = "move";
    canvas_.set_cursor(Qt::ClosedHandCursor);
    return true;
  }
  // A press outside the frame goes on to the canvas's other handlers.
  return false;
}

bool PrintFrameTool::move(const ToolMouse& event) {
  if (!_print_frame_mode) return false;
  // A running drag takes every move, even with the pointer outside the frame.
  if (!_pf_drag_state.empty()) {
    drag(event.pos);
    return true;
  }
  const CanvasModel& m = canvas_.model();
  const std::string handle = hit_test(event.pos.x(), event.pos.y());
  if (!handle.empty()) canvas_.set_cursor(frame_cursor(handle));
  else if (m._print_frame_world && contains(*m._print_frame_world, canvas_.to_dxf(event.pos)))
    canvas_.set_cursor(Qt::SizeAllCursor);
  else canvas_.set_cursor(Qt::ArrowCursor);
  // The cursor is all a hover changes here: the move goes on.
  return false;
}

bool PrintFrameTool::release(const ToolMouse& event) {
  // Without a drag the release is not taken, to match a press that was passed on.
  if (!_print_frame_mode || event.button != Qt::LeftButton || _pf_drag_state.empty()) return false;
  cancel();
  canvas_.set_cursor(Qt::ArrowCursor);
  return true;
}

void PrintFrameTool::drag(QPointF pos) {
  CanvasModel& m = canvas_.model();
  if (!_pf_drag_start_screen || !_pf_drag_start_rect_world) return;
  // Pixels become drawing units, with y turned round because it grows downwards on screen. At
  // scale 2, a move of 40 px right and 30 px down gives dx = 20 and dy = -15.
  const double dx = (pos.x() - _pf_drag_start_screen->x) / m._scale;
  const double dy = -(pos.y() - _pf_drag_start_screen->y) / m._scale;
  // The offset is the whole way from the press, applied to the frame as it was then, so rounding
  // does not build up from move to move.
  const std::optional<RectF> next =
      drag_print_frame(*_pf_drag_start_rect_world, _pf_drag_state, dx, dy, m._print_frame_aspect_lock,
                       aspect_of(paper_mm()), mm_per_unit());
  // Without a result the frame keeps its last shape.
  if (next) m._print_frame_world = next;
  canvas_.repaint();
}

void PrintFrameTool::paint_overlay(QPainter& painter) {
  const CanvasModel& m = canvas_.model();
  if (!_print_frame_mode || !m._print_frame_world || m._is_output_render()) return;
  const RectF& f = *m._print_frame_world;
  const PointF a = m._to_screen(f.x, f.y + f.height);
  const PointF b = m._to_screen(f.x + f.width, f.y);
  const QRectF frame = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  const QSize size = canvas_.size();
  const double W = size.width(), H = size.height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);

  // The shade outside the frame.
  const QColor shade(0, 0, 0, 80);
  painter.setPen(Qt::NoPen);
  // Four bands surround the frame without overlapping, since an overlap of the translucent shade
  // would look darker. A frame reaching past the widget would give a negative size, so a top at
  // -30 yields a height of 0.
  painter.fillRect(QRectF(0, 0, W, std::max(0.0, frame.top())), shade);
  painter.fillRect(QRectF(0, frame.bottom(), W, std::max(0.0, H - frame.bottom())), shade);
  painter.fillRect(QRectF(0, frame.top(), std::max(0.0, frame.left()), frame.height()), shade);
  painter.fillRect(QRectF(frame.right(), frame.top(), std::max(0.0, W - frame.right()), frame.height()), shade);

  QPen dashed(QColor(255, 255, 255, 220));
  dashed.setWidthF(1.5);
  dashed.setStyle(Qt::DashLine);
  painter.setPen(dashed);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(frame);

  QFont glyph_font = painter.font();
  glyph_font.setPointSize(7);
  for (const Handle& h : handles_screen()) {
    QPen outline(QColor(80, 50, 0));
    outline.setWidthF(1.0);
    painter.setPen(outline);
    painter.setBrush(QColor(255, 200, 0));
    painter.drawRect(QRectF(h.x - 7.0, h.y - 7.0, 14.0, 14.0));
    // Corner names have two letters and side names one, so just the corners get the arrow.
    if (h.name.size() == 2) {
      painter.setFont(glyph_font);
      painter.drawText(QPointF(h.x - 5.0, h.y + 4.0), QStringLiteral("↔"));
    }
  }

  QFont caption_font = painter.font();
  // The painter may still carry the 7 pt font of the arrows, so the size is set again.
  caption_font.setPointSize(9);
  painter.setFont(caption_font);
  painter.setPen(QColor(255, 230, 100));
  const QString caption = QStringLiteral("印刷範囲 [") + QString::fromStdString(normalized_paper_name(m._print_frame_paper)) +
                          QStringLiteral(" ") +
                          (m._print_frame_orient == "portrait" ? QStringLiteral("縦") : QStringLiteral("横")) +
                          QStringLiteral("]  ドラッグで移動 / コーナーでリサイズ");
  // The baseline lies 6 px above the frame, so the caption stands in the shade and not over the
  // printed part.
  painter.drawText(QPointF(frame.left() + 4.0, frame.top() - 6.0), caption);
  painter.restore();
}

}  // namespace korvane
