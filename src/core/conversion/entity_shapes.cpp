#include "core/conversion/entity_shapes.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/conversion/curve_functions.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

namespace korvane {

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
}  // namespace

double arc_end_angle(double sa, double ea) { return ea >= sa ? ea : ea + 360.0; }

namespace {

// A sweep of a full turn at most holds 181 steps of 2°; more can only come of
// angles too large for 2° to change them, whose steps all fall on one point.
constexpr std::size_t kMaxArcSteps = 181;

// An arc's recipe: {centre x, centre y, radius, start angle, end angle as
// stored, steps, 1 when the exact end follows the steps}. The steps lie at
// start + 2° × k while that angle stays within the sweep (a full turn at
// most); the exact end follows when the last step falls short of it by more
// than 0.01.
PointRecipe::Params arc_params(double cx, double cy, double r, double sa, double ea) {
  if (!std::isfinite(sa) || !std::isfinite(ea)) throw std::invalid_argument("arc angle is not a number");
  const double end = arc_end_angle(sa, ea);
  const double last = std::min(end, sa + 360.0) + 0.001;
  // The first k for which start + 2k passes `last`, found near its estimate
  // by the same sum a walk from 0 tests.
  const double estimate = std::floor((last - sa) / 2.0) + 1.0;
  std::size_t k = estimate > 0.0 ? static_cast<std::size_t>(std::min(estimate, double(kMaxArcSteps))) : 0;
  while (k > 0 && sa + 2.0 * static_cast<double>(k - 1) > last) --k;
  while (k < kMaxArcSteps && sa + 2.0 * static_cast<double>(k) <= last) ++k;
  bool exact_end = true;
  if (k > 0) {
    const PointF back = point_on_circle(cx, cy, r, sa + 2.0 * static_cast<double>(k - 1));
    const PointF exact = point_on_circle(cx, cy, r, end);
    exact_end = std::hypot(back.x - exact.x, back.y - exact.y) > 0.01;
  }
  return {cx, cy, r, sa, end, static_cast<double>(k), exact_end ? 1.0 : 0.0};
}

std::size_t arc_count(const PointRecipe::Params& p) { return static_cast<std::size_t>(p[5] + p[6]); }

PointF arc_point(const PointRecipe::Params& p, std::size_t i) {
  const double angle = static_cast<double>(i) < p[5] ? p[3] + 2.0 * static_cast<double>(i) : p[4];
  return point_on_circle(p[0], p[1], p[2], angle);
}

// A circle's 72 points at 0°, 5°, … 355°: {centre x, centre y, radius}.
std::size_t circle_count(const PointRecipe::Params&) { return 72; }

PointF circle_point(const PointRecipe::Params& p, std::size_t i) {
  const double a = 5.0 * static_cast<double>(i) * kDeg;
  return {p[0] + p[2] * std::cos(a), p[1] + p[2] * std::sin(a)};
}

// Points centre + radius × (cos, sin) stay finite while centre and radius
// are finite and their sums stay far below the largest double.
bool on_circle_surely_finite(const PointRecipe::Params& p) {
  constexpr double kFar = 1e300;
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
         std::abs(p[0]) + std::abs(p[2]) < kFar && std::abs(p[1]) + std::abs(p[2]) < kFar;
}

// Between two neighbouring multiples of 90° each coordinate of a point on
// the circle only rises or only falls, so an arc's smallest and largest x
// and y lie at its two ends or at the steps next to such an angle: the two
// steps around it and one more on either side, against rounding in finding
// them. Start angles far from zero are left to the walk: there the rounding
// of the steps' angles outgrows that margin.
std::size_t arc_extremes(const PointRecipe::Params& p, std::size_t* out) {
  const double sa = p[3];
  if (!(std::abs(sa) <= 1e6)) return 0;
  const std::size_t steps = static_cast<std::size_t>(p[5]);
  std::size_t m = 0;
  if (steps > 0) {
    out[m++] = 0;
    out[m++] = steps - 1;
  }
  if (p[6] != 0.0) out[m++] = steps;  // the exact end follows the steps
  // The steps span sa … sa + 2(steps - 1), at most a full turn: at most five
  // multiples of 90° lie within a step of it.
  const double hi = sa + 2.0 * static_cast<double>(steps);
  for (double c = std::ceil((sa - 2.0) / 90.0) * 90.0; c <= hi; c += 90.0) {
    const double j = std::floor((c - sa) / 2.0);
    for (double i = j - 1.0; i <= j + 2.0; i += 1.0) {
      if (i >= 0.0 && i < static_cast<double>(steps)) out[m++] = static_cast<std::size_t>(i);
    }
  }
  return m;
}

// A circle's points at 0°, 90°, 180° and 270° and their neighbours.
std::size_t circle_extremes(const PointRecipe::Params&, std::size_t* out) {
  constexpr std::size_t kPicked[] = {71, 0, 1, 17, 18, 19, 35, 36, 37, 53, 54, 55};
  std::copy(std::begin(kPicked), std::end(kPicked), out);
  return std::size(kPicked);
}

constexpr PointRecipe kArcRecipe{&arc_count, &arc_point, &on_circle_surely_finite, &arc_extremes};
constexpr PointRecipe kCircleRecipe{&circle_count, &circle_point, &on_circle_surely_finite, &circle_extremes};

PointList made_list(const PointRecipe& recipe, const PointRecipe::Params& params) {
  const std::size_t n = recipe.count(params);
  PointList pts;
  pts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pts.push_back(recipe.at(params, i));
  return pts;
}

}  // namespace

PointList arc_points(double cx, double cy, double r, double sa, double ea) {
  return made_list(kArcRecipe, arc_params(cx, cy, r, sa, ea));
}

EntityPoints arc_point_list(double cx, double cy, double r, double sa, double ea) {
  return EntityPoints::from_recipe(kArcRecipe, arc_params(cx, cy, r, sa, ea));
}

PointList circle_points(double cx, double cy, double r) {
  return made_list(kCircleRecipe, {cx, cy, r, 0.0, 0.0, 0.0, 0.0});
}

EntityPoints circle_point_list(double cx, double cy, double r) {
  return EntityPoints::from_recipe(kCircleRecipe, {cx, cy, r, 0.0, 0.0, 0.0, 0.0});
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

namespace {

bool any_bulge_of(const PointList& vertices, const std::vector<double>& bulges) {
  for (std::size_t i = 0; i < vertices.size() && i < bulges.size(); ++i) {
    if (std::abs(bulges[i]) > 1e-10) return true;
  }
  return false;
}

// polyline_formula once the bulges are reduced to whether any is set: the
// record reads nothing else of them.
FormulaRecord polyline_record(std::span<const PointF> vertices, bool any_bulge, double area, double bulge_area,
                              double rect_abs_tol) {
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

using FormulaRecipe = LazyBoxed<FormulaRecord>::Recipe;

struct PolylineBasis final : FormulaRecipe {
  PolylineBasis(EntityPoints v, bool bulged, double a, double ba, double tol)
      : any_bulge(bulged), vertices(std::move(v)), area(a), bulge_area(ba), rect_abs_tol(tol) {}
  FormulaRecord make() const override {
    return polyline_record(vertices.list(), any_bulge, area, bulge_area, rect_abs_tol);
  }
  bool any_bulge;
  EntityPoints vertices;
  double area, bulge_area, rect_abs_tol;
};

struct CircleBasis final : FormulaRecipe {
  CircleBasis(double x, double y, double radius, double a) : cx(x), cy(y), r(radius), area(a) {}
  FormulaRecord make() const override { return FormulaBuilder::for_circle(cx, cy, r, area); }
  double cx, cy, r, area;
};

struct PolygonBasis final : FormulaRecipe {
  PolygonBasis(EntityPoints p, double a) : pts(std::move(p)), area(a) {}
  FormulaRecord make() const override { return FormulaBuilder::for_polygon(pts.list(), area); }
  EntityPoints pts;
  double area;
};

}  // namespace

FormulaRecord polyline_formula(const PointList& vertices, const std::vector<double>& bulges,
                               double area, double bulge_area, double rect_abs_tol) {
  return polyline_record(vertices, any_bulge_of(vertices, bulges), area, bulge_area, rect_abs_tol);
}

LazyBoxed<FormulaRecord> lazy_polyline_formula(const EntityPoints& figure_points, const PointList& vertices,
                                               const std::vector<double>& bulges, double area,
                                               double bulge_area, double rect_abs_tol) {
  // Bit for bit: 0 and -0 compare equal yet print apart.
  const bool same = !figure_points.unmade() && figure_points.size() == vertices.size() &&
                    (vertices.empty() ||
                     std::memcmp(figure_points.data(), vertices.data(), vertices.size() * sizeof(PointF)) == 0);
  EntityPoints kept = same ? figure_points : EntityPoints(vertices);
  return LazyBoxed<FormulaRecord>::from_recipe<PolylineBasis>(std::move(kept), any_bulge_of(vertices, bulges),
                                                              area, bulge_area, rect_abs_tol);
}

LazyBoxed<FormulaRecord> lazy_circle_formula(double cx, double cy, double r, double area) {
  return LazyBoxed<FormulaRecord>::from_recipe<CircleBasis>(cx, cy, r, area);
}

LazyBoxed<FormulaRecord> lazy_polygon_formula(const EntityPoints& pts, double area) {
  return LazyBoxed<FormulaRecord>::from_recipe<PolygonBasis>(pts, area);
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
