// The print frame on the canvas: placing it, its handles, dragging them and
// its look on screen. The frame is never part of an output image.
#include "ui/canvas/drawing_view.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Keeps the print frame as one world-space rectangle and derives the rest from it on demand:
// handle positions, hit tests and the painted shade are worked out anew through _to_screen on each
// call. print_frame_init places the rectangle. A drag then replaces it with the result of
// drag_print_frame, computed from the rectangle and mouse position stored when the drag began. The
// paper's width divided by its height feeds both steps, and the same eight handle points serve hit
// testing and painting.
double aspect_of(const PaperSize& p) { return p.width_mm / p.height_mm; }

}  // namespace

PaperSize DrawingView::_print_frame_paper_mm() const {
  return print_paper_mm(_print_frame_paper, _print_frame_orient);
}

void DrawingView::print_frame_init() {
  // Without entities or an extent the method returns early, and a frame that was already placed
  // stays as it was.
  if (entities.empty()) return;
  const std::optional<BBox> extent = drawing_extent();
  if (!extent) return;
  // Only the yes or no is passed on, not the hint rectangle; a hint with zero width or height
  // counts as none.
  const bool hint = _fit_rect_hint && _fit_rect_hint->width != 0.0 && _fit_rect_hint->height != 0.0;
  _print_frame_world = place_print_frame(*extent, hint, aspect_of(_print_frame_paper_mm()));
  update();
}

std::vector<DrawingView::FrameHandle> DrawingView::_print_frame_handles_screen() const {
  std::vector<FrameHandle> out;
  if (!_print_frame_world) return out;
  const RectF& f = *_print_frame_world;
  // World y grows upwards and screen y downwards, so the upper screen corner comes from y +
  // height.
  const PointF tl = _to_screen(f.x, f.y + f.height);
  const PointF br = _to_screen(f.x + f.width, f.y);
  const double mx = (tl.x + br.x) / 2.0, my = (tl.y + br.y) / 2.0;
  // The length of the name carries meaning: two letters mark a corner, one letter an edge, and the
  // painter tests that length.
  out = {{tl.x, tl.y, "tl"}, {mx, tl.y, "t"}, {br.x, tl.y, "tr"}, {tl.x, my, "l"},
         {br.x, my, "r"},    {tl.x, br.y, "bl"}, {mx, br.y, "b"}, {br.x, br.y, "br"}};
  return out;
}

std::string DrawingView::_print_frame_hit_test(double sx, double sy) const {
  // The hit area is a square, and the first match in list order wins, so on a tiny frame with
  // overlapping handles "tl" comes before the others.
  for (const FrameHandle& h : _print_frame_handles_screen()) {
    if (std::abs(h.x - sx) <= PRINT_FRAME_HANDLE_HIT_PX && std::abs(h.y - sy) <= PRINT_FRAME_HANDLE_HIT_PX) {
      return h.name;
    }
  }
  return {};
}

double DrawingView::_print_frame_mm_per_unit() const {
  // The neutral factor 1.0 applies while there is no frame or no scale zone.
  if (!_print_frame_world || _scale_zones.empty()) return 1.0;
  const RectF& f = *_print_frame_world;
  // The scale is read at the frame's centre, so a frame lying across several zones still gets a
  // single value.
  return usable_mm_per_unit(get_scale_factor(f.x + f.width / 2.0, f.y + f.height / 2.0));
}

void DrawingView::_print_frame_drag(QPointF pos) {
  if (!_pf_drag_start_screen || !_pf_drag_start_rect_world) return;
  // The offset runs from the start of the drag, not from the last mouse event, so rounding does
  // not add up. Dividing by _scale turns pixels into world units: 50 px at 0.5 are 100 units.
  const double dx = (pos.x() - _pf_drag_start_screen->x) / _scale;
  const double dy = -(pos.y() - _pf_drag_start_screen->y) / _scale;
  const std::optional<RectF> next =
      drag_print_frame(*_pf_drag_start_rect_world, _pf_drag_state, dx, dy, _print_frame_aspect_lock,
                       aspect_of(_print_frame_paper_mm()), _print_frame_mm_per_unit());
  // An empty result keeps the last frame instead of removing it.
  if (next) _print_frame_world = next;
  update();
}

void DrawingView::_paint_print_frame(QPainter& painter) {
  if (!_print_frame_world || _is_output_render()) return;
  const RectF& f = *_print_frame_world;
  const PointF a = _to_screen(f.x, f.y + f.height);
  const PointF b = _to_screen(f.x + f.width, f.y);
  const QRectF frame = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  const double W = width(), H = height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);

  // The shade outside the frame.
  const QColor shade(0, 0, 0, 80);
  painter.setPen(Qt::NoPen);
  // The top and bottom strips span the full width and the side strips only the frame's height, so
  // the translucent strips do not overlap and darken twice. Clamping at 0 covers a frame edge
  // outside the view.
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
  for (const FrameHandle& h : _print_frame_handles_screen()) {
    QPen outline(QColor(80, 50, 0));
    outline.setWidthF(1.0);
    painter.setPen(outline);
    painter.setBrush(QColor(255, 200, 0));
    painter.drawRect(QRectF(h.x - 7.0, h.y - 7.0, 14.0, 14.0));
    // Only corner handles carry the arrow glyph.
    if (h.name.size() == 2) {
      painter.setFont(glyph_font);
      painter.drawText(QPointF(h.x - 5.0, h.y + 4.0), QStringLiteral("↔"));
    }
  }

  QFont caption_font = painter.font();
  // The loop leaves its 7 point font on the painter, so the caption has to set its own size.
  caption_font.setPointSize(9);
  painter.setFont(caption_font);
  painter.setPen(QColor(255, 230, 100));
  const QString caption = QStringLiteral("印刷範囲 [") + QString::fromStdString(normalized_paper_name(_print_frame_paper)) +
                          QStringLiteral(" ") +
                          (_print_frame_orient == "portrait" ? QStringLiteral("縦") : QStringLiteral("横")) +
                          QStringLiteral("]  ドラッグで移動 / コーナーでリサイズ");
  painter.drawText(QPointF(frame.left() + 4.0, frame.top() - 6.0), caption);
  painter.restore();
}

}  // namespace korvane
