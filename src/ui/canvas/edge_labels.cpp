/*
 * Turns one measured edge into a label: its text, colour, start point and final box. Text and
 * colour take the edge in drawing coordinates and share one direction angle and tolerance, so an
 * edge marked 水平 or 垂直 also gets the matching screen colour. The start point is worked out from
 * screen points, and its folded angle then decides which way a crowded label slides. Placed boxes
 * collect in the caller's `PlacedLabels`, so labels placed earlier get first choice.
 */
#include "ui/canvas/edge_labels.h"

#include "core/format/number_format.h"

#include <cmath>
#include <numbers>

namespace korvane {

namespace {

constexpr double kOffsetPx = 10.0;
constexpr double kGapPx = 3.0;
constexpr double kLevelTolDeg = 0.5;

// Drawing direction in degrees, 0 up to 360.
double direction_deg(PointF a, PointF b) {
  double deg = std::atan2(b.y - a.y, b.x - a.x) * 180.0 / std::numbers::pi;
  if (deg < 0.0) deg += 360.0;
  // A tiny negative angle such as -1e-15 rounds to exactly 360.0 in the addition above; this
  // brings it back to 0.
  if (deg >= 360.0) deg -= 360.0;
  return deg;
}

double from_horizontal(double a) { return std::min({std::abs(a), std::abs(a - 180.0), std::abs(a - 360.0)}); }
double from_vertical(double a) { return std::min(std::abs(a - 90.0), std::abs(a - 270.0)); }

}  // namespace

std::string edge_angle_text(PointF a, PointF b) {
  const double deg = direction_deg(a, b);
  std::string out = " (" + format_fixed(deg, 1) + "°";
  if (from_horizontal(deg) <= kLevelTolDeg) {
    out += " 水平";
  } else if (from_vertical(deg) <= kLevelTolDeg) {
    out += " 垂直";
  }
  return out + ")";
}

QString edge_label_text(double drawing_length, double factor, const std::string& zone_tag, const std::string& symbol,
                        PointF a, PointF b, const EdgeLabelStyle& style) {
  const double divisor = style.unit_divisor > 0.0 ? style.unit_divisor : 1.0;
  std::string text = format_fixed(drawing_length * factor / divisor, style.decimals) + style.unit_suffix;
  if (!zone_tag.empty()) text += " " + zone_tag;
  if (!symbol.empty()) text = symbol + " " + text;
  if (style.show_angles) text += edge_angle_text(a, b);
  return QString::fromStdString(text);
}

EdgeLabelSpot edge_label_spot(QPointF sa, QPointF sb, QPointF ref) {
  const double dx = sb.x() - sa.x(), dy = sb.y() - sa.y();
  const double len = std::hypot(dx, dy);
  // The absolute values make the angle independent of drawing direction: (-30, 40) and (30, -40)
  // both give 53.1. A zero-length edge gets 0 and so never reaches the division by `len` below.
  const double fold = len > 0.0 ? std::atan2(std::abs(dy), std::abs(dx)) * 180.0 / std::numbers::pi : 0.0;
  const QPointF m = (sa + sb) / 2.0;
  QPointF anchor = m;
  QPointF offset;
  if (fold < 25.0) {
    if (m.y() < ref.y()) {
      offset = QPointF(0.0, -kOffsetPx);
    } else {
      offset = QPointF(0.0, kOffsetPx);
      // Starts a fifth of the edge length in from the left end: a level edge from x = 100 to 200
      // gives 120.
      anchor.setX(std::min(sa.x(), sb.x()) + 0.2 * len);
    }
  } else if (fold > 65.0) {
    offset = QPointF(m.x() > ref.x() ? kOffsetPx : -kOffsetPx, 0.0);
  } else {
    QPointF n(-dy / len, dx / len);
    const QPointF away = m - ref;
    // Of the two normals, keeps the one pointing away from `ref`.
    if (n.x() * away.x() + n.y() * away.y() < 0.0) n = -n;
    offset = n * kOffsetPx;
  }
  return {anchor + offset, fold};
}

QColor edge_label_color(PointF a, PointF b, bool print_rendering) {
  if (print_rendering) return QColor(30, 30, 30);
  const double deg = direction_deg(a, b);
  if (from_horizontal(deg) <= kLevelTolDeg) return QColor(100, 160, 255, 240);
  if (from_vertical(deg) <= kLevelTolDeg) return QColor(100, 255, 160, 240);
  return QColor(180, 220, 255, 220);
}

QRectF edge_label_place(QPointF base, double w, double h, double fold_deg, PlacedLabels& placed) {
  const auto box_at = [&](double shift) {
    // With h = 20 and k = 1.5 the shift is 30: 9 px sideways below 45 degrees, otherwise 30 px
    // down.
    const QPointF p = fold_deg < 45.0 ? base + QPointF(0.3 * shift, 0.0) : base + QPointF(0.0, shift);
    return QRectF(p.x(), p.y() - h, w, h);
  };
  // A gap of exactly 3 px is not enough: the box grown by a hair more than
  // the gap must not even touch another.
  constexpr double grow = kGapPx + 1e-9;
  for (const double k : {0.0, 1.5, -1.5, 3.0, -3.0}) {
    const QRectF r = box_at(k * h);
    if (!placed.overlaps(r.adjusted(-grow, -grow, grow, grow))) {
      placed.add(r);
      return r;
    }
  }
  const QRectF r = box_at(0.0);
  // Recorded even when it overlaps, so that later labels still avoid it.
  placed.add(r);
  return r;
}

}  // namespace korvane
