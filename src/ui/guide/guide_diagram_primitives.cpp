/*
 * Provides the shared drawing vocabulary of the figures: a prepared background, pens and fonts,
 * text, and small composite shapes such as windows, arrows and file sheets. canvas() comes first,
 * since it starts the painter that the other functions draw with. They pass state on through that
 * painter: pen() sets the stroke and clears the brush, so a fill has to be set after it. Shapes
 * that fill clear the brush again when done, while pen and font stay as last set. Later calls
 * paint over earlier ones, so call order decides what is visible.
 */
#include "ui/guide/guide_diagram_primitives.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace korvane::diagram {

// Leaves `p` active on the new pixmap: `p` must not be painting when it comes in, and the caller
// has to end it before the pixmap goes away or is replaced.
void canvas(QPixmap& pixmap, QPainter& p, int w, int h) {
  pixmap = QPixmap(w, h);
  // A new pixmap has undefined contents, so it is filled before anything is painted.
  pixmap.fill(QColor(BG));
  p.begin(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QPen grid{QColor(GRID)};
  grid.setWidthF(1.0);
  p.setPen(grid);
  // Grid lines sit on pixel centres so that they stay one pixel wide.
  for (int x = 0; x < w; x += GRID_STEP) p.drawLine(QPointF(x + 0.5, 0), QPointF(x + 0.5, h));
  for (int y = 0; y < h; y += GRID_STEP) p.drawLine(QPointF(0, y + 0.5), QPointF(w, y + 0.5));
}

// Round caps and joins make separately drawn lines meet cleanly at shared ends.
void pen(QPainter& p, QColor color, double width, bool dash) {
  QPen pn(color);
  pn.setWidthF(width);
  pn.setCapStyle(Qt::RoundCap);
  pn.setJoinStyle(Qt::RoundJoin);
  if (dash) pn.setStyle(Qt::DashLine);
  p.setPen(pn);
  p.setBrush(Qt::NoBrush);
}

void font(QPainter& p, int size, bool bold) {
  QFont f(QString::fromLatin1(FONT_FAMILY));
  f.setStyleHint(QFont::SansSerif);
  // Sizes are in pixels, three above the number passed: 9 gives 12 pixels. Unlike point sizes they
  // do not vary with the screen's DPI, which the fixed layout depends on.
  f.setPixelSize(size + 3);
  f.setBold(bold);
  p.setFont(f);
}

// The position is the left end of the text's baseline, not its top corner, and the text is neither
// wrapped nor clipped.
void label(QPainter& p, double x, double y, const QString& text, QColor color, int size, bool bold) {
  font(p, size, bold);
  p.setPen(QPen(color));
  p.drawText(QPointF(x, y), text);
}

// Text that fits comes back unchanged; longer text loses its end to an ellipsis. The metrics must
// belong to the font used for drawing, or the cut falls in the wrong place.
QString caption_text(const QFontMetrics& metrics, const QString& text, int width) {
  return metrics.elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
}

void caption(QPainter& p, int w, int h, const QString& text, QColor color) {
  font(p, 10, true);
  p.setPen(QPen(color));
  // Leaves 8 pixels free on each side: a width of 320 gives 304, and a height of 180 puts the box
  // at y 154 to 176.
  const int box_w = w - 16;
  p.drawText(QRectF(8, h - 26, box_w, 22), Qt::AlignCenter | Qt::TextSingleLine,
             caption_text(QFontMetrics(p.font()), text, box_w));
}

void badge(QPainter& p, double x, double y, int n, QColor color) {
  QPen outline{QColor(BADGE_OUTLINE)};
  outline.setWidthF(1.0);
  p.setPen(outline);
  p.setBrush(color);
  p.drawEllipse(QPointF(x, y), 10.0, 10.0);
  font(p, 9, true);
  p.setPen(QPen(Qt::white));
  p.setBrush(Qt::NoBrush);
  // The box is the square around the circle, so centring in it puts the number on (x, y).
  p.drawText(QRectF(x - 10, y - 10, 20, 20), Qt::AlignCenter, QString::number(n));
}

void arrow(QPainter& p, double x1, double y1, double x2, double y2, QColor color, double width) {
  pen(p, color, width);
  p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
  const double a = std::atan2(y2 - y1, x2 - x1);
  // Each barb points 152° away from the arrow's direction, that is 28° off the shaft, backwards.
  // For an arrow to the right ending at (148, 84) the barbs end near (140.1, 88.2) and (140.1,
  // 79.8).
  const double barb = 152.0 * std::numbers::pi / 180.0;
  for (const double s : {barb, -barb}) {
    p.drawLine(QPointF(x2, y2), QPointF(x2 + 9.0 * std::cos(a + s), y2 + 9.0 * std::sin(a + s)));
  }
}

void cursor(QPainter& p, double x, double y, QColor color) {
  // The first offset is the pointer's tip, so (x, y) is the spot pointed at; the body extends up
  // to 12 right and 17 down from it.
  static constexpr double kOffsets[][2] = {{0, 0}, {0, 15}, {4.2, 11.2}, {7.2, 17}, {9.8, 15.6}, {7, 10.2}, {12, 10}};
  QPolygonF poly;
  for (const auto& o : kOffsets) poly << QPointF(x + o[0], y + o[1]);
  QPen outline{QColor(POINTER_OUTLINE)};
  outline.setWidthF(1.2);
  outline.setJoinStyle(Qt::RoundJoin);
  p.setPen(outline);
  p.setBrush(color);
  p.drawPolygon(poly);
  p.setBrush(Qt::NoBrush);
}

void fill_poly(QPainter& p, const std::vector<QPointF>& points, QColor color, int alpha, double width) {
  pen(p, color, width);
  // Only the copy used for the fill becomes translucent; the outline keeps the colour as passed.
  QColor fill = color;
  fill.setAlpha(alpha);
  p.setBrush(fill);
  p.drawPolygon(points.data(), static_cast<int>(points.size()));
  p.setBrush(Qt::NoBrush);
}

void room(QPainter& p, double x, double y, double w, double h, QColor color, double width) {
  pen(p, color, width);
  p.drawRect(QRectF(x, y, w, h));
}

void panel(QPainter& p, double x, double y, double w, double h, const QString& title) {
  constexpr double r = 6.0;
  // Filled without an outline at first: the frame is drawn after the title bar, which would
  // otherwise cover part of it.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(WIN_FILL));
  p.drawRoundedRect(QRectF(x, y, w, h), r, r);
  if (!title.isEmpty()) {
    // Title bar: top corners curved like the window's, lower edge straight.
    QPainterPath bar;
    bar.moveTo(x, y + 20);
    bar.lineTo(x, y + r);
    // A negative sweep runs clockwise: from the left side at (x, y + r) to the top edge at (x + r,
    // y). The second arc turns from the top edge into the right side in the same way.
    bar.arcTo(QRectF(x, y, 2 * r, 2 * r), 180, -90);
    bar.lineTo(x + w - r, y);
    bar.arcTo(QRectF(x + w - 2 * r, y, 2 * r, 2 * r), 90, -90);
    bar.lineTo(x + w, y + 20);
    bar.closeSubpath();
    p.setBrush(QColor(TITLE_BAR));
    p.drawPath(bar);
  }
  QPen outline{QColor(WIN_OUTLINE)};
  outline.setWidthF(1.6);
  p.setPen(outline);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(x, y, w, h), r, r);
  if (!title.isEmpty()) label(p, x + 8, y + 14, title, QColor(HINT), 8);
}

void beforeafter(QPainter& p, int w, int h, const QString& left, const QString& right) {
  const double mid = w / 2.0;
  pen(p, QColor(DIVIDER), 1.2, true);
  // The divider is left open from y 62 to 98 for the arrow at y 80. With w 320 the arrow runs from
  // x 142 to 178, so figures need to keep that strip free.
  p.drawLine(QPointF(mid, 26), QPointF(mid, 62));
  p.drawLine(QPointF(mid, 98), QPointF(mid, h - 34));
  label(p, 14, 22, left, QColor(HINT), 8);
  label(p, mid + 14, 22, right, QColor(BLUE), 8, true);
  arrow(p, mid - 18, 80, mid + 18, 80, QColor(C_WARN), 2.4);
}

void file_icon(QPainter& p, double x, double y, const QString& text, double w, double h) {
  // Width and height must exceed the fold, or the points of the sheet fall out of order.
  constexpr double fold = 14.0;
  QPolygonF sheet;
  sheet << QPointF(x, y) << QPointF(x + w - fold, y) << QPointF(x + w, y + fold) << QPointF(x + w, y + h)
        << QPointF(x, y + h);
  QPen outline{QColor(PAPER_OUTLINE)};
  outline.setWidthF(1.4);
  outline.setJoinStyle(Qt::RoundJoin);
  p.setPen(outline);
  p.setBrush(QColor(PAPER_FILL));
  p.drawPolygon(sheet);
  p.setBrush(Qt::NoBrush);
  QPolygonF corner;
  corner << QPointF(x + w - fold, y) << QPointF(x + w - fold, y + fold) << QPointF(x + w, y + fold);
  p.drawPolyline(corner);
  // The text is not fitted to the sheet, so a longer one needs a larger `w`.
  label(p, x + 4, y + h / 2 + 5, text, QColor(PAPER_TEXT), 8, true);
}

}  // namespace korvane::diagram
