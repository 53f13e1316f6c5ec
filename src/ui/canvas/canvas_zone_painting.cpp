// The scale zones over the drawing: dashed frames with their labels, on
// screen and in output images; and the unit of edge lengths.
#include "ui/canvas/canvas_labels.h"
#include "ui/canvas/canvas_overlays.h"

#include "core/format/number_format.h"
#include "core/scale/scale_texts.h"
#include "ui/canvas/drawing_view.h"

#include <QPainter>

#include <cmath>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void CanvasLabels::set_length_unit_from_area_index(int idx) {
  DrawingView& v = view_;
  if (idx == 0) {
    v._length_unit_divisor = 1.0;
    v._length_unit_suffix = "mm";
  } else if (idx == 2) {
    v._length_unit_divisor = 10.0;
    v._length_unit_suffix = "cm";
  } else {
    v._length_unit_divisor = 1000.0;
    v._length_unit_suffix = "m";
  }
  v.update();
}

std::string CanvasOverlays::zone_paint_label(const ScaleZone& zone) {
  try {
    return zone_display_text(zone.scale, zone.print_scale);
  } catch (...) {
    return "1/" + (std::isfinite(zone.scale) ? format_scale_denom(zone.scale) : std::string("?"));
  }
}

void CanvasOverlays::paint_scale_zones(QPainter& painter) {
  DrawingView& v = view_;
  if (v._scale_zones.empty()) return;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  auto screen_rect = [&v](const RectF& r) {
    const PointF a = v._to_screen(r.x, r.y);
    const PointF b = v._to_screen(r.x + r.width, r.y + r.height);
    return QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  };
  QFont label_font(QStringLiteral("Arial"));
  label_font.setPointSize(11);
  label_font.setBold(true);
  // A zone wider than the view (the whole-drawing zone is the extent plus
  // 10 %) keeps its label in the part of it that is seen.
  const QRectF seen = QRectF(painter.window());
  for (const ScaleZone& z : v._scale_zones) {
    const QRectF r = screen_rect(z.rect);
    QPen pen(QColor(z.color.r, z.color.g, z.color.b, 200));
    pen.setWidthF(2.0);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(r);
    const QRectF shown = seen.isEmpty() ? r : r.intersected(seen);
    if (shown.isEmpty()) continue;
    painter.setPen(QColor(255, 200, 50));
    painter.setFont(label_font);
    painter.drawText(shown.adjusted(4, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, q(zone_paint_label(z)));
  }
  painter.restore();
}

}  // namespace korvane
