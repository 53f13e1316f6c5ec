#include "core/conversion/entity_shapes.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/conversion/curve_functions.h"
#include "core/format/number_format.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace korvane {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
}  // namespace

double arc_end_angle(double sa, double ea) { return ea >= sa ? ea : ea + 360.0; }

PointList arc_points(double cx, double cy, double r, double sa, double ea) {
  if (!std::isfinite(sa) || !std::isfinite(ea)) throw std::invalid_argument("arc angle is not a number");
  const double end = arc_end_angle(sa, ea);
  // A sweep of more than a full turn draws the circle once.
  const double last = std::min(end, sa + 360.0) + 0.001;
  PointList pts;
  // One point per 2 degrees and perhaps the exact end: room for exactly
  // those, as a figure keeps its list for the life of the drawing.
  const double steps = std::floor((last - sa) / 2.0);
  if (steps >= 0.0 && steps < 1e6) pts.reserve(static_cast<std::size_t>(steps) + 2);
  for (int k = 0;; ++k) {
    const double a = sa + 2.0 * k;
    if (a > last) break;
    pts.push_back(point_on_circle(cx, cy, r, a));
  }
  const PointF exact = point_on_circle(cx, cy, r, end);
  if (pts.empty() || std::hypot(pts.back().x - exact.x, pts.back().y - exact.y) > 0.01) {
    pts.push_back(exact);
  }
  return pts;
}

PointList circle_points(double cx, double cy, double r) {
  PointList pts;
  pts.reserve(72);
  for (int k = 0; k < 72; ++k) {
    const double a = 5.0 * k * kDeg;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

PolylineShape polyline_shape(const PointList& vertices, const std::vector<double>& bulges,
                             bool closed) {
  PolylineShape shape;
  const std::size_t n = vertices.size();
  const auto bulge_of = [&](std::size_t i) { return i < bulges.size() ? bulges[i] : 0.0; };
  shape.display_points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    shape.display_points.push_back(vertices[i]);
    const double b = bulge_of(i);
    const bool has_next = i + 1 < n || (closed && n > 1);
    if (std::abs(b) > 1e-10 && has_next) {
      const PointList arc = _bulge_arc_points(vertices[i], vertices[(i + 1) % n], b);
      shape.display_points.insert(shape.display_points.end(), arc.begin(), arc.end());
    }
  }
  shape.centroid = mean_point(vertices);
  // Two vertices close a figure only through their bulges (a circle drawn
  // as two half arcs, the donut form).
  const bool two_arcs = n == 2 && std::abs(bulge_of(0)) > 1e-10 && std::abs(bulge_of(1)) > 1e-10;
  if (closed && (n >= 3 || two_arcs)) {
    double bulge_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double b = bulge_of(i);
      if (std::abs(b) > 1e-10) bulge_sum += _bulge_arc_area(vertices[i], vertices[(i + 1) % n], b);
    }
    shape.bulge_area = bulge_sum;
    shape.area = std::abs(_precision_shoelace(vertices) + bulge_sum);
    shape.closed_figure = true;
  }
  return shape;
}

FormulaRecord polyline_formula(const PointList& vertices, const std::vector<double>& bulges,
                               double area, double bulge_area, double rect_abs_tol) {
  bool any_bulge = false;
  for (std::size_t i = 0; i < vertices.size() && i < bulges.size(); ++i) {
    if (std::abs(bulges[i]) > 1e-10) any_bulge = true;
  }
  std::optional<FormulaRecord> rec;
  if (vertices.size() == 4 && !any_bulge) rec = FormulaBuilder::for_rectangle(vertices, area, "mm2", rect_abs_tol);
  // W × H is not the area of an outline with arcs.
  if (!rec) rec = FormulaBuilder::for_polygon(vertices, area, "mm2", false, !any_bulge, rect_abs_tol);
  if (std::abs(bulge_area) > 0.01) {
    FixedStyle signed_style;
    signed_style.sign = true;
    rec->notes += " ※円弧セグメント補正: " + format_fixed(bulge_area / 1e6, 6, signed_style) + " m²";
  }
  return *rec;
}

EllipseShape ellipse_shape(PointF c, PointF major, double ratio, double s, double t,
                           std::optional<PointF> minor_axis) {
  if (!std::isfinite(s) || !std::isfinite(t) || !std::isfinite(ratio)) {
    throw std::invalid_argument("ellipse parameter is not a number");
  }
  EllipseShape shape;
  const double a = std::hypot(major.x, major.y);
  const double b = a * ratio;
  const double rho = std::atan2(major.y, major.x);
  double sweep = t - s;
  if (std::abs(sweep) < 1e-6) sweep = 2.0 * kPi;
  else if (sweep < 0) sweep += 2.0 * kPi;
  const double cr = std::cos(rho), sr = std::sin(rho);
  shape.points.reserve(73);
  for (int i = 0; i <= 72; ++i) {
    const double u = s + sweep * i / 72.0;
    if (minor_axis) {
      shape.points.push_back({c.x + major.x * std::cos(u) + minor_axis->x * std::sin(u),
                              c.y + major.y * std::cos(u) + minor_axis->y * std::sin(u)});
    } else {
      const double x = a * std::cos(u), y = b * std::sin(u);
      shape.points.push_back({c.x + x * cr - y * sr, c.y + x * sr + y * cr});
    }
  }
  const bool full = std::abs(std::abs(sweep) - 2.0 * kPi) < 0.01;
  shape.area = full ? kPi * a * b : std::abs(_precision_shoelace(shape.points));
  const PointF& first = shape.points.front();
  const PointF& last = shape.points.back();
  shape.is_closed = full || std::hypot(first.x - last.x, first.y - last.y) < 1.0;
  return shape;
}

PointList solid_outline(const PointList& corners, bool solid_order) {
  PointList order = corners;
  if (solid_order && corners.size() == 4) order = {corners[0], corners[1], corners[3], corners[2]};
  PointList out;
  for (const PointF& p : order) {
    if (!out.empty() && std::hypot(p.x - out.back().x, p.y - out.back().y) <= 0.01) continue;
    out.push_back(p);
  }
  return out;
}

FormulaRecord spline_formula(double area, std::size_t flattened_points, std::size_t control_points,
                             int degree) {
  FormulaRecord f;
  f.formula_name = "Bスプライン面積（Gauss求積法）";
  f.formula_expr = "∫ x dy （Green's theorem + Gauss-Legendre 16点）";
  f.unit = "mm2";
  f.result = area;
  f.params = {{"頂点数（近似）", std::to_string(flattened_points)},
              {"制御点数", std::to_string(control_points)},
              {"次数", std::to_string(degree)}};
  f.steps = {"Gauss-Legendre 16点数値積分",
             "面積 = " + format_fixed(area, 4) + " mm² = " + format_fixed(area / 1e6, 6) + " m²"};
  f.notes = "Bスプライン曲線上でGreen's theoremによる直接積分。flattening近似より高精度。";
  return f;
}

}  // namespace korvane
