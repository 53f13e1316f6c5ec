// A point well inside a face, for clicking rooms of real drawings.
#pragma once

#include "core/geos/geos_api.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace korvane::testing {

inline double segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Of a grid of candidates inside the face, the one farthest from every ring.
inline std::optional<PointF> deep_point(const GEOSGeometry& face) {
  std::vector<PointList> rings = geos::interior_points(face);
  rings.push_back(geos::exterior_points(face));
  const BBox b = geos::envelope(face);
  std::optional<PointF> best;
  double best_d = 0.0;
  for (int i = 1; i < 40; ++i) {
    for (int j = 1; j < 40; ++j) {
      const PointF p{b.min_x + (b.max_x - b.min_x) * i / 40.0, b.min_y + (b.max_y - b.min_y) * j / 40.0};
      if (!geos::contains(face, *geos::make_point(p))) continue;
      double d = 1e300;
      for (const PointList& r : rings) {
        for (std::size_t k = 0; k < r.size(); ++k) d = std::min(d, segment_distance(p, r[k], r[(k + 1) % r.size()]));
      }
      if (d > best_d) best = p, best_d = d;
    }
  }
  return best;
}

}  // namespace korvane::testing
