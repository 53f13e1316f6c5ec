// The room search around a click starts from a box fitted to the walls it
// meets along the axes; the face it gives is the one the search from the
// first full box gives, point for point, wherever the click lands: on the
// house plan (also at half a millimetre a unit), on the house plan repeated
// and on a drawing of scattered lines whose faces are small and crowded
// (also with a layer hidden). A room whose arm runs on past the walls the
// rays from the click meet is found in a doubled box, the same face again.
#include "core/geos/geos_api.h"
#include "core/picking/line_roles.h"
#include "core/picking/room_at_click.h"
#include "io/reader/drawing_loader.h"
#include "support/tiled_drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace korvane {
namespace {

EntityList house_plan() {
  const DxfLoadResult loaded =
      load_drawing((std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / "plans" / "wooden_house_plan.jww").string());
  EntityList plain;
  for (const EntityPtr& e : loaded.entities)
    if (e && !e->is_composed) plain.push_back(e);
  return plain;
}

// Lines, rectangles and arcs strewn over a square of `side`, on four layers.
EntityList scattered_lines(int count, double side) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coord(0.0, side), len(-3000.0, 3000.0), ang(0.0, 360.0);
  EntityList out;
  for (int i = 0; i < count; ++i) {
    const double x = coord(rng), y = coord(rng);
    const std::string layer = "L" + std::to_string(i % 4);
    std::shared_ptr<DrawingEntity> e;
    if (i % 5 < 3) {
      e = std::make_shared<DrawingEntity>("LINE", i + 1);
      e->points = {{x, y}, {x + len(rng), y + len(rng)}};
    } else if (i % 5 == 3) {
      e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      const double w = std::abs(len(rng)) + 10, h = std::abs(len(rng)) + 10;
      e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      e->is_closed = true;
    } else {
      e = std::make_shared<DrawingEntity>("ARC", i + 1);
      e->arc_mut().arc_cx = x;
      e->arc_mut().arc_cy = y;
      e->arc_mut().arc_r = 50 + std::abs(len(rng));
      e->arc_mut().arc_sa = ang(rng);
      e->arc_mut().arc_ea = ang(rng);
    }
    e->layer = layer;
    out.push_back(e);
  }
  return out;
}

struct Drawing {
  const char* name;
  EntityList figures;
  std::set<std::string> hidden;
  int clicks_across;
  double mm_per_unit = 1.0;  // a larger first box at less than a millimetre a unit
};

TEST(RoomSearchBox, FittedFirstBoxGivesTheFaceOfTheFullBox) {
  ASSERT_TRUE(geos::available());
  const EntityList house = house_plan();
  const std::vector<Drawing> drawings = {
      {"house plan", house, {}, 12},
      {"house plan, half a millimetre a unit", house, {}, 12, 0.5},
      {"house plan 2 × 1", tiled_copies(house, 2, 1), {}, 8},
      {"scattered lines", scattered_lines(1000, 10000.0), {}, 8},
      {"scattered lines, a layer hidden", scattered_lines(1000, 10000.0), {"L1"}, 8},
  };
  for (const Drawing& d : drawings) {
    SCOPED_TRACE(d.name);
    const auto roles = LineRoles::classify(d.figures, 1.0);

    ASSERT_FALSE(roles->segments().empty());
    const BBox& ext = roles->extent();
    int faces = 0;
    for (int i = 0; i < d.clicks_across; ++i) {
      for (int j = 0; j < d.clicks_across; ++j) {
        // Off the grid lines a plan is drawn on.
        const PointF click{ext.min_x + (i + 0.37) / d.clicks_across * (ext.max_x - ext.min_x),
                           ext.min_y + (j + 0.61) / d.clicks_across * (ext.max_y - ext.min_y)};
        SCOPED_TRACE(std::to_string(click.x) + ", " + std::to_string(click.y));
        const geos::GeomPtr fitted = room_face_at(*roles, click, d.mm_per_unit, d.hidden, true);
        const geos::GeomPtr full = room_face_at(*roles, click, d.mm_per_unit, d.hidden, false);
        ASSERT_EQ(fitted == nullptr, full == nullptr);
        if (!fitted) continue;
        ++faces;
        EXPECT_EQ(geos::exterior_points(*fitted), geos::exterior_points(*full));
        EXPECT_EQ(geos::area(*fitted), geos::area(*full));
      }
    }
    // Most clicks land in a face.
    EXPECT_GT(faces, d.clicks_across * d.clicks_across / 4);
  }
}

// A wall band of 100 around a closed outline, on the layer "WALL".
EntityList walled_room(const PointList& inner, const PointList& outer) {
  EntityList out;
  long long id = 0;
  for (const PointList* ring : {&inner, &outer}) {
    for (std::size_t i = 0; i < ring->size(); ++i) {
      auto e = std::make_shared<DrawingEntity>("LINE", ++id);
      e->layer = "WALL";
      e->points = {(*ring)[i], (*ring)[(i + 1) % ring->size()]};
      out.push_back(e);
    }
  }
  return out;
}

TEST(RoomSearchBox, RoomReachingPastTheWallsTheRaysMeetIsTheFaceOfTheFullBox) {
  ASSERT_TRUE(geos::available());
  // A square room of 1000 with an arm of 500 × 300 off its lower right: from
  // the square's middle every ray meets a wall at 500, the arm reaches 1000.
  const EntityList figures =
      walled_room({{0, 0}, {1500, 0}, {1500, 300}, {1000, 300}, {1000, 1000}, {0, 1000}},
                  {{-100, -100}, {1600, -100}, {1600, 400}, {1100, 400}, {1100, 1100}, {-100, 1100}});
  const auto roles = LineRoles::classify(figures, 1.0);
  ASSERT_TRUE(roles->has_walls());
  const double room = 1000.0 * 1000.0 + 500.0 * 300.0;
  for (const PointF click : {PointF{500, 500}, PointF{300, 800}, PointF{1300, 150}}) {
    SCOPED_TRACE(std::to_string(click.x) + ", " + std::to_string(click.y));
    const geos::GeomPtr fitted = room_face_at(*roles, click, 1.0, {}, true);
    const geos::GeomPtr full = room_face_at(*roles, click, 1.0, {}, false);
    ASSERT_TRUE(fitted);
    ASSERT_TRUE(full);
    EXPECT_NEAR(geos::area(*fitted), room, 1e-6);
    EXPECT_EQ(geos::exterior_points(*fitted), geos::exterior_points(*full));
  }
}

}  // namespace
}  // namespace korvane
