// Point-by-point comparison of the coordinates read from the drawing with
// those written into a coordinate table.
#pragma once

#include "core/figures/geometry_types.h"

#include <span>
#include <string>
#include <vector>

namespace korvane {

// One compared position.
struct CoordinateCheck {
  int idx = 0;
  PointF orig;  // drawing point
  PointF calc;  // table point
  bool match = false;
  double diff = 0.0;  // distance; 999 when a point could not be read
};

struct CoordinateVerification {
  bool all_match = true;  // every pair matches and the lists have the same length
  std::vector<CoordinateCheck> details;
  int orig_count = 0;
  int calc_count = 0;
};

class CoordinateVerifier {
 public:
  static constexpr double DEFAULT_TOL = 0.001;  // drawing units

  // Compares positions 0 … min(lengths) − 1; points match within `tol`
  // (plus a few units in the last place of the coordinates, so that a
  // difference of exactly `tol` in decimal matches at any magnitude).
  // Non-finite coordinates count as unreadable (diff 999, no match).
  static CoordinateVerification verify(std::span<const PointF> original_pts, std::span<const PointF> calc_pts,
                                       double tol = DEFAULT_TOL);
  // "✓" for a match, "✗" otherwise.
  static std::string flag_text(bool match) { return match ? "✓" : "✗"; }
};

}  // namespace korvane
