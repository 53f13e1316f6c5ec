/*
 * Measures how rectangular a point list is and how near its size lies to a list of standard sizes.
 * Two local helpers supply corner deviations and opposite-side differences; the yes/no tests
 * compare these with tolerances, while rect_quality_score blends them into one number. classify
 * combines the tests with the bounding box and the size lookup. No state is kept between calls,
 * and guards are written as !(x > 0) so that NaN is refused along with zero and negative values.
 */
#include "core/geometry/building_shape_analyzer.h"

#include "core/figures/area_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

// A shorter side has no dependable direction, and dividing by its length would make the cosine
// meaningless.
constexpr double kDegenerateLength = 1e-9;

// Deviation from 90 degrees of the four corners, or nothing when a side is
// shorter than kDegenerateLength. Needs at least four points.
std::optional<std::array<double, 4>> corner_deviations(const PointList& pts) {
  std::array<double, 4> dev{};
  for (int i = 0; i < 4; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % 4];
    const PointF& c = pts[(i + 2) % 4];
    const double ux = a.x - b.x, uy = a.y - b.y;
    const double vx = c.x - b.x, vy = c.y - b.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (!(lu >= kDegenerateLength) || !(lv >= kDegenerateLength)) return std::nullopt;
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp. A corner
    // of 80 or of 100 degrees yields a deviation of 10. Entry i describes the corner at point i+1,
    // not at point i.
    const double cosine = std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0);
    dev[i] = std::abs(std::acos(cosine) * 180.0 / std::numbers::pi - 90.0);
  }
  return dev;
}

// Relative differences of the two pairs of opposite sides, or nothing when
// the longer side of a pair is not above 0. Needs at least four points.
std::optional<std::pair<double, double>> side_differences(const PointList& pts) {
  std::array<double, 4> s{};
  for (int i = 0; i < 4; ++i) {
    const PointF& p = pts[i];
    const PointF& q = pts[(i + 1) % 4];
    s[i] = std::hypot(q.x - p.x, q.y - p.y);
  }
  // Sides 0 and 2 face each other, as do 1 and 3. Lengths 100 and 96 differ by 0.04; 100 and 0
  // differ by 1, since only the longer one must be above 0.
  const double max_a = std::max(s[0], s[2]);
  const double max_b = std::max(s[1], s[3]);
  if (!(max_a > 0) || !(max_b > 0)) return std::nullopt;
  return std::pair{std::abs(s[0] - s[2]) / max_a, std::abs(s[1] - s[3]) / max_b};
}

// The caller must have checked for at least four points.
PointList first_four(const PointList& pts) { return PointList(pts.begin(), pts.begin() + 4); }

}  // namespace

bool BuildingShapeAnalyzer::is_orthogonal(const PointList& pts, double tol_deg) {
  if (pts.size() < 4) return false;
  const auto dev = corner_deviations(pts);
  if (!dev) return false;
  return std::all_of(dev->begin(), dev->end(), [&](double d) { return d <= tol_deg; });
}

bool BuildingShapeAnalyzer::opposite_sides_equal(const PointList& pts, double tol_ratio) {
  if (pts.size() < 4) return false;
  const auto diff = side_differences(pts);
  return diff && diff->first <= tol_ratio && diff->second <= tol_ratio;
}

double BuildingShapeAnalyzer::rectangularity_score(const PointList& pts,
                                                   std::optional<double> area) {
  if (!area || !(*area > 0) || pts.empty()) return 0.0;
  const BBox b = bbox_of(pts);
  const double box = (b.max_x - b.min_x) * (b.max_y - b.min_y);
  if (!(box > 0)) return 0.0;
  // The box is axis-parallel, so a turned shape scores lower: a square of side 10 turned by 45
  // degrees has area 100 in a box of 200, giving 0.5.
  return std::min(1.0, *area / box);
}

double BuildingShapeAnalyzer::rect_quality_score(const PointList& pts,
                                                 std::optional<double> area) {
  if (pts.size() < 4) return 0.0;
  const auto diff = side_differences(pts);
  if (!diff) return 0.0;
  const auto dev = corner_deviations(pts);
  if (!dev) return 0.0;
  // The side score reaches 0 at a difference of 20 %, the corner score at 45 degrees. A difference
  // of 0.1, a deviation of 9 degrees and a full area part give 0.4 × 0.5 + 0.4 × 0.8 + 0.2 = 0.72.
  const double side_score = std::max(0.0, 1.0 - 5.0 * std::max(diff->first, diff->second));
  const double corner_score = std::max(0.0, 1.0 - *std::max_element(dev->begin(), dev->end()) / 45.0);
  // An area of exactly 0 counts as not given and earns the neutral 0.5, while a negative one earns
  // 0.
  const double area_part =
      (area && *area != 0.0) ? rectangularity_score(first_four(pts), area) : 0.5;
  const double score = 0.4 * side_score + 0.4 * corner_score + 0.2 * area_part;
  // Non-finite coordinates would otherwise leak NaN into the scorers.
  return std::isfinite(score) ? score : 0.0;
}

bool BuildingShapeAnalyzer::is_rectangle(const PointList& pts, std::optional<double> area,
                                         double side_tol, double corner_tol, double min_rect) {
  if (!opposite_sides_equal(pts, side_tol)) return false;
  if (!is_orthogonal(pts, corner_tol)) return false;
  // Unlike the side and corner tests, this one boxes all points of the list.
  if (area && rectangularity_score(pts, area) < min_rect) return false;
  return true;
}

std::pair<PointList, double> BuildingShapeAnalyzer::normalize_to_rectangle(const PointList& pts) {
  if (pts.size() < 4) return {pts, 0.0};
  const BBox b = bbox_of(std::span(pts).first(4));
  PointList rect{{b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.max_x, b.max_y},
                 {b.min_x, b.max_y}, {b.min_x, b.min_y}};
  return {std::move(rect), (b.max_x - b.min_x) * (b.max_y - b.min_y)};
}

std::pair<std::optional<std::string>, double> BuildingShapeAnalyzer::best_spec_match(
    double width, double height, const std::vector<StandardSize>& sizes) {
  if (!(width > 0) || !(height > 0) || sizes.empty()) return {std::nullopt, 0.0};
  const double lo = std::max(width, height);
  const double sh = std::min(width, height);
  std::optional<std::string> best_name;
  double best = 0.0;
  bool found = false;
  for (const auto& s : sizes) {
    if (!(s.width_mm > 0) || !(s.height_mm > 0)) continue;
    const double slo = std::max(s.width_mm, s.height_mm);
    const double ssh = std::min(s.width_mm, s.height_mm);
    const double d_long = std::abs(lo - slo) / std::max(lo, slo);
    const double d_short = std::abs(sh - ssh) / std::max(sh, ssh);
    // For 1000 × 2000 against 900 × 2000 the long sides agree and the short ones differ by 0.1, so
    // the similarity is exp(-0.4), about 0.67.
    const double sim = std::exp(-4.0 * (d_long + d_short));
    if (!found || sim > best) {
      found = true;
      best = sim;
      best_name = s.name;
    }
  }
  if (!found) return {std::nullopt, 0.0};
  return {best_name, best};
}

bool BuildingShapeAnalyzer::is_similar_shape(double area_a, double aspect_a, double area_b,
                                             double aspect_b, double area_tol, double aspect_tol) {
  if (!(area_a > 0) || !(aspect_a > 0) || !(area_b > 0) || !(aspect_b > 0)) return false;
  const double area_diff = std::abs(area_a - area_b) / std::max(area_a, area_b);
  const double straight = std::abs(aspect_a - aspect_b) / std::max(aspect_a, aspect_b);
  // Aspects 2 and 0.5 differ by 0.75 directly, but the reciprocal of 0.5 is 2, so the turned
  // difference is 0 and they match.
  const double inv_b = 1.0 / aspect_b;
  const double turned = std::abs(aspect_a - inv_b) / std::max(aspect_a, inv_b);
  return area_diff <= area_tol && std::min(straight, turned) <= aspect_tol;
}

ShapeClassification BuildingShapeAnalyzer::classify(const PointList& pts, double area,
                                                    const std::vector<StandardSize>& sizes) {
  ShapeClassification out;
  if (pts.size() < 3) return out;
  const PointList work(pts.begin(), pts.begin() + std::min<std::size_t>(pts.size(), 4));
  const BBox b = bbox_of(work);
  const double w = b.max_x - b.min_x;
  const double h = b.max_y - b.min_y;
  if (!(w > 0) || !(h > 0)) return out;
  out.width_mm = w;
  out.height_mm = h;
  out.aspect_ratio = std::max(w, h) / std::max(std::min(w, h), 1e-9);
  out.rect_score = rectangularity_score(work, area);
  // Three points skip this block: the kind stays "noise", though size, score and a standard-size
  // match are still filled in.
  if (work.size() >= 4) {
    const bool sides = opposite_sides_equal(work);
    if (sides && is_orthogonal(work) && out.rect_score >= MIN_RECT_SCORE) {
      out.is_rectangle = true;
      out.kind = "rectangle";
    } else if (sides) {
      out.kind = "parallelogram";
    } else {
      out.kind = "irregular";
    }
  }
  if (!sizes.empty()) {
    auto [name, sim] = best_spec_match(w, h, sizes);
    // A similarity of 0.5 allows the two relative differences to add up to about 0.17 (ln 2 / 4);
    // weaker matches leave both fields at their defaults.
    if (sim >= 0.5) {
      out.spec_match = std::move(name);
      out.spec_similarity = sim;
    }
  }
  return out;
}

}  // namespace korvane
