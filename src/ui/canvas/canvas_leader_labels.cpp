// Value labels with leaders: a label is placed near its anchor clear of the
// labels placed before it in the same paint, with a dotted leader when it
// lands far away. The distance tool labels its segments with it.
#include "ui/canvas/canvas_labels.h"

#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace korvane {

namespace {

QFont arial(int size, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(std::max(1, size));
  f.setBold(bold);
  return f;
}

struct FontWithMetrics {
  QFont font;
  QFontMetricsF metrics;
};

// Label fonts by size: measuring with a fresh font for each of thousands of
// labels costs more than drawing them. GUI thread only.
const FontWithMetrics& cached_font(int size, bool bold) {
  static std::map<std::pair<int, bool>, std::unique_ptr<FontWithMetrics>> cache;
  auto& slot = cache[{size, bold}];
  if (!slot) {
    const QFont f = arial(size, bold);
    slot = std::make_unique<FontWithMetrics>(FontWithMetrics{f, QFontMetricsF(f)});
  }
  return *slot;
}

// Laid-out label texts: the same labels come back in every repaint while
// the cursor moves. Emptied when it grows large. GUI thread only.
const QStaticText& cached_text(const QString& text, const QFont& font) {
  static std::unordered_map<QString, QStaticText> cache[64];
  auto& by_text = cache[std::clamp(font.pointSize(), 0, 63)];
  if (by_text.size() > 20000) by_text.clear();
  auto [it, fresh] = by_text.try_emplace(text, text);
  if (fresh) {
    it->second.setTextFormat(Qt::PlainText);
    it->second.prepare(QTransform(), font);
  }
  return it->second;
}

}  // namespace

void CanvasLabels::draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text,
                                          const QColor& color, PlacedLabels& placed,
                                          std::optional<QPointF> p1, std::optional<QPointF> p2, int font_size,
                                          std::optional<QPointF> interior_hint) {
  int size = font_size;
  if (placed.size() > 30) size = std::max(5, font_size - 2);
  else if (placed.size() > 15) size = std::max(6, font_size - 1);
  const FontWithMetrics& fwm = cached_font(size, true);
  const QFont& font = fwm.font;
  const QFontMetricsF& fm = fwm.metrics;
  const QStaticText& shaped = cached_text(text, font);
  const double w = shaped.size().width() + 6.0;
  const double h = fm.height() + 4.0;

  QPointF n(0.0, -1.0);
  if (p1 && p2 && *p1 != *p2) {
    const double dx = p2->x() - p1->x(), dy = p2->y() - p1->y();
    const double len = std::hypot(dx, dy);
    n = QPointF(-dy / len, dx / len);
  }
  if (interior_hint) {
    const QPointF to_hint = *interior_hint - anchor;
    if (n.x() * to_hint.x() + n.y() * to_hint.y() < 0.0) n = -n;
  }
  const QPointF t(-n.y(), n.x());

  std::vector<QPointF> offsets;
  offsets.reserve(44);
  for (const double d : {14.0, 24.0, 36.0, 52.0, 72.0, 96.0, 124.0}) {
    offsets.push_back(n * d);
    for (const double s : {0.5 * w, -0.5 * w, 1.0 * w, -1.0 * w}) offsets.push_back(n * d + t * s);
  }
  for (const double d : {14.0, 26.0, 40.0}) {
    offsets.push_back(-n * d);
    for (const double s : {0.5 * w, -0.5 * w}) offsets.push_back(-n * d + t * s);
  }
  auto box_at = [&](QPointF centre) { return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h); };
  std::optional<QRectF> chosen;
  for (const QPointF& off : offsets) {
    const QRectF box = box_at(anchor + off);
    if (!placed.overlaps(box)) {
      chosen = box;
      break;
    }
  }
  const QRectF box = chosen ? *chosen : box_at(anchor + n * 100.0);
  placed.add(box);

  const QColor text_color = view_._print_rendering ? QColor(20, 20, 20) : color;
  const QPointF centre = box.center();
  if (std::hypot(centre.x() - anchor.x(), centre.y() - anchor.y()) > 20.0) {
    QPen leader(text_color);
    leader.setWidthF(0.7);
    leader.setStyle(Qt::DotLine);
    painter.setPen(leader);
    painter.drawLine(anchor, centre);
  }
  painter.setFont(font);
  painter.setPen(text_color);
  painter.drawStaticText(QPointF(box.left() + 3.0, box.bottom() - 3.0 - fm.ascent()), shaped);
}

}  // namespace korvane
