// The room classifier: gradient-boosted trees over ten candidate features,
// trained on the user's accept and reject feedback, that give any candidate
// region an accept probability. One general model and one per drawing type
// are kept in the learning store's model cache; a model per measure purpose
// is built for one AI run and then dropped.
//
// Cache blobs are the booster as xgboost UBJ bytes and our scaler in a small
// fixed layout (magic "KVSC", version, count, means, scales); nothing else
// is read from the user-writable file, and a blob that does not parse
// counts as absent.
#pragma once

#include "core/figures/figure_model.h"
#include "core/learning/learned_queries.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct CandidateFeatures;

inline constexpr std::size_t ROOM_FEATURE_COUNT = 10;
using FeatureRow = std::array<double, ROOM_FEATURE_COUNT>;

// Standardises each column to mean 0 and unit population variance; a column
// without variance is only centred.
class FeatureScaler {
 public:
  static FeatureScaler fit(const std::vector<FeatureRow>& rows);
  FeatureRow transform(const FeatureRow& row) const;
  ModelBytes to_bytes() const;
  // Nullopt for anything but a well-formed blob of ten columns.
  static std::optional<FeatureScaler> from_bytes(const ModelBytes& bytes);

  FeatureRow mean{};
  FeatureRow scale{};
};

// A fitted booster (binary logistic, 50 rounds of depth 3, eta 0.1, seed 42,
// exact trees, one thread). Prediction is const and for one thread at a time.
class RoomBooster {
 public:
  ~RoomBooster();
  RoomBooster(const RoomBooster&) = delete;
  RoomBooster& operator=(const RoomBooster&) = delete;

  // Fits on rows (already scaled), classes 0/1 and sample weights; null on failure.
  static std::shared_ptr<RoomBooster> fit(const std::vector<FeatureRow>& rows, const std::vector<int>& classes,
                                          const std::vector<double>& weights);
  static std::shared_ptr<RoomBooster> from_bytes(const ModelBytes& ubj);
  ModelBytes to_bytes() const;
  // Probability of class 1; nullopt when the library fails.
  std::optional<double> predict(const FeatureRow& scaled) const;

 private:
  explicit RoomBooster(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

struct RoomModel {
  std::shared_ptr<const RoomBooster> clf;
  std::shared_ptr<const FeatureScaler> scaler;
  explicit operator bool() const { return clf != nullptr; }
};

// Uniform sample of `k` of the indices 0..n−1 without replacement, in draw
// order, from std::mt19937_64(seed) with an unbiased bounded draw; the
// same inputs always give the same sample.
std::vector<std::size_t> sample_without_replacement(std::size_t n, std::size_t k, std::uint64_t seed = 42);

class SmartRoomClassifier {
 public:
  static constexpr std::array<std::string_view, ROOM_FEATURE_COUNT> FEATURE_KEYS = {
      "area_mm2",         "n_vertices",     "fill_ratio",       "aspect_ratio",   "convexity",
      "has_room_text",    "has_window_text", "wall_layer_ratio", "neighbor_count", "drawing_type"};
  static constexpr int MIN_SAMPLES = 20;
  static constexpr double REJECT_WEIGHT = 1.5;
  static constexpr int MIN_PER_CLASS = 5;

  static FeatureRow row_of(const TrainingRow& row);
  static FeatureRow row_of(const CandidateFeatures& features);

  // Accept plus reject rows of the purpose (all rows for nullopt) reach MIN_SAMPLES.
  static bool is_available(std::optional<std::string> purpose, const LearnedStoreOpener& open_store);
  // The general and per-drawing-type models from all feedback; true when any was stored.
  static bool train(const LearnedStoreOpener& open_store);
  static bool _train_one(LearnedQueries& db, const std::vector<TrainingRow>& rows, std::optional<int> drawing_type);
  // Scaler and booster fitted on the rows with the weights; empty on failure.
  static RoomModel fit_model(const std::vector<TrainingRow>& rows, const std::vector<double>& weights);
  // The training rows of a purpose model: the purpose's own rows plus, when
  // it has at least 5 accepts and fewer than 5 rejects, other purposes'
  // accepts relabelled "reject", sampled down to the number of accepts.
  static std::vector<TrainingRow> purpose_training_rows(LearnedQueries& db, std::string_view purpose);
  static RoomModel prepare_model_for_purpose(std::string_view purpose, std::string_view drawing_type,
                                             LearnedQueries* db, const LearnedStoreOpener& open_store);
  static double predict_proba_with_model(const RoomBooster* clf, const FeatureScaler* scaler,
                                         const DrawingEntity& candidate, const EntityList* text_entities,
                                         const EntityList* all_entities, std::string_view drawing_type,
                                         double scale = 1.0);
  // Whether both blobs parse.
  static bool blobs_usable(const ModelBytes& clf, const ModelBytes& scaler);
  // Indices of the candidates whose accept probability reaches `threshold`,
  // highest first (equal ones in list order); candidates whose features
  // cannot be computed are left out. The model: with a measure purpose
  // ("glass", "sash", "structure") one fitted on that purpose's rows of the
  // store, else the cached model of the drawing type (trained when the cache
  // is empty). Without the library, without enough labelled rows or on any
  // failure, the room profile matcher's answer on `rows` and the candidates
  // (with `file_profile`, the profile file's object when one was read).
  // Candidates are measured at `scale` (mm per drawing unit), so that their
  // areas meet the real-size areas of the learned rows.
  static std::vector<std::size_t> suggest(const std::vector<TrainingRow>& rows, const EntityList& candidates,
                                          const EntityList* text_entities, const EntityList* all_entities,
                                          const LearnedStoreOpener& open_store,
                                          std::string_view drawing_type = "unknown", double threshold = 0.5,
                                          std::string_view purpose = {}, double scale = 1.0,
                                          const std::optional<nlohmann::json>& file_profile = std::nullopt);
};

}  // namespace korvane
