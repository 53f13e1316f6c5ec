// How well one composed region fits the active measure purpose, 0 to 1,
// from eight learned and geometric signals with per-purpose weights, and
// the passes that reshape a ranked list of suggestions (merging nested
// outlines, widening to look-alikes). Static operations; the only state is
// the caller's scoring context.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/standard_specs.h"
#include "core/learning/learned_queries.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class PatternScene;
class LearnedFusion;
class RoomBooster;
class FeatureScaler;
class FeatureIndex;

// The eight signals, in the order of `raw` and `breakdown`.
inline constexpr std::array<std::string_view, 8> FUSION_SIGNAL_KEYS = {"ml",   "shape", "pos",   "rect",
                                                                       "jis",  "text",  "layer", "pattern"};
// Distance scale of the text signal, drawing units.
inline constexpr double TEXT_PROXIMITY_MM = 3000.0;

// A signal map in insertion order (signal order for scored results).
using SignalMap = std::vector<std::pair<std::string, double>>;
// Value of `key` in the map, or nullopt.
std::optional<double> signal_value(const SignalMap& map, std::string_view key);

struct ScoreResult {
  double total = 0.0;
  SignalMap breakdown;
  SignalMap raw;
  double confidence = 0.0;
};
// "ScoreResult(total=0.155, [jis=0.00, ...], conf=0.50)".
std::string to_string(const ScoreResult& result);

// The fixed weights of a purpose (the "unspecified" row for any other).
using SignalWeights = std::map<std::string, double, std::less<>>;
// Keywords of the text signal per purpose; empty for "unspecified" and others.
const std::vector<std::string_view>& purpose_text_keywords(std::string_view purpose);

// One item of the caller's training collection, as the layer signal reads it.
struct LayerTrainingItem {
  std::optional<std::string> label;    // absent: "accept"
  std::optional<std::string> purpose;  // absent: "unspecified"
  std::string layer;
};

// Built once per run by the caller and passed to every call; every member
// is optional. The scorer writes only `layer_freq`.
struct ScoringContext {
  const EntityList* all_entities = nullptr;
  // A scene prepared over `all_entities`; gives the same pattern values.
  const PatternScene* pattern_scene = nullptr;
  const EntityList* text_entities = nullptr;
  std::optional<std::string> drawing_type;
  std::shared_ptr<const RoomBooster> ml_clf;
  std::shared_ptr<const FeatureScaler> ml_scaler;
  // Real millimetres per drawing unit; absent or not above 0 count as 1.0.
  std::optional<double> scale_denom;
  // When set, the real millimetres per drawing unit of each candidate (its
  // own scale zone), in place of `scale_denom`.
  std::function<double(const DrawingEntity&)> scale_for;
  // purpose → that purpose's stored clusters.
  std::optional<std::map<std::string, std::vector<ShapeCluster>>> shape_clusters_cache;
  // One open store for the whole run; without it, `open_store` opens one per
  // query, and without that the learned signals answer their failure value.
  LearnedQueries* db = nullptr;
  LearnedStoreOpener open_store;
  const std::vector<StandardSize>* standard_specs = nullptr;
  const std::vector<LayerTrainingItem>* training_data = nullptr;
  std::optional<std::map<std::string, long long>> layer_freq;
  const LearnedFusion* learned_fusion = nullptr;
  // Filled by the text signal on its first call: the first points of the
  // texts that hold a keyword of `_keyword_purpose`. A cache only; it
  // changes no score.
  std::optional<std::vector<PointF>> _keyword_text_points;
  std::string _keyword_purpose;
  // Filled by the classifier signal: the lists narrowed per candidate.
  std::shared_ptr<const FeatureIndex> _feature_index;
};

// A ranked list: (candidate index, result), highest total first.
using RankedList = std::vector<std::pair<std::size_t, ScoreResult>>;

class UnifiedScorer {
 public:
  static constexpr double DEFAULT_THRESHOLD = 0.15;
  // Single-signal pass levels, tested in this order.
  static constexpr std::array<std::pair<std::string_view, double>, 5> SIGNAL_OR_THRESHOLDS = {
      {{"ml", 0.65}, {"shape", 0.5}, {"jis", 0.65}, {"rect", 0.85}, {"pattern", 0.75}}};

  // `context` null or untouched-default: a fresh context serves this call.
  static ScoreResult score(const DrawingEntity* candidate, std::string_view purpose, ScoringContext* context = nullptr,
                           const SignalWeights* weights = nullptr);
  // Whether a result passes: total ≥ threshold, else any single-signal level reached.
  static bool passes(const ScoreResult& result, double threshold = DEFAULT_THRESHOLD);
  static RankedList rank(const EntityList& candidates, std::string_view purpose, ScoringContext* context = nullptr,
                         std::optional<double> threshold = std::nullopt, std::optional<std::size_t> top_k = std::nullopt,
                         const SignalWeights* weights = nullptr);
  static SignalWeights get_weights(std::string_view purpose);

  // ---- signals
  static double _score_ml(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_shape(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_position(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_rect_quality(const DrawingEntity& c);
  static double _score_jis(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_text(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_layer(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static double _score_pattern(const DrawingEntity& c, std::string_view purpose, ScoringContext& ctx);
  static std::map<std::string, long long> _compute_layer_freq(std::string_view purpose, ScoringContext& ctx);

  // ---- post-processing passes; each answers a new list, highest total first
  static RankedList dedup_nested_suggestions(const RankedList& ranked, const EntityList& candidates,
                                             double position_tol_mm = 30.0, double area_ratio_threshold = 0.45,
                                             std::string_view keep = "best_score");
  // Candidate sizes are brought to real millimetres with `scale_denom` (as
  // the shape signal does) before they are compared with the clusters.
  static RankedList promote_cluster_members(const RankedList& ranked, const EntityList& candidates,
                                            std::string_view purpose, const LearnedStoreOpener& open_store,
                                            double distance_tol = 2.0, double scale_denom = 1.0);
  static RankedList promote_similar_to_selected(const RankedList& ranked, const EntityList& candidates,
                                                const EntityList& all_entities, std::string_view purpose,
                                                double area_tol = 0.15, double aspect_tol = 0.2, double dim_tol = 0.15);
  static RankedList promote_by_dimension_hash(const RankedList& ranked, const EntityList& candidates,
                                              const EntityList& all_entities, std::string_view purpose,
                                              double bin_size_mm = 50.0, int tolerance_bins = 1);
  static std::string explain(const ScoreResult& result);
};

}  // namespace korvane
