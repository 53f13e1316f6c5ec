// Signals that say how much a closed polygon looks like a building element:
// a true rectangle (sash, pane, door leaf, room) rather than a skewed
// four-sided loop, and how close its size comes to a standard fitting size.
#pragma once

#include "core/geometry/standard_specs.h"
#include "core/figures/geometry_types.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// Result of BuildingShapeAnalyzer::classify. The defaults are the answer for
// input that is no shape at all.
struct ShapeClassification {
  std::string kind = "noise";  // "rectangle", "parallelogram", "irregular" or "noise"
  double rect_score = 0.0;     // 0 to 1
  bool is_rectangle = false;
  std::optional<std::string> spec_match;  // name of a standard size
  double spec_similarity = 0.0;           // 0 to 1
  double width_mm = 0.0;   // bounding-box width, in the unit of the points
  double height_mm = 0.0;  // bounding-box height, in the unit of the points
  double aspect_ratio = 1.0;  // long side over short side, at least 1
};

// Static rectangle-quality and standard-size tests. Every test of a
// four-sided shape looks at the first four points only, so a list whose fifth
// point repeats the first is judged like the open four-point list; side i runs
// from point i to point i+1 cyclically over those four. Nothing here throws;
// degenerate input gives the neutral value each operation documents.
class BuildingShapeAnalyzer {
 public:
  static constexpr double TOL_SIDE_RATIO = 0.05;  // relative difference of opposite sides
  static constexpr double TOL_ORTHO_DEG = 10.0;   // deviation of a corner from 90 degrees
  static constexpr double TOL_AREA = 0.15;        // relative area difference
  static constexpr double TOL_ASPECT = 0.1;       // relative aspect difference
  static constexpr double MIN_RECT_SCORE = 0.9;   // least area-to-bounding-box ratio

  // True when all four corners lie within `tol_deg` of 90 degrees. False for
  // fewer than four points or a zero-length side.
  static bool is_orthogonal(const PointList& pts, double tol_deg = TOL_ORTHO_DEG);

  // True when both pairs of opposite sides agree within `tol_ratio` of the
  // longer one. False for fewer than four points or a zero-length pair.
  static bool opposite_sides_equal(const PointList& pts, double tol_ratio = TOL_SIDE_RATIO);

  // `area` over the bounding-box area of all given points, capped at 1.
  // 0 when the area is absent or not above 0, or the box is empty.
  static double rectangularity_score(const PointList& pts, std::optional<double> area);

  // Combined rectangle quality of the first four points, 0 to 1: sides 40 %,
  // corners 40 %, rectangularity 20 % (a neutral 0.5 without an area). A
  // perfect rectangle scores 1.0 with its area and 0.9 without.
  static double rect_quality_score(const PointList& pts, std::optional<double> area = std::nullopt);

  // Strict rectangle test: opposite sides, corners and, when an area is
  // given, rectangularity.
  static bool is_rectangle(const PointList& pts, std::optional<double> area = std::nullopt,
                           double side_tol = TOL_SIDE_RATIO, double corner_tol = TOL_ORTHO_DEG,
                           double min_rect = MIN_RECT_SCORE);

  // The bounding box of the first four points as five points (closing point
  // repeated) and its area; fewer than four points come back unchanged with 0.
  static std::pair<PointList, double> normalize_to_rectangle(const PointList& pts);

  // The standard size closest to width × height regardless of orientation,
  // with similarity exp(−4 × (relative long-side + short-side difference)).
  // Ties keep the earlier size. (nothing, 0) for a non-positive size or when
  // no size of the list is valid.
  static std::pair<std::optional<std::string>, double> best_spec_match(
      double width, double height, const std::vector<StandardSize>& sizes);

  // True when two shapes agree in area and in aspect within the tolerances;
  // an aspect and its reciprocal count as equal (a quarter-turned copy).
  static bool is_similar_shape(double area_a, double aspect_a, double area_b, double aspect_b,
                               double area_tol = TOL_AREA, double aspect_tol = TOL_ASPECT);

  // One-call classification; `sizes` empty means no standard-size match.
  static ShapeClassification classify(const PointList& pts, double area,
                                      const std::vector<StandardSize>& sizes = {});
};

}  // namespace korvane
