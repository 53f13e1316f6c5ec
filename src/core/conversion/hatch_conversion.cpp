/*
 * Flattens the boundary paths of a hatch into point runs, works out from their nesting which runs
 * are outer rings, holes or unfilled islands, and stores the result on a drawing entity. Data
 * passes through three stages: hatch_path_points makes one run per path, hatch_shape takes all
 * runs together to find depth, area and centroid, and apply_hatch_shape writes these out. Nesting
 * is judged by geometry alone, with a tolerance scaled to the size of the rings.
 */
#include "core/conversion/hatch_conversion.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/conversion/curve_functions.h"
#include "core/conversion/entity_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace korvane {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// Local point (x, y) of an arc or ellipse turned by `rho` about the centre;
// clockwise edges are the mirror image of the counter-clockwise run.
PointF place(const HatchEdge& e, double x, double y, double rho) {
  // The mirror comes before the turn by `rho`, so a tilted ellipse keeps its tilt. With radius 1,
  // no tilt and a stored 90 degrees, a clockwise edge yields (0, -1), the point at 270 degrees.
  if (!e.ccw) y = -y;
  const double c = std::cos(rho), s = std::sin(rho);
  return {e.centre.x + x * c - y * s, e.centre.y + x * s + y * c};
}
}  // namespace

PointList hatch_arc_edge_points(const HatchEdge& e) {
  const double sa = e.start_angle;
  double ea = e.end_angle;
  if (!std::isfinite(sa) || !std::isfinite(ea)) throw std::invalid_argument("arc edge angle is not a number");
  // An arc across zero is unrolled: 350 to 10 degrees runs from 350 to 370.
  if (ea < sa) ea += 360.0;
  ea = std::min(ea, sa + 360.0);  // more than a full turn draws the circle once
  PointList pts;
  for (int k = 0;; ++k) {
    const double a = sa + 2.0 * k;
    // The slack of 0.01 degrees keeps the last point when rounding lifts it just past the end: 0
    // to 90 gives 46 points.
    if (a > ea + 0.01) break;
    pts.push_back(place(e, e.radius * std::cos(a * kDeg), e.radius * std::sin(a * kDeg), 0.0));
  }
  return pts;
}

PointList hatch_ellipse_edge_points(const HatchEdge& e) {
  const double a = std::hypot(e.major_axis.x, e.major_axis.y);
  // Written as a negated test so that a NaN axis is caught as well as a zero one.
  if (!(a > 0) || !std::isfinite(a)) return {e.centre};
  const double ratio = e.ratio > 0 ? e.ratio : 1.0;
  const double b = a * ratio;
  const double rho = std::atan2(e.major_axis.y, e.major_axis.x);
  // The stored angles are angles of the ellipse's points seen from the
  // centre; the curve is drawn by its parameter.
  const auto param = [&](double deg) {
    // The parameter satisfies tan(u) = tan(t) / ratio. With ratio 0.5, 45 degrees becomes about
    // 63.4, and (a cos u, b sin u) is then (0.447a, 0.447a), which is again seen at 45 degrees.
    const double t = deg * kDeg;
    return std::atan2(std::sin(t) / ratio, std::cos(t));
  };
  if (!std::isfinite(e.start_angle) || !std::isfinite(e.end_angle)) return {e.centre};
  double start = param(e.start_angle);
  double sweep = param(e.end_angle) - start;
  // `param` folds angles into one turn, so 0 and 360 both come out near 0; such a vanishing sweep
  // means the whole ellipse. A merely negative sweep crossed the fold: 90 to 270 on a circle gives
  // -180, corrected to 180.
  if (std::abs(e.end_angle - e.start_angle) >= 360.0 - 1e-9 || std::abs(sweep) < 1e-6) {
    sweep = 2.0 * kPi;
  } else if (sweep < 0) {
    sweep += 2.0 * kPi;
  }
  // Steps of about 5 degrees, but at least 8: a sweep of 30 degrees would give only 6 and is
  // raised to 8.
  const int n = std::max(8, static_cast<int>(std::floor(std::abs(sweep) / (kPi / 36.0))));
  PointList pts;
  pts.reserve(static_cast<std::size_t>(n + 1));
  for (int i = 0; i <= n; ++i) {
    const double u = start + sweep * i / n;
    pts.push_back(place(e, a * std::cos(u), b * std::sin(u), rho));
  }
  return pts;
}

PointList hatch_path_points(const HatchPath& path) {
  PointList pts;
  if (path.is_polyline) {
    const std::size_t n = path.vertices.size();
    for (std::size_t i = 0; i < n; ++i) {
      pts.push_back(path.vertices[i]);
      const double b = i < path.bulges.size() ? path.bulges[i] : 0.0;
      // The modulo lets the last vertex bulge toward the first, so the closing segment may be
      // curved; a lone vertex has no segment to bend.
      if (std::abs(b) > 1e-10 && n > 1) {
        const PointList arc = _bulge_arc_points(path.vertices[i], path.vertices[(i + 1) % n], b);
        pts.insert(pts.end(), arc.begin(), arc.end());
      }
    }
    return pts;
  }
  for (const HatchEdge& e : path.edges) {
    switch (e.kind) {
      case HatchEdge::Kind::Line:
        // Only the start is added, since the next edge supplies the joint. The last line has no
        // successor, so its end is appended after the loop.
        pts.push_back(e.start);
        break;
      case HatchEdge::Kind::Arc: {
        const PointList arc = hatch_arc_edge_points(e);
        pts.insert(pts.end(), arc.begin(), arc.end());
        break;
      }
      case HatchEdge::Kind::Ellipse: {
        const PointList arc = hatch_ellipse_edge_points(e);
        pts.insert(pts.end(), arc.begin(), arc.end());
        break;
      }
      case HatchEdge::Kind::Spline:
        pts.insert(pts.end(), e.spline_points.begin(), e.spline_points.end());
        break;
    }
  }
  if (!path.edges.empty() && path.edges.back().kind == HatchEdge::Kind::Line) {
    pts.push_back(path.edges.back().end);
  }
  return pts;
}

namespace {

// -1 outside, 0 on the outline (within eps), +1 inside.
int locate(PointF p, const PointList& ring, double eps) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const PointF& a = ring[i];
    const PointF& b = ring[j];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // Nearest point of the edge to `p`; an edge of zero length is measured from its single vertex.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) <= eps) return 0;
    // Parity of the edges crossed by a ray toward +x. The one-sided comparison counts a vertex at
    // the ray's height consistently, and it rules out a.y == b.y, so the division cannot be by
    // zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside ? 1 : -1;
}

// Whether ring `inner` lies within ring `outer`: most of its vertices and edge
// midpoints that are not on the outer outline lie inside it.
bool ring_within(const PointList& inner, const BBox& ib, const PointList& outer, const BBox& ob,
                 double eps) {
  if (ib.min_x < ob.min_x - eps || ib.min_y < ob.min_y - eps || ib.max_x > ob.max_x + eps ||
      ib.max_y > ob.max_y + eps) {
    return false;
  }
  int in = 0, out = 0;
  const std::size_t n = inner.size();
  // Large rings are only sampled: 100 points give stride 12, hence 9 vertices and 9 midpoints.
  // Below 16 points each vertex is tested.
  const std::size_t stride = std::max<std::size_t>(1, n / 8);
  for (std::size_t i = 0; i < n; i += stride) {
    const PointF& a = inner[i];
    const PointF& b = inner[(i + 1) % n];
    for (PointF p : {a, PointF{(a.x + b.x) / 2, (a.y + b.y) / 2}}) {
      const int where = locate(p, outer, eps);
      if (where > 0) ++in;
      else if (where < 0) ++out;
    }
  }
  return in > out;
}

}  // namespace

HatchShape hatch_shape(const std::vector<PointList>& ring_points, HatchStyle style) {
  HatchShape shape;
  std::vector<const PointList*> rings;
  for (const PointList& r : ring_points) {
    if (r.size() >= 3) rings.push_back(&r);
  }
  const std::size_t n = rings.size();
  std::vector<double> areas(n);
  std::vector<BBox> boxes(n);
  double extent = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    areas[i] = std::abs(_precision_shoelace(*rings[i]));
    boxes[i] = bbox_of(*rings[i]);
    extent = std::max({extent, boxes[i].max_x - boxes[i].min_x, boxes[i].max_y - boxes[i].min_y});
  }
  // Relative to the largest ring: an extent of 10000 gives 1e-5.
  const double eps = std::max(extent * 1e-9, 1e-9);
  // Nesting depth: how many larger rings contain each ring.
  std::vector<int> depth(n, 0);
  for (std::size_t i = 0; i < n && n > 1; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      // Only a strictly larger ring can be a container, so two rings of equal area never nest in
      // each other.
      if (i == j || !(areas[j] > areas[i])) continue;
      if (ring_within(*rings[i], boxes[i], *rings[j], boxes[j], eps)) ++depth[i];
    }
  }
  double outer_sum = 0.0, hole_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Three nested squares of area 100, 36 and 4 have depths 0, 1 and 2. Normal gives 100 - 36 + 4
    // = 68, Outermost 100 - 36 = 64, Ignore 100.
    const bool keep = style == HatchStyle::Normal || depth[i] == 0 ||
                      (style == HatchStyle::Outermost && depth[i] == 1);
    if (!keep) continue;  // an island the hatch style leaves unfilled
    const bool hole = depth[i] % 2 == 1;
    shape.points.insert(shape.points.end(), rings[i]->begin(), rings[i]->end());
    // The end is exclusive: rings of 4 and 3 points store 4 and 7.
    shape.ring_ends.push_back(static_cast<int>(shape.points.size()));
    shape.ring_holes.push_back(hole);
    shape.ring_areas.push_back(areas[i]);
    (hole ? hole_sum : outer_sum) += areas[i];
  }
  shape.area = std::abs(outer_sum - hole_sum);
  shape.centroid = mean_point(shape.points);
  return shape;
}

void apply_hatch_shape(DrawingEntity& e, const HatchShape& shape) {
  e.points = shape.points;
  e.area = shape.area;
  if (!shape.points.empty()) e.centroid = shape.centroid;
  const std::size_t rings = shape.ring_ends.size();
  std::optional<std::vector<bool>> holes;
  // A single ring gets no ring fields, because `points` already is that ring; entity_rings
  // likewise wants at least two ends.
  if (rings >= 2) {
    e.extra_mut().hatch_ring_ends = shape.ring_ends;
    e.extra_mut().hatch_ring_holes = shape.ring_holes;
    holes = shape.ring_holes;
  }
  if (rings >= 1) e.formula = FormulaBuilder::for_hatch(shape.ring_areas, shape.area, "mm2", holes);
}

}  // namespace korvane
