// The arithmetic of shape clusters: the feature vector of a shape, the
// number of clusters, distances with per-cluster spreads, similarities and
// the rows a k-means run turns into. The stored rows live in the learning
// database; see ShapeClusterManager.
#pragma once

#include "core/learning/kmeans.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

inline constexpr int MIN_TEMPLATES_FOR_CLUSTERING = 10;
inline constexpr int DEFAULT_MAX_ITER = 50;
inline constexpr int DEFAULT_RANDOM_STATE = 42;
inline constexpr int DEFAULT_N_INIT = 10;
inline constexpr double DISTANCE_THRESHOLD_STRICT = 1.5;
inline constexpr double DISTANCE_THRESHOLD_LOOSE = 3.0;

// One stored cluster of a purpose's shape templates, in real-size feature space.
struct ShapeCluster {
  std::string purpose = "unspecified";
  int cluster_idx = 0;
  double centroid_log_area = 0.0;
  double centroid_aspect = 1.0;
  double centroid_n_vertices = 4.0;
  double centroid_log_width = 0.0;
  double centroid_log_height = 0.0;
  double std_log_area = 0.5;
  double std_aspect = 0.3;
  double std_log_width = 0.5;
  double std_log_height = 0.5;
  long long member_count = 0;
  std::string last_updated;
};

// log10(max(x + eps, eps)): 0 for negative inputs with the default eps.
double _safe_log10(double x, double eps = 1.0);

// (log10(area + 1), aspect, vertices, log10(width + 1), log10(height + 1));
// nullopt when the area or the aspect is not above 0.
std::optional<ShapeVector> _features_from_shape(double area_mm2, double aspect_ratio, double n_vertices,
                                                double width_mm, double height_mm);

// Number of clusters for n vectors: min(2, n) below 50, 3 below 200, else min(5, n / 50).
int _choose_k(int n);

// Distance of a five-value vector from a cluster centre, each difference in
// units of the cluster's spread (at least 0.05; 1.0 for the vertex count).
double _mahalanobis_distance(std::span<const double> features, const ShapeCluster& cluster);

// The nearest of `clusters` (first of equal distances): its index in the
// list and the distance; (nullopt, infinity) for no clusters or a vector of
// fewer than five values.
std::pair<std::optional<std::size_t>, double> nearest_of(std::span<const double> features,
                                                         const std::vector<ShapeCluster>& clusters);

// exp(−d / 2) of the nearest distance; 0.0 without clusters or with a short vector.
double similarity_score_with_clusters(std::span<const double> features, const std::vector<ShapeCluster>& clusters);

// "none" (infinite), "high" (≤ 1.5), "mid" (≤ 3.0) or "low".
std::string_view similarity_tier(double distance);

// The clusters of one k-means run: a row per label that has members, with
// the member count and the members' population spreads (at least 0.05; a
// single member gets 0.5, 0.3, 0.5, 0.5). `last_updated` is left empty.
std::vector<ShapeCluster> clusters_from_kmeans(std::string_view purpose, const std::vector<ShapeVector>& points,
                                               const KMeansResult& fit);

// The cluster moved towards a new member: rate 1 / (m + 1) on each centre
// value, one more member; the spreads stay.
ShapeCluster moved_towards(ShapeCluster cluster, const ShapeVector& features);

}  // namespace korvane
