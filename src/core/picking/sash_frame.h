// The sash leaf frame rule: a candidate for a click on a sliding sash built
// by shape alone, from the mullion band to the leaves beside it, then the
// frame bands around them while the outline stays rectangular, then faces
// of the same height beside them (a run of windows) with their frames.
#pragma once

#include "core/figures/geometry_types.h"
#include "core/geos/geos_api.h"

#include <optional>
#include <span>
#include <string>

namespace korvane {

struct CanvasModel;

inline constexpr double SASH_FRAME_BAND_MM = 150.0;
inline constexpr double SASH_FRAME_MARGIN = 0.25;

struct SashFrameParams {
  double tol = 0.0;         // pick tolerance
  double max_area = 0.0;    // 0: no maximum
  int max_faces = 300;
  double fill_min = 0.85;   // least rectangular fill while frame bands are absorbed
  double height_tol = 0.01; // share of the core's height within which a face counts as the same height
  bool band_seed_only = false;
};

// What the rule found; the sash forming adds to it.
struct SashFrameRecord {
  std::optional<double> t_frame;  // written by the canvas operation
  std::optional<bool> seed_band;
  std::optional<double> seed_area;
  // "" on success; "no_faces", "no_seed", "leaf_seed", "band_only", "too_many", "seed_only",
  // "union_error", "not_polygon", "leak", or "error:" and a class name.
  std::string why;
  std::optional<int> n;
  // Written by the glass and sash forming when it weighs the candidate.
  std::string policy;
  std::optional<double> d4;
  std::optional<double> dr;
  std::optional<double> area4;
  std::optional<double> area_r;
  std::optional<bool> base_band;
  std::optional<bool> base_wide;
  bool used = false;
};

// The candidate polygon, or null (the reason in `info` when given). Faces
// are borrowed, drawing units; a face no thicker than t_frame is a band.
geos::GeomPtr sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click, double t_frame,
                                        const SashFrameParams& p = {}, SashFrameRecord* info = nullptr);

// The rule with a 150 mm band at the click's drawing point (x, y); any
// failure gives null and why "error:" plus the failure's kind.
geos::GeomPtr canvas_sash_leaf_frame_candidate(const CanvasModel& canvas, std::span<const GEOSGeometry* const> faces,
                                               PointF click, double x, double y, double tol = 0.0,
                                               double max_area = 0.0, SashFrameRecord* info = nullptr,
                                               bool band_seed_only = false);

// The participation policy: the override when set, else KORVANE_S4_POLICY;
// trimmed and lower-cased; empty or unset gives "badbase". Not checked
// against a word list: callers test it by substring.
std::string _sash_frame_policy(const std::optional<std::string>& override_value = std::nullopt);

}  // namespace korvane
