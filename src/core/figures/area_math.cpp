/*
 * Does the arithmetic for areas, angles, directions, boxes and hit tests on point lists. The
 * functions share no state, so each answer depends on the arguments alone. Closed outlines include
 * the edge from the last point back to the first, so no repeated closing point is needed.
 * Degenerate input has a defined answer: too few points give a zero area or count as outside, and
 * empty lists give a zero point or box.
 */
#include "core/figures/area_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

double _precision_shoelace(std::span<const PointF> pts) {
  const std::size_t n = pts.size();
  if (n < 3) return 0.0;
  double cx = 0.0, cy = 0.0;
  for (const PointF& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  // Coordinates about the mean keep the products small, so their differences lose fewer digits.
  // The unit square gives four terms of 0.5, and 2 / 2 = 1. A repeated closing point only shifts
  // the centre and adds a zero term.
  cx /= static_cast<double>(n);
  cy /= static_cast<double>(n);
  double s = 0.0, c = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    const double term = (a.x - cx) * (b.y - cy) - (b.x - cx) * (a.y - cy);
    // Kahan summation; the order in c = (t - s) - y carries the lost bits.
    const double y = term - c;
    const double t = s + y;
    // With s = 1e16 and y = 1 the sum stays 1e16 and c becomes -1; a next term of 1 is then added
    // as 2, which s can hold.
    c = (t - s) - y;
    s = t;
  }
  return s / 2.0;
}

std::string _hybrid_area_str(double area_m2, std::string_view rounding_mode, int dp_round,
                             int dp_precise) {
  const double r = _truncate_area(area_m2, dp_round, rounding_mode);
  // Both values by the one list rounding, so the precise value never reads
  // above a truncated list value (8.54 beside 8.5500) or below a ceiled one.
  return format_fixed(r, dp_round, {.thousands = true}) + " m²（高精度: " +
         format_area(area_m2, dp_precise, rounding_mode) + " m²）";
}

double interior_angle_deg(std::span<const PointF> pts, std::size_t i) {
  const std::size_t n = pts.size();
  const PointF& v = pts[i];
  const PointF& prev = pts[(i + n - 1) % n];
  const PointF& next = pts[(i + 1) % n];
  const double ax = prev.x - v.x, ay = prev.y - v.y;
  const double bx = next.x - v.x, by = next.y - v.y;
  const double c = (ax * bx + ay * by) / ((std::hypot(ax, ay) + 1e-12) * (std::hypot(bx, by) + 1e-12));
  // Rounding can push the cosine just past 1 or -1, where acos gives NaN, hence the clamp. The
  // result lies between 0 and 180.
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

PointF point_on_circle(double cx, double cy, double r, double deg) {
  const double a = deg * (std::numbers::pi / 180.0);
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

double line_direction_deg(double dx, double dy) {
  double deg = std::fmod(std::atan2(dy, dx) * 180.0 / std::numbers::pi, 180.0);
  if (deg < 0.0) deg += 180.0;
  // A tiny negative angle plus 180 can round to exactly 180, which must fold to 0 to stay below
  // the upper bound.
  if (deg >= 180.0) deg -= 180.0;
  return deg;
}

PointF mean_point(std::span<const PointF> pts) {
  if (pts.empty()) return {};
  double sx = 0.0, sy = 0.0;
  for (const PointF& p : pts) {
    sx += p.x;
    sy += p.y;
  }
  const double n = static_cast<double>(pts.size());
  return {sx / n, sy / n};
}

BBox bbox_of(std::span<const PointF> pts) {
  if (pts.empty()) return {};
  BBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const PointF& p : pts) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

BBox bbox_of_list(const EntityPoints& pts) {
  if (pts.empty()) return {};
  const PointF first = pts.point(0);
  BBox b{first.x, first.y, first.x, first.y};
  // An arc's or circle's box comes from the few points that can hold its
  // extremes, without working out the others.
  pts.visit_extremes([&](const PointF& p) {
    b.min_x = std::min(b.min_x, p.x);
    b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x);
    b.max_y = std::max(b.max_y, p.y);
  });
  return b;
}

void widen_bbox(BBox& box, const BBox& b) {
  box.min_x = std::min(box.min_x, b.min_x);
  box.min_y = std::min(box.min_y, b.min_y);
  box.max_x = std::max(box.max_x, b.max_x);
  box.max_y = std::max(box.max_y, b.max_y);
}

bool _point_in_polygon(double px, double py, std::span<const PointF> polygon_pts) {
  const std::size_t n = polygon_pts.size();
  if (n < 3) return false;
  bool inside = false;
  std::size_t j = n - 1;
  // The strict > on both ends puts a vertex at height py on one side only, so a ray through a
  // vertex between two rising edges crosses once, not twice.
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& pi = polygon_pts[i];
    const PointF& pj = polygon_pts[j];
    // The first test leaves out horizontal edges, so the division is defined.
    if ((pi.y > py) != (pj.y > py) && px < (pj.x - pi.x) * (py - pi.y) / (pj.y - pi.y) + pi.x) {
      inside = !inside;
    }
    j = i;
  }
  return inside;
}

}  // namespace korvane
