// The toast: a short message in a rounded box at the top centre of the
// canvas. Only the newest toast's timer may clear it.
#include "ui/canvas/canvas_overlays.h"

#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace korvane {

void CanvasOverlays::show_toast(const QString& text, int ms) {
  DrawingView& v = view_;
  v._toast_text = text.toStdString();
  const long long seq = ++v._toast_seq;
  QTimer::singleShot(std::max(0, ms), &v, [&v, seq] {
    if (v._toast_seq != seq) return;
    v._toast_text.clear();
    v.update();
  });
  v.update();
}

void CanvasOverlays::paint_toast(QPainter& painter) {
  DrawingView& v = view_;
  if (v._toast_text.empty() || v._is_output_render()) return;
  try {
    painter.save();
    QFont font(QStringLiteral("Meiryo UI"));
    font.setPointSize(11);
    font.setBold(true);
    painter.setFont(font);
    const QString text = QString::fromStdString(v._toast_text);
    const QFontMetricsF fm(font, &v);
    const double w = std::min(fm.horizontalAdvance(text) + 28.0, v.width() - 16.0);
    const double h = fm.height() + 14.0;
    const double left = std::max(8.0, (v.width() - w) / 2.0);
    const QRectF box(left, 12.0, w, h);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(46, 125, 50));
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(QColor(20, 40, 26, 230));
    painter.drawRoundedRect(box, 8.0, 8.0);
    painter.setPen(QColor(200, 255, 200));
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
  } catch (...) {
    // a toast that cannot be painted is skipped
  }
}

}  // namespace korvane
