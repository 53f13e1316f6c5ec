/*
 * Pure arithmetic on values the caller has already read, with no state between calls. Scoring goes
 * through shape_score_of, which averages shape_similarity over the templates by weight. Three
 * builders make templates from feedback rows, project samples and canvas shapes; the first two
 * refuse sides outside the stored range themselves, the third leaves that check to its caller.
 * Functions that take area lists rely on ascending order and do not sort.
 */
#include "core/learning/learned_statistics.h"

#include "core/figures/area_math.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Relative difference, 0 to 1 for positive values: 100 and 80 give 0.2. The larger value must be
// above 0.
double rel(double x, double y) { return std::fabs(x - y) / std::max(x, y); }

// The negated comparison also puts NaN out of range.
bool side_out_of_range(double side) { return !(side > kTemplateMinSideMm) || side > kTemplateMaxSideMm; }

}  // namespace

double position_score(std::span<const PositionMatch> matches, double radius) {
  if (matches.empty()) return 0.0;
  double weight_sum = 0.0;
  double signed_sum = 0.0;
  for (const PositionMatch& m : matches) {
    // The weight is 1 at the asked point and exp(−2), about 0.135, at the radius. An accept at the
    // point and a reject at the radius give 0.865 / 1.135, about 0.76.
    const double w = std::exp(-m.distance / (0.5 * radius));
    weight_sum += w;
    if (m.label == "accept") {
      signed_sum += w;
    } else if (m.label == "reject") {
      signed_sum -= w;
    }
  }
  // The sum can underflow to 0 when every match is very far away for its radius.
  return weight_sum > 0.0 ? signed_sum / weight_sum : 0.0;
}

AreaStats area_stats_of(std::span<const double> a) {
  AreaStats s;
  if (a.empty()) return s;
  const std::size_t n = a.size();
  s.count = static_cast<long long>(n);
  s.min = a.front();
  s.max = a.back();
  // For 10, 20, 30, 40 the median is 30, and p95 takes index floor(3.8) = 3, which is 40.
  s.median = a[n / 2];
  s.p95 = a[std::min(n - 1, static_cast<std::size_t>(std::floor(0.95 * static_cast<double>(n))))];
  return s;
}

std::vector<double> thin_ascending(std::vector<double> ascending, std::size_t max_count) {
  const std::size_t n = ascending.size();
  if (n <= max_count) return ascending;
  std::vector<double> out;
  out.reserve(max_count);
  // Five values cut to two give a step of 2.5 and the indexes 0 and 2, so the largest value may
  // drop out.
  const double step = static_cast<double>(n) / static_cast<double>(max_count);
  for (std::size_t i = 0; i < max_count; ++i) {
    const auto idx = static_cast<std::size_t>(std::floor(static_cast<double>(i) * step));
    out.push_back(ascending[std::min(idx, n - 1)]);
  }
  return out;
}

bool template_refused(double area_mm2, double width_mm, double height_mm, double fill_ratio) {
  if (!(area_mm2 > 0.0)) return true;
  if (side_out_of_range(width_mm) || side_out_of_range(height_mm)) return true;
  // Written as a negation so that a NaN fill is refused too, like the area above.
  return !(fill_ratio >= kTemplateMinFill);
}

bool cluster_rebuild_due(long long n) {
  if (n <= 0) return false;
  // 195 and 200 are due, 205 is not, and 250 is the next after 200.
  const long long interval = n < 200 ? 5 : 50;
  return n % interval == 0;
}

double shape_similarity(const ShapeTemplate& c, const ShapeTemplate& t) {
  double dim = 0.5;
  if (c.width_mm > 0 && c.height_mm > 0 && t.width_mm > 0 && t.height_mm > 0) {
    const double straight = rel(c.width_mm, t.width_mm) + rel(c.height_mm, t.height_mm);
    const double turned = rel(c.width_mm, t.height_mm) + rel(c.height_mm, t.width_mm);
    // The better of the two orientations counts, so 100 × 50 matches 50 × 100 fully. Sides of 90 ×
    // 45 against 100 × 50 sum to 0.2 and give exp(−1.6), about 0.2.
    dim = std::exp(-8.0 * std::min(straight, turned));
  }
  // At least one of the two areas must be above 0, or this divides 0 by 0.
  const double area = std::exp(-12.0 * std::fabs(c.area_mm2 - t.area_mm2) / std::max(c.area_mm2, t.area_mm2));
  // A template's aspect may have been written below 1 by an older writer:
  // the inverse compares it the way every current writer stores it.
  const double inverse_gap = t.aspect_ratio > 0 ? std::fabs(c.aspect_ratio - 1.0 / t.aspect_ratio) : 1.0;
  const double aspect = std::exp(-4.0 * std::min(std::fabs(c.aspect_ratio - t.aspect_ratio), inverse_gap));
  const double vertex = c.n_vertices == t.n_vertices ? 1.0 : 0.5;
  return 0.4 * dim + 0.3 * area + 0.2 * aspect + 0.1 * vertex;
}

double shape_score_of(const ShapeTemplate& candidate, std::span<const ShapeTemplate> templates) {
  double weighted = 0.0;
  double weights = 0.0;
  for (const ShapeTemplate& t : templates) {
    weighted += t.weight * shape_similarity(candidate, t);
    weights += t.weight;
  }
  if (weights == 0.0) return 0.0;
  // The cap takes off rounding that would lift a perfect match above 1.
  return std::min(1.0, weighted / weights);
}

std::optional<ShapeTemplate> template_from_feedback(double area_mm2, double aspect_ratio, int n_vertices,
                                                    double fill_ratio) {
  if (!(area_mm2 > 0.0)) return std::nullopt;
  double aspect = aspect_ratio > 0.0 ? aspect_ratio : 1.0;
  // A ratio below 1 is inverted, 0.5 to 2, which makes width the longer side.
  if (aspect < 1.0) aspect = 1.0 / std::max(aspect, 0.000001);
  const double fill = std::max(fill_ratio, 0.1);
  // The bounding box follows from area and fill, then its sides from the aspect: area 4000, fill
  // 0.8 and aspect 2 give a box of 5000, height 50 and width 100.
  const double box_area = area_mm2 / fill;
  const double height = std::sqrt(box_area / aspect);
  const double width = height * aspect;
  // Catches NaN or infinite input that passed the earlier steps.
  if (!std::isfinite(height) || !std::isfinite(width)) return std::nullopt;
  if (side_out_of_range(width) || side_out_of_range(height)) return std::nullopt;
  ShapeTemplate t;
  t.area_mm2 = area_mm2;
  t.aspect_ratio = aspect;
  t.n_vertices = n_vertices > 0 ? n_vertices : 4;
  t.width_mm = width;
  t.height_mm = height;
  t.fill_ratio = fill;
  return t;
}

std::optional<SampleShape> template_from_sample(const LearningSample& sample) {
  const double area = sample.area_mm2;
  if (!(area > 0.0)) return std::nullopt;
  const double s = sample.scale > 0.0 && std::isfinite(sample.scale) ? sample.scale : 1.0;
  const PointList& v = sample.vertices;

  int n = sample.n_vertices.value_or(0);
  // A missing count and a stored 0 are treated alike: the vertex list decides, then 4.
  if (n == 0) n = static_cast<int>(v.size());
  if (n == 0) n = 4;

  // Extents and position in the project's drawing units.
  double w = std::sqrt(area);
  double h = w;
  PointF position{};
  // With fewer than 3 vertices the shape stays a square of the sample's area at (0, 0).
  if (v.size() >= 3) {
    const BBox box = bbox_of(v);
    w = box.max_x - box.min_x;
    h = box.max_y - box.min_y;
    position = mean_point(v);
  }
  const double width_mm = w * s;
  const double height_mm = h * s;
  if (side_out_of_range(width_mm) || side_out_of_range(height_mm)) return std::nullopt;

  // Aspect and fill are taken in drawing units, like every canvas writer does.
  const double aspect = std::max(w, h) / std::max(std::min(w, h), 1.0);
  const double box = w * h;
  // The clamp covers an area field that disagrees with the vertices: 120 in a box of 100 gives
  // 1.0.
  const double fill = std::clamp(box != 0.0 ? area / box : 1.0, 0.1, 1.0);

  SampleShape out;
  // Area takes the scale twice, lengths once: 4 units² at scale 50 become 10000 mm².
  out.shape.area_mm2 = area * s * s;
  out.shape.aspect_ratio = aspect;
  out.shape.n_vertices = n;
  out.shape.width_mm = width_mm;
  out.shape.height_mm = height_mm;
  out.shape.fill_ratio = fill;
  out.position = position;
  return out;
}

// Fill is not clamped to 1 and no side is refused here. A shape of 4 × 0.5 units gets aspect 4,
// not 8, because the shorter side is floored.
ShapeTemplate template_of_shape(std::span<const PointF> points, double area, double scale, std::string purpose,
                                double weight, std::string source) {
  ShapeTemplate t;
  const BBox box = bbox_of(points);
  const double w = box.max_x - box.min_x, h = box.max_y - box.min_y;
  t.area_mm2 = area * scale * scale;
  t.aspect_ratio = std::max(w, h) / std::max(std::min(w, h), 1.0);
  t.n_vertices = static_cast<int>(points.size());
  t.width_mm = w * scale;
  t.height_mm = h * scale;
  t.fill_ratio = area > 0.0 ? area / std::max(w * h, 1.0) : 1.0;
  t.purpose = std::move(purpose);
  t.weight = weight;
  t.source = std::move(source);
  return t;
}

}  // namespace korvane
