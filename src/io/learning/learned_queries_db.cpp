/*
 * Adapts a LearningDB to the LearnedQueries interface, so that callers can score and classify
 * without knowing the store. Almost every call passes straight through db_, which points either to
 * a borrowed store or to the one held in owned_. No result is cached here, so each query goes to
 * the store again.
 */
#include "io/learning/learned_queries_db.h"

#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"

namespace korvane {

// owned_ stays empty here, so destroying this object leaves the caller's store open; that store
// must outlive it.
LearningDbQueries::LearningDbQueries(LearningDB& db) : db_(&db) {}
// Works because owned_ is declared before db_ and is therefore initialised first; swapping the
// members would read owned_ too early. The pointer must not be null, as the queries use db_
// unchecked.
LearningDbQueries::LearningDbQueries(std::unique_ptr<LearningDB> db) : owned_(std::move(db)), db_(owned_.get()) {}
// Defined here because the header only forward-declares LearningDB, and unique_ptr needs the
// complete type to delete it.
LearningDbQueries::~LearningDbQueries() = default;

double LearningDbQueries::shape_score(double area_mm2, double aspect_ratio, int n_vertices, double width_mm,
                                      double height_mm, OptPurpose purpose, double area_tolerance) {
  return db_->get_shape_score(area_mm2, aspect_ratio, n_vertices, width_mm, height_mm, purpose, area_tolerance);
}

double LearningDbQueries::position_score(double cx, double cy, double radius, std::optional<double> area_mm2,
                                         OptPurpose purpose) {
  return db_->get_position_score(cx, cy, radius, area_mm2, purpose);
}

std::map<std::string, long long> LearningDbQueries::layer_freq(OptPurpose purpose) {
  return db_->get_layer_freq(purpose);
}

std::vector<ShapeCluster> LearningDbQueries::clusters(std::string_view purpose) {
  return ShapeClusterManager::_load_clusters(*db_, purpose);
}

std::map<std::string, long long> LearningDbQueries::label_counts(OptPurpose purpose) {
  return db_->get_label_counts(purpose);
}

std::vector<TrainingRow> LearningDbQueries::training_data(OptPurpose purpose) {
  return db_->get_training_data(purpose);
}

StoredModelBytes LearningDbQueries::load_model_by_type(
    int drawing_type, const std::function<bool(const ModelBytes&, const ModelBytes&)>& usable) {
  // The store falls back to the general model when the type has no usable pair, so a result need
  // not belong to drawing_type.
  const LoadedModel m = db_->load_model_by_type(drawing_type, usable);
  return {m.clf, m.scaler};
}

void LearningDbQueries::save_model(const ModelBytes& clf, const ModelBytes& scaler, long long n, double accuracy) {
  db_->save_model(clf, scaler, n, accuracy);
}

void LearningDbQueries::save_model_by_type(int drawing_type, const ModelBytes& clf, const ModelBytes& scaler,
                                           long long n, double accuracy) {
  db_->save_model_by_type(drawing_type, clf, scaler, n, accuracy);
}

LearnedStoreOpener learning_db_opener() {
  return []() -> std::unique_ptr<LearnedQueries> {
    // The store is opened on each call of the opener, not when the opener is made, and closes with
    // the returned object. A LearningDbError from opening reaches the caller.
    return std::make_unique<LearningDbQueries>(std::make_unique<LearningDB>());
  };
}

}  // namespace korvane
