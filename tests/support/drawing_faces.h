// The faces of a real drawing's line work, found independently of the
// code under test, and a point well inside a face to click.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"

#include <geos_c.h>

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

// The drawing's figures without the load's composed regions (what a click sees).
inline EntityList plain_figures(const EntityList& loaded) {
  EntityList out;
  for (const EntityPtr& e : loaded) {
    if (!e->is_composed) out.push_back(e);
  }
  return out;
}

// Every figure's outline noded and polygonized at once; dashed lines bound no room.
inline std::vector<geos::GeomPtr> continuous_line_faces(const EntityList& ents) {
  std::vector<geos::GeomPtr> parts;
  for (const EntityPtr& e : ents) {
    if (e->deleted || e->points.size() < 2 || e->is_noise) continue;
    PointList p = e->points;
    if (e->is_closed.value_or(false) || e->area > 0.0) p.push_back(p.front());
    parts.push_back(geos::make_linestring(p));
  }
  geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(parts));
  geos::GeomPtr noded = geos::unary_union(*all);
  const GEOSGeometry* in[] = {noded.get()};
  return geos::polygonize(in);
}

}  // namespace korvane::testing
