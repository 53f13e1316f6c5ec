// Records that the learning store reads and writes: training rows, position
// matches, area statistics, accepted positions, shape templates and the
// learning samples of project files. Sizes are real-size millimetres,
// positions drawing coordinates.
#pragma once

#include "core/figures/geometry_types.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One feedback row as the classifier is trained on it.
struct TrainingRow {
  std::string label;
  double area_mm2 = 0.0;
  int n_vertices = 0;
  double fill_ratio = 0.0;
  double aspect_ratio = 0.0;
  double convexity = 0.0;
  int has_room_text = 0;
  int has_window_text = 0;
  double wall_layer_ratio = 0.0;
  int neighbor_count = 0;
  int drawing_type = 4;
  std::string source;
};

// A feedback row found near a point.
struct PositionMatch {
  std::string label;
  double cx = 0.0;
  double cy = 0.0;
  double area_mm2 = 0.0;
  long long entity_id = 0;
  std::string timestamp;
  int drawing_type = 4;
  std::string purpose;
  double distance = 0.0;  // from the asked point, drawing units
};

// Statistics of the positive template areas; the values are absent when count is 0.
struct AreaStats {
  long long count = 0;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> median;
  std::optional<double> p95;
};

// An accepted figure of one drawing, with its position.
struct AcceptRecord {
  double cx = 0.0;
  double cy = 0.0;
  double area_mm2 = 0.0;
  std::string purpose;
  long long entity_id = 0;
  std::string timestamp;
};

// The size and form of an accepted shape.
struct ShapeTemplate {
  double area_mm2 = 0.0;
  double aspect_ratio = 1.0;
  int n_vertices = 4;
  double width_mm = 0.0;
  double height_mm = 0.0;
  double fill_ratio = 1.0;
  double weight = 1.0;
  std::string purpose = "unspecified";
  std::string source = "click";
};

// What the classifier cache keeps of one stored classifier.
struct ClassifierInfo {
  std::string updated_at;
  long long n_samples = 0;
  double accuracy = 0.0;
};

// One learning sample of a project file, in that project's drawing units.
// `scale` (real millimetres per drawing unit) brings it to real size; 1.0
// takes the values as they stand.
struct LearningSample {
  double area_mm2 = 0.0;
  PointList vertices;
  std::optional<int> n_vertices;
  std::string source;  // "manual" or "composed"
  double scale = 1.0;
};

}  // namespace korvane
