// The learning store answering the scorer's and the classifier's queries.
#pragma once

#include "core/learning/learned_queries.h"

#include <memory>

namespace korvane {

class LearningDB;

class LearningDbQueries : public LearnedQueries {
 public:
  // Borrows an open store (the caller keeps it open) ...
  explicit LearningDbQueries(LearningDB& db);
  // ... or owns one.
  explicit LearningDbQueries(std::unique_ptr<LearningDB> db);
  ~LearningDbQueries() override;

  double shape_score(double area_mm2, double aspect_ratio, int n_vertices, double width_mm, double height_mm,
                     OptPurpose purpose, double area_tolerance) override;
  double position_score(double cx, double cy, double radius, std::optional<double> area_mm2,
                        OptPurpose purpose) override;
  std::map<std::string, long long> layer_freq(OptPurpose purpose) override;
  std::vector<ShapeCluster> clusters(std::string_view purpose) override;
  std::map<std::string, long long> label_counts(OptPurpose purpose) override;
  std::vector<TrainingRow> training_data(OptPurpose purpose) override;
  StoredModelBytes load_model_by_type(int drawing_type,
                                      const std::function<bool(const ModelBytes&, const ModelBytes&)>& usable) override;
  void save_model(const ModelBytes& clf, const ModelBytes& scaler, long long n, double accuracy) override;
  void save_model_by_type(int drawing_type, const ModelBytes& clf, const ModelBytes& scaler, long long n,
                          double accuracy) override;

 private:
  std::unique_ptr<LearningDB> owned_;
  LearningDB* db_ = nullptr;
};

// Opens the user's learning store (LearningDB's folder rules) for one use.
LearnedStoreOpener learning_db_opener();

}  // namespace korvane
