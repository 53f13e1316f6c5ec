// What scoring and the room classifier ask of the learning store, as an
// interface of the core layer; the SQLite store answers it (see
// io/learning/learned_queries_db.h). Each call answers the store's neutral
// value on its own failures, except where a comment says it throws.
#pragma once

#include "core/learning/learning_records.h"
#include "core/learning/shape_cluster_math.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A purpose argument; nullopt means "no purpose filter".
using OptPurpose = std::optional<std::string_view>;
using ModelBytes = std::vector<std::uint8_t>;

// A stored classifier and scaler as bytes; either may be missing.
struct StoredModelBytes {
  std::optional<ModelBytes> clf;
  std::optional<ModelBytes> scaler;
};

class LearnedQueries {
 public:
  virtual ~LearnedQueries() = default;

  virtual double shape_score(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                             double height_mm, OptPurpose purpose, double area_tolerance) = 0;
  virtual double position_score(double cx, double cy, double radius, std::optional<double> area_mm2,
                                OptPurpose purpose) = 0;
  virtual std::map<std::string, long long> layer_freq(OptPurpose purpose) = 0;
  // The stored clusters of exactly this purpose.
  virtual std::vector<ShapeCluster> clusters(std::string_view purpose) = 0;

  // Classifier side. label_counts and training_data throw on database errors.
  virtual std::map<std::string, long long> label_counts(OptPurpose purpose) = 0;
  virtual std::vector<TrainingRow> training_data(OptPurpose purpose) = 0;
  // The model of the drawing type (falling back to the general one), kept
  // only when `usable` accepts both blobs.
  virtual StoredModelBytes load_model_by_type(int drawing_type,
                                              const std::function<bool(const ModelBytes&, const ModelBytes&)>& usable) = 0;
  // Throw on database errors.
  virtual void save_model(const ModelBytes& clf, const ModelBytes& scaler, long long n, double accuracy) = 0;
  virtual void save_model_by_type(int drawing_type, const ModelBytes& clf, const ModelBytes& scaler, long long n,
                                  double accuracy) = 0;
};

// Opens one store for one operation; throws when it cannot be opened.
using LearnedStoreOpener = std::function<std::unique_ptr<LearnedQueries>()>;

// The store shared by a run when there is one, else one opened for this
// use and closed with the holder. `get()` is null when opening failed.
class StoreLease {
 public:
  StoreLease(LearnedQueries* shared, const LearnedStoreOpener& opener);
  LearnedQueries* get() const { return store_; }
  bool failed() const { return store_ == nullptr; }

 private:
  std::unique_ptr<LearnedQueries> own_;
  LearnedQueries* store_ = nullptr;
};

}  // namespace korvane
