// The stored shape clusters of each measure purpose: built from the
// purpose's templates with k-means, moved as new templates arrive and asked
// how far a shape lies from them. The clusters of "unspecified" summarise
// every template of every purpose. All operations run their statements on
// the given store's connection; database failures are logged and answer an
// empty list, false or no change.
#pragma once

#include "core/learning/learning_records.h"
#include "core/learning/shape_cluster_math.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class LearningDB;

// A stored cluster as shown to the user.
struct ClusterSummary {
  int cluster_idx = 0;
  double representative_area_mm2 = 0.0;
  double representative_w_mm = 0.0;
  double representative_h_mm = 0.0;
  double aspect_ratio = 0.0;
  double n_vertices = 0.0;
  long long member_count = 0;
  double std_log_area = 0.0;
};

class ShapeClusterManager {
 public:
  // Replaces the purpose's clusters from its templates. Answers (templates,
  // 0) below MIN_TEMPLATES_FOR_CLUSTERING templates (the stored clusters are
  // deleted) or usable vectors (kept), else (vectors, clusters). With
  // machine learning off: (0, 0) and no change. `k_override` is cut to
  // [1, vectors]. Cost: 10 × 50 × templates × k distance terms.
  static std::pair<int, int> rebuild_for_purpose(std::string_view purpose, LearningDB& db,
                                                 std::optional<int> k_override = std::nullopt);

  // The nearest stored cluster of the purpose: (its cluster_idx, distance),
  // or (nullopt, infinity) without clusters or with a vector of fewer than five values.
  static std::pair<std::optional<int>, double> nearest_cluster(std::span<const double> features,
                                                               std::string_view purpose, LearningDB& db);
  // exp(−d / 2) of the nearest distance, 0.0 without clusters.
  static double similarity_score(std::span<const double> features, std::string_view purpose, LearningDB& db);

  // Moves the purpose's nearest cluster towards a new template and counts
  // it as a member; false when the shape gives no vector, the purpose has
  // no clusters or the write fails.
  static bool update_incremental(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                                 double height_mm, std::string_view purpose, LearningDB& db);

  // The purpose's templates (every template for "unspecified").
  static std::vector<ShapeTemplate> _load_templates(LearningDB& db, std::string_view purpose);
  // The stored clusters of exactly this purpose, by cluster index.
  static std::vector<ShapeCluster> _load_clusters(LearningDB& db, std::string_view purpose);
  static void _delete_clusters(LearningDB& db, std::string_view purpose);
  static void _save_cluster(LearningDB& db, const ShapeCluster& cluster);

  static std::vector<ClusterSummary> get_cluster_summary(std::string_view purpose, LearningDB& db);
};

}  // namespace korvane
