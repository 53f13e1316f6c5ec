#include "core/checks/coordinate_verifier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

CoordinateVerification CoordinateVerifier::verify(std::span<const PointF> original_pts, std::span<const PointF> calc_pts,
                                                  double tol) {
  CoordinateVerification out;
  out.orig_count = static_cast<int>(original_pts.size());
  out.calc_count = static_cast<int>(calc_pts.size());
  const std::size_t n = std::min(original_pts.size(), calc_pts.size());
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& o = original_pts[i];
    const PointF& c = calc_pts[i];
    CoordinateCheck rec;
    rec.idx = static_cast<int>(i);
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(c.x) || !std::isfinite(c.y)) {
      rec.diff = 999.0;
      out.all_match = false;
    } else {
      rec.orig = o;
      rec.calc = c;
      rec.diff = std::hypot(o.x - c.x, o.y - c.y);
      // Coordinates that differ by exactly the tolerance in decimal (100.001
      // against 100) differ by a hair more in binary; a slack of a few units
      // in the last place of the coordinates keeps them matching.
      const double magnitude = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(c.x), std::fabs(c.y), 1.0});
      const double slack = 8 * std::numeric_limits<double>::epsilon() * magnitude;
      rec.match = rec.diff <= tol + slack;
      if (!rec.match) out.all_match = false;
    }
    out.details.push_back(rec);
  }
  if (original_pts.size() != calc_pts.size()) out.all_match = false;
  return out;
}

}  // namespace korvane
