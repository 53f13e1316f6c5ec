/*
 * Draws the small icons of the group rows in code and puts them on buttons. The two pixmap
 * functions paint on a transparent square, and the two setters clear the button's text, set the
 * icon and match the icon size to the pixmap; a null button is ignored.
 */
#include "ui/panels/group_icons.h"

#include <QPainter>
#include <QPolygonF>
#include <QPushButton>

namespace korvane {

QPixmap tri_icon_pixmap(bool up, const QColor& colour, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const double m = 2.5, s = size;
  const QPolygonF tri = up ? QPolygonF({{s / 2.0, m}, {s - m, s - m}, {m, s - m}})
                           : QPolygonF({{m, m}, {s - m, m}, {s / 2.0, s - m}});
  p.drawPolygon(tri);
  return pm;
}

QPixmap pencil_icon_pixmap(const QColor& body, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // All parts scale with the size: at 18 px the pencil is 12.96 long and 4.68 wide, with a tip of
  // about 3.37 and an eraser of about 2.07.
  const double s = size, L = 0.72 * s, w = 0.26 * s, t = 0.26 * L, y0 = -L / 2.0, eraser = 0.16 * L;
  // The origin moves to the centre first, so the rotation turns the pencil about its middle.
  p.translate(s / 2.0, s / 2.0);
  p.rotate(-45.0);  // counter-clockwise on screen: the tip to the upper left
  p.setBrush(QColor(0x3a, 0x3a, 0x3a));
  p.drawPolygon(QPolygonF({{-w / 2.0, y0 + t}, {w / 2.0, y0 + t}, {0.0, y0}}));
  p.setBrush(body);
  p.drawRect(QRectF(-w / 2.0, y0 + t, w, L - t - eraser));
  p.setBrush(QColor(0xff, 0x8a, 0xa0));
  p.drawRect(QRectF(-w / 2.0, y0 + L - eraser, w, eraser));
  return pm;
}

void _set_tri_icon(QPushButton* button, bool up, const QString& colour, int size) {
  if (!button) return;
  button->setText(QString());
  button->setIcon(QIcon(tri_icon_pixmap(up, QColor(colour), size)));
  button->setIconSize(QSize(size, size));
}

void _set_pencil_icon(QPushButton* button, const QString& body, int size) {
  if (!button) return;
  button->setText(QString());
  button->setIcon(QIcon(pencil_icon_pixmap(QColor(body), size)));
  button->setIconSize(QSize(size, size));
}

}  // namespace korvane
