/*
 * Turns shape measurements into five-value vectors and compares them with stored clusters by a
 * distance scaled to each cluster's spread. nearest_of finds the closest cluster, and the
 * similarity score is derived from its distance. clusters_from_kmeans makes rows out of a finished
 * k-means run, and moved_towards later shifts such a row by one member. The order log area,
 * aspect, vertex count, log width, log height is shared by all of them, so a change of order must
 * reach every index used here.
 */
#include "core/learning/shape_cluster_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// Floor for every stored spread. Without it a cluster of identical members would have spread 0 and
// the distance would divide by zero.
constexpr double kMinSpread = 0.05;

ShapeVector centre_of(const ShapeCluster& c) {
  return {c.centroid_log_area, c.centroid_aspect, c.centroid_n_vertices, c.centroid_log_width,
          c.centroid_log_height};
}

}  // namespace

double _safe_log10(double x, double eps) { return std::log10(std::max(x + eps, eps)); }

std::optional<ShapeVector> _features_from_shape(double area_mm2, double aspect_ratio, double n_vertices,
                                                double width_mm, double height_mm) {
  // The negated comparisons also turn away NaN, which a plain <= 0 test would let through.
  if (!(area_mm2 > 0.0) || !(aspect_ratio > 0.0)) return std::nullopt;
  return ShapeVector{_safe_log10(area_mm2), aspect_ratio, n_vertices, _safe_log10(std::max(width_mm, 0.0)),
                     _safe_log10(std::max(height_mm, 0.0))};
}

int _choose_k(int n) {
  if (n < 50) return std::min(2, n);
  if (n < 200) return 3;
  // Integer division makes the steps: 200 to 249 vectors give 4 clusters, 250 and more give 5.
  return std::min(5, n / 50);
}

double _mahalanobis_distance(std::span<const double> f, const ShapeCluster& c) {
  const ShapeVector centre = centre_of(c);
  // No spread is stored for the vertex count, so its slot is fixed at 1.0 and one vertex of
  // difference counts as one unit.
  const ShapeVector spread = {c.std_log_area, c.std_aspect, 1.0, c.std_log_width, c.std_log_height};
  double sum = 0.0;
  for (std::size_t i = 0; i < centre.size(); ++i) {
    const double z = (f[i] - centre[i]) / std::max(spread[i], kMinSpread);
    sum += z * z;
  }
  return std::sqrt(sum);
}

std::pair<std::optional<std::size_t>, double> nearest_of(std::span<const double> features,
                                                         const std::vector<ShapeCluster>& clusters) {
  std::optional<std::size_t> best;
  double best_d = std::numeric_limits<double>::infinity();
  // The distance function reads five values without checking the length, so short vectors have to
  // stop here.
  if (features.size() < 5) return {best, best_d};
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    const double d = _mahalanobis_distance(features, clusters[i]);
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return {best, best_d};
}

double similarity_score_with_clusters(std::span<const double> features, const std::vector<ShapeCluster>& clusters) {
  const double d = nearest_of(features, clusters).second;
  // A distance of 0 gives 1.0, 1.5 gives about 0.47 and 3.0 about 0.22.
  return std::isinf(d) ? 0.0 : std::exp(-d / 2.0);
}

std::string_view similarity_tier(double distance) {
  if (std::isinf(distance)) return "none";
  if (distance <= DISTANCE_THRESHOLD_STRICT) return "high";
  if (distance <= DISTANCE_THRESHOLD_LOOSE) return "mid";
  return "low";
}

std::vector<ShapeCluster> clusters_from_kmeans(std::string_view purpose, const std::vector<ShapeVector>& points,
                                               const KMeansResult& fit) {
  std::vector<ShapeCluster> out;
  for (std::size_t c = 0; c < fit.centres.size(); ++c) {
    std::vector<const ShapeVector*> members;
    for (std::size_t i = 0; i < points.size(); ++i) {
      // Labels run parallel to the points, so the fit must hold at least one label per point.
      if (fit.labels[i] == static_cast<int>(c)) members.push_back(&points[i]);
    }
    if (members.empty()) continue;
    ShapeCluster row;
    row.purpose = std::string(purpose);
    row.cluster_idx = static_cast<int>(c);
    const ShapeVector& centre = fit.centres[c];
    row.centroid_log_area = centre[0];
    row.centroid_aspect = centre[1];
    row.centroid_n_vertices = centre[2];
    row.centroid_log_width = centre[3];
    row.centroid_log_height = centre[4];
    row.member_count = static_cast<long long>(members.size());
    // A single member has no spread to measure, so its row keeps the defaults of ShapeCluster.
    if (members.size() > 1) {
      // Population spread of each stored feature about the members' own mean.
      auto spread = [&](std::size_t j) {
        double mean = 0.0;
        for (const ShapeVector* m : members) mean += (*m)[j];
        mean /= static_cast<double>(members.size());
        double var = 0.0;
        for (const ShapeVector* m : members) var += ((*m)[j] - mean) * ((*m)[j] - mean);
        return std::max(std::sqrt(var / static_cast<double>(members.size())), kMinSpread);
      };
      row.std_log_area = spread(0);
      row.std_aspect = spread(1);
      row.std_log_width = spread(3);
      row.std_log_height = spread(4);
    }
    out.push_back(std::move(row));
  }
  return out;
}

ShapeCluster moved_towards(ShapeCluster c, const ShapeVector& f) {
  // This keeps the centre a running mean, so the rate must be taken before the count goes up. With
  // 4 members the rate is 0.2, and an aspect of 1.5 meeting a new 2.0 becomes 1.6.
  const double rate = 1.0 / (static_cast<double>(c.member_count) + 1.0);
  c.centroid_log_area += rate * (f[0] - c.centroid_log_area);
  c.centroid_aspect += rate * (f[1] - c.centroid_aspect);
  c.centroid_n_vertices += rate * (f[2] - c.centroid_n_vertices);
  c.centroid_log_width += rate * (f[3] - c.centroid_log_width);
  c.centroid_log_height += rate * (f[4] - c.centroid_log_height);
  c.member_count += 1;
  return c;
}

}  // namespace korvane
