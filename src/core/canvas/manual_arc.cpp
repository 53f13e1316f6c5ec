/*
 * Builds the circular edge over a chord: it offsets the centre from the chord's midpoint, then
 * reads the start and end angles back from the two end points.
 */
#include "core/canvas/manual_arc.h"

#include <cmath>
#include <numbers>

namespace korvane {

namespace {

double angle_deg(double dx, double dy) {
  double a = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  a = std::fmod(a, 360.0);
  if (a < 0.0) a += 360.0;
  // Adding 360 to a tiny negative angle can round to exactly 360, which this folds back to 0.
  if (a >= 360.0) a -= 360.0;
  return a;
}

}  // namespace

double manual_arc_default_radius(double chord) { return std::round(0.7 * chord * 100.0) / 100.0; }

std::optional<ArcEdge> manual_arc_on_chord(PointF p1, PointF p2, double r) {
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const double c = std::hypot(dx, dy);
  if (!(c >= 1e-9) || !std::isfinite(r)) return std::nullopt;
  const double half = c / 2.0;
  if (r < half) r = half + 0.01;
  const PointF m{(p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0};
  const PointF n{-dy / c, dx / c};
  // Pythagoras on half the chord: chord 10 and radius 13 give h = 12.
  const double h = std::sqrt(std::max(0.0, r * r - half * half));
  ArcEdge arc;
  arc.cx = m.x + n.x * h;
  arc.cy = m.y + n.y * h;
  arc.r = r;
  arc.sa = angle_deg(p1.x - arc.cx, p1.y - arc.cy);
  arc.ea = angle_deg(p2.x - arc.cx, p2.y - arc.cy);
  if (arc.ea < arc.sa) arc.ea += 360.0;
  return arc;
}

}  // namespace korvane
