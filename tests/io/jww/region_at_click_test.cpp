// Region at a click on a drawing saved by Jw_cad: a click inside a room
// gives that room whole, with the area of its closed face.
#include "core/figures/area_math.h"
#include "core/geometry/closed_region_detector.h"
#include "core/geos/geos_api.h"
#include "io/reader/drawing_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace korvane {
namespace {

std::string data_file(const std::string& name) {
  return (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / name).string();
}

double segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// A point well inside the face: of a grid of candidates inside it, the one
// farthest from every ring.
std::optional<PointF> deep_point(const GEOSGeometry& face) {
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

TEST(RegionAtClick, EveryRoomOfAJwwPlanComesBackWhole) {
  const DxfLoadResult loaded = load_drawing(data_file("Test4.jww"));
  // What the click sees: the figures of the file, not the load's composed
  // regions.
  EntityList ents;
  for (const EntityPtr& e : loaded.entities) {
    if (!e->is_composed) ents.push_back(e);
  }
  // The faces of the whole wall line work, found here independently of the
  // detector's windows, rasters and rays: every figure's outline noded and
  // polygonized at once. Dashed lines (the plan has a few) bound no room.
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
  int rooms = 0;

  for (const auto& face : geos::polygonize(in)) {
    const PointList ring = geos::exterior_points(*face);
    const double area = std::abs(_precision_shoelace(ring));
    // Rooms: at least 1 m², not mostly taken by what stands in them.
    if (area < 1e6 || geos::area(*face) < 0.9 * area) continue;
    const auto click = deep_point(*face);
    ASSERT_TRUE(click);
    SCOPED_TRACE("face of " + std::to_string(area / 1e6) + " m² at (" + std::to_string(click->x) + ", " +
                 std::to_string(click->y) + ")");
    const auto r = ClosedRegionDetector::detect_at_point(ents, click->x, click->y);
    ++rooms;
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->area_mm2, area, 1e-9 * area) << "never a partial room";
  }
  EXPECT_GE(rooms, 5);
}

}  // namespace
}  // namespace korvane
