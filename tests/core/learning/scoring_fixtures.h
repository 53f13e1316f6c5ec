// Composed regions built by construction and a scripted learning store for
// the scorer's tests.
#pragma once

#include "core/learning/learned_queries.h"

#include "core/figures/figure_model.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::testing_scoring {

// The area is taken as given and not checked against the points, so the caller must pass one that
// fits. The centroid is the mean of the corners, which is the true centre for a rectangle but not
// for every outline. At least one point is needed, or the mean divides by zero.
inline EntityPtr composed(long long id, PointList pts, double area) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  double cx = 0, cy = 0;
  for (const auto& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  // Has to come before the points are moved into the entity, since it still needs their count.
  e->centroid = {cx / pts.size(), cy / pts.size()};
  e->points = std::move(pts);
  e->area = area;
  e->is_composed = true;
  return e;
}

// An exact w × h rectangle with its lower left corner at (x, y).
inline EntityPtr composed_rect(long long id, double x, double y, double w, double h) {
  // Corners run counter-clockwise from the lower left, so points[1] is (x + w, y).
  return composed(id, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, w * h);
}

inline EntityPtr text_at(long long id, double x, double y, std::string content) {
  auto e = std::make_shared<DrawingEntity>("TEXT", id);
  e->points = {{x, y}};
  e->centroid = {x, y};
  e->text_mut().text_content = std::move(content);
  return e;
}

// Answers fixed values and counts what it was asked.
class ScriptedStore : public LearnedQueries {
 public:
  double shape = 0.0, position = 0.0;
  std::map<std::string, long long> layers;
  std::map<std::string, std::vector<ShapeCluster>> cluster_rows;
  // Counted per instance: an opener that builds a new store on each call starts them at zero
  // again.
  int layer_calls = 0, shape_calls = 0, cluster_calls = 0;
  std::vector<std::optional<std::string>> position_purposes;

  double shape_score(double, double, int, double, double, OptPurpose, double) override {
    ++shape_calls;
    return shape;
  }
  double position_score(double, double, double, std::optional<double>, OptPurpose p) override {
    // Stores its own copy of the text, so the record outlives the caller's; a call without a
    // purpose is recorded as empty.
    position_purposes.push_back(p ? std::optional<std::string>(std::string(*p)) : std::nullopt);
    return position;
  }
  std::map<std::string, long long> layer_freq(OptPurpose) override {
    ++layer_calls;
    return layers;
  }
  std::vector<ShapeCluster> clusters(std::string_view purpose) override {
    ++cluster_calls;
    // Looks up with find, because operator[] would add an empty entry to the scripted rows.
    auto it = cluster_rows.find(std::string(purpose));
    return it == cluster_rows.end() ? std::vector<ShapeCluster>{} : it->second;
  }
  // No labels and no rows by default; a test that needs training data overrides both.
  std::map<std::string, long long> label_counts(OptPurpose) override { return {}; }
  std::vector<TrainingRow> training_data(OptPurpose) override { return {}; }
  // Returns an empty result without calling the check it is given, and the two saves below discard
  // their input.
  StoredModelBytes load_model_by_type(int, const std::function<bool(const ModelBytes&, const ModelBytes&)>&) override {
    return {};
  }
  void save_model(const ModelBytes&, const ModelBytes&, long long, double) override {}
  void save_model_by_type(int, const ModelBytes&, const ModelBytes&, long long, double) override {}
};

// A store that cannot be opened.
inline LearnedStoreOpener failing_opener() {
  // Throws when the opener is called, not when it is created.
  return []() -> std::unique_ptr<LearnedQueries> { throw std::runtime_error("学習データベースを開けません"); };
}

}  // namespace korvane::testing_scoring
