// Regions that are almost closed: outlines whose corners overshoot or miss
// each other by a few millimetres, as in hand-traced drawings, which the
// composition at the strict connection tolerance never closes. The line
// connector runs again over all layers joined at larger tolerances chosen by
// the measure purpose; valid regions that repeat no known region are kept.
#pragma once

#include "core/figures/figure_model.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Base loose tolerance of a purpose in drawing units (mm): "glass" 1.5,
// "sash" 2.5, "structure" 5.0, "unspecified" and any other 3.0. An override
// above 0 (and finite) wins.
double loose_tol_for_purpose(const std::string& purpose,
                             std::optional<double> override_tol = std::nullopt);

// (area, centroid) of a region, the comparison key of duplicates.
struct RegionSignature {
  double area = 0.0;
  double cx = 0.0;
  double cy = 0.0;
};

// A region the user has measured already: its outline and optionally its
// centre.
struct MeasuredRegion {
  PointList points;
  std::optional<double> cx;
  std::optional<double> cy;
};

struct LooseClosureDiagnosis {
  double tol_mm = 0.0;
  std::size_t n_lines_total = 0;
  std::size_t n_loose_detected = 0;
  double avg_area_mm2 = 0.0;
  std::vector<RegionSignature> sample_signatures;  // the first five
};

class LooseClosureDetector {
 public:
  static constexpr double MIN_LOOSE_AREA_MM2 = 100.0;
  static constexpr double DUPLICATE_AREA_TOL = 0.05;
  static constexpr double DUPLICATE_CENTROID_TOL_MM = 5.0;

  // The stage tolerances of one detection, ascending: the base b of the
  // purpose gives max(0.5, b/2), b, 1.5 b and min(2.5 b, 12); with an
  // override (or without `multi_stage`) the one tolerance of
  // loose_tol_for_purpose.
  static std::vector<double> stage_tolerances(const std::string& purpose,
                                              std::optional<double> tol_override,
                                              bool multi_stage);

  // Loose regions in the order found: line connector regions over all
  // layers ("_BYPASS_ALL_", ids in the 900000 band of each stage's call)
  // marked `is_loose_closure`, `loose_tol_mm` (their stage) and
  // `loose_purpose`. Inputs are the LINEs (not deleted, not composed, not
  // user-added, 2 points or more) and ARCs (not deleted, not composed) of
  // `entities`. A region is kept when valid, not above `max_area_mm2`
  // (drawing units²) and no duplicate of a known or earlier region: not of
  // the same signature (`_is_duplicate`) nor made of the same set of source
  // figures (one loop found again from another corner). Each
  // stage's connector call replaces the skipped-layers note. Runs on the
  // caller's thread; up to four connector runs, each bounded by its limits.
  static EntityList detect(const EntityList& entities, const std::string& purpose = "unspecified",
                           const EntityList& existing_composed = {},
                           std::optional<double> tol_override = std::nullopt,
                           std::size_t max_results = 200, bool multi_stage = true,
                           std::optional<double> max_area_mm2 = std::nullopt);

  // Loose regions whose centroid lies within max(box width, box height,
  // 100) × `radius_factor` of the centre of a measured region (3 points or
  // more). Runs the whole detection again, without known regions, for up to
  // twice `max_results`.
  static EntityList detect_near_measured(const EntityList& entities,
                                         const std::vector<MeasuredRegion>& measured_regions,
                                         const std::string& purpose = "unspecified",
                                         double radius_factor = 3.0, std::size_t max_results = 200,
                                         std::optional<double> max_area_mm2 = std::nullopt);

  // Statistics of a detection with all composed regions of `entities` as
  // known regions.
  static LooseClosureDiagnosis diagnose(const EntityList& entities,
                                        const std::string& purpose = "unspecified");

  // Signature of a region: its area and `centroid`, or the mean of its
  // points when the centroid is unreadable.
  static RegionSignature _signature(const DrawingEntity& region);
  // At least 3 points, area at least 100, a box of positive width and
  // height, and at least 0.2 of the box filled.
  static bool _is_valid_loose(const DrawingEntity& region);
  // True when `sig` has no positive area, or repeats a listed signature of
  // positive area: relative area difference at most 0.05 and centroids at
  // most 5.0 apart.
  static bool _is_duplicate(const RegionSignature& sig, const std::vector<RegionSignature>& known);
};

}  // namespace korvane
