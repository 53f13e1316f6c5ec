// Region at a click on a drawing saved by Jw_cad: a click inside a room
// gives that room whole, with the area of its closed face.
#include "core/figures/area_math.h"
#include "core/geometry/closed_region_detector.h"
#include "core/geos/geos_api.h"
#include "io/reader/drawing_loader.h"
#include "support/drawing_faces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace korvane {
namespace {

std::string data_file(const std::string& name) {
  return (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / name).string();
}

using korvane::testing::deep_point;

TEST(RegionAtClick, EveryRoomOfAJwwPlanComesBackWhole) {
  const DxfLoadResult loaded = load_drawing(data_file("Test4.jww"));
  // What the click sees: the figures of the file, not the load's composed
  // regions; the faces of the whole wall line work, found here independently
  // of the detector's windows, rasters and rays.
  const EntityList ents = testing::plain_figures(loaded.entities);
  int rooms = 0;

  for (const auto& face : testing::continuous_line_faces(ents)) {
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
