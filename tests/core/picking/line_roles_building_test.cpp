// Line roles on plans of larger buildings, each case the shape of a wrong
// room found on an apartment or office floor: columns standing in the walls,
// bath unit panels and cisterns against partitions, a fixture's edge on a
// wall face running into a door opening, a ceiling grid over desks, windows
// wider than a door, a door of the wall across a corridor, shelves beside a
// column. Every expected area is the face inside the wall faces, worked out
// from the coordinates the case is drawn with.
#include "core/picking/line_roles.h"
#include "core/picking/room_at_click.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

namespace korvane {
namespace {

struct Sketch {
  long long id = 0;
  EntityList list;
  void line(PointF a, PointF b) {
    auto e = std::make_shared<DrawingEntity>("LINE", ++id);
    e->points = {a, b};
    list.push_back(e);
  }
  void rect(double x0, double y0, double x1, double y1) {
    line({x0, y0}, {x1, y0});
    line({x1, y0}, {x1, y1});
    line({x1, y1}, {x0, y1});
    line({x0, y1}, {x0, y0});
  }
  // A wall piece along x (faces y0 and y1) or along y (faces x0 and x1), with jambs at the ends asked.
  void hwall(double x0, double x1, double y0, double y1, bool j0, bool j1) {
    line({x0, y0}, {x1, y0});
    line({x0, y1}, {x1, y1});
    if (j0) line({x0, y0}, {x0, y1});
    if (j1) line({x1, y0}, {x1, y1});
  }
  void vwall(double y0, double y1, double x0, double x1, bool j0, bool j1) {
    line({x0, y0}, {x0, y1});
    line({x1, y0}, {x1, y1});
    if (j0) line({x0, y0}, {x1, y0});
    if (j1) line({x0, y1}, {x1, y1});
  }
  // A door swing: the arc about the hinge from `s` to `e` degrees.
  void swing(PointF c, double r, double s, double e) {
    auto a = std::make_shared<DrawingEntity>("ARC", ++id);
    a->arc_mut().arc_cx = c.x;
    a->arc_mut().arc_cy = c.y;
    a->arc_mut().arc_r = r;
    a->arc_mut().arc_sa = s;
    a->arc_mut().arc_ea = e;
    list.push_back(a);
  }
};

struct Case {
  std::string name;
  std::function<void(Sketch&)> draw;
  PointF click;
  double area;  // 0: nothing closes there
};

// Walls of 180 on the grid x = 0, 4000, 8000 and y = 0, 5000, columns of 600
// at the crossings, the wall lines stopping at the columns' faces; shelves
// beside the middle column of the front wall.
void columns_in_walls(Sketch& s) {
  for (double x : {0.0, 4000.0, 8000.0})
    for (double y : {0.0, 5000.0}) s.rect(x - 300, y - 300, x + 300, y + 300);
  for (double y : {0.0, 5000.0}) {
    s.hwall(300, 3700, y - 90, y + 90, false, false);
    s.hwall(4300, 7700, y - 90, y + 90, false, false);
  }
  for (double x : {0.0, 4000.0, 8000.0}) s.vwall(300, 4700, x - 90, x + 90, false, false);
  for (double x = 4500; x < 7000; x += 900) s.rect(x, 90, x + 900, 540);
}
const double kColumnRoom = 3820.0 * 4820.0 - 4 * 210.0 * 210.0;

// A room of 3000 × 2000 inside walls of 120 with a bath unit's panel 50 in
// from the faces all round.
void bath_unit(Sketch& s) {
  s.rect(-120, -120, 3120, 2120);
  s.rect(0, 0, 3000, 2000);
  s.rect(50, 50, 2950, 1950);
}

// A room of 2000 × 1500 inside walls of 200 with a cistern of 500 × 200
// against the north face (its back edge drawn on the face).
void cistern(Sketch& s) {
  s.rect(-200, -200, 2200, 1700);
  s.rect(0, 0, 2000, 1500);
  s.rect(750, 1300, 1250, 1500);
}

// Two rooms 0…2000 × 0…1500 and × 1620…3120 inside walls of 120, the
// partition between them with a door x = 500…1250 swinging into the upper
// room, a washer pan in the lower room whose back edge lies on the
// partition's face and runs on into the opening.
void pan_at_door(Sketch& s) {
  s.rect(-120, -120, 2120, 3240);
  s.line({0, 0}, {2000, 0});
  s.line({0, 3120}, {2000, 3120});
  s.line({0, 0}, {0, 3120});
  s.line({2000, 0}, {2000, 3120});
  s.hwall(0, 500, 1500, 1620, false, true);
  s.hwall(1250, 2000, 1500, 1620, true, false);
  s.line({500, 1620}, {500, 2370});
  s.swing({500, 1620}, 750, 0, 90);
  s.rect(50, 800, 750, 1500);
}

// An office of 10 × 8 m inside walls of 100 under a ceiling grid of 1800,
// an island of desks 100 from one of its lines.
void ceiling_over_desks(Sketch& s) {
  s.rect(-100, -100, 10100, 8100);
  s.rect(0, 0, 10000, 8000);
  for (double x = 1000; x < 10000; x += 1800) s.line({x, 0}, {x, 8000});
  for (double y = 1000; y < 8000; y += 1800) s.line({0, y}, {10000, y});
  for (int i = 0; i < 4; ++i) {
    s.rect(1100 + 1200.0 * i, 2000, 2300 + 1200.0 * i, 2700);
    s.rect(1100 + 1200.0 * i, 2700, 2300 + 1200.0 * i, 3400);
  }
}

// A room of 5000 × 3000 inside walls of 150, a window of 4000 in the north
// wall with two sashes in the wall.
void wide_window(Sketch& s) {
  s.rect(-150, -150, 5150, 0);  // south wall
  s.vwall(0, 3150, -150, 0, false, false);
  s.vwall(0, 3150, 5000, 5150, false, false);
  s.hwall(-150, 500, 3000, 3150, false, true);
  s.hwall(4500, 5150, 3000, 3150, true, false);
  s.line({500, 3060}, {2550, 3060});
  s.line({2450, 3090}, {4500, 3090});
}

// A corridor y = 3400…4950 between a core wall (a toilet's door x =
// 4000…4800) and an office partition (a double door x = 3000…4800): the
// jambs at x = 4800 stand in line across the corridor.
void corridor_between_doors(Sketch& s) {
  s.rect(-100, 1100, 8100, 7100);
  s.rect(0, 1200, 8000, 7000);
  s.hwall(0, 4000, 3200, 3400, false, true);
  s.hwall(4800, 8000, 3200, 3400, true, false);
  s.line({4000, 3200}, {4000, 2400});
  s.swing({4000, 3200}, 800, 270, 360);
  s.hwall(0, 3000, 4950, 5050, false, true);
  s.hwall(4800, 8000, 4950, 5050, true, false);
  s.line({3000, 5050}, {3000, 5950});
  s.swing({3000, 5050}, 900, 0, 90);
  s.line({4800, 5050}, {4800, 5950});
  s.swing({4800, 5050}, 900, 90, 180);
}

TEST(LineRolesBuildings, RoomsOfApartmentAndOfficeShapes) {
  const std::vector<Case> cases = {
      {"west room between columns", columns_in_walls, {2000, 2500}, kColumnRoom},
      {"east room, shelves beside the column", columns_in_walls, {6000, 2500}, kColumnRoom},
      {"bath unit panel", bath_unit, {1500, 1000}, 3000.0 * 2000.0},
      {"cistern against the wall", cistern, {1000, 600}, 2000.0 * 1500.0},
      {"washer pan at the door", pan_at_door, {1500, 400}, 2000.0 * 1500.0},
      {"room beyond the door", pan_at_door, {1500, 2800}, 2000.0 * 1500.0},
      {"ceiling grid over desks", ceiling_over_desks, {5000, 5000}, 10000.0 * 8000.0},
      {"among the desks", ceiling_over_desks, {1700, 1500}, 10000.0 * 8000.0},
      {"window of two sashes", wide_window, {2500, 1500}, 5000.0 * 3000.0},
      {"corridor between doors", corridor_between_doors, {6000, 4200}, 8000.0 * 1550.0},
      {"office beyond the double door", corridor_between_doors, {6000, 6000}, 8000.0 * 1950.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sketch s;
    c.draw(s);
    const auto roles = LineRoles::classify(s.list, 1.0);
    ASSERT_TRUE(roles->has_walls());
    const geos::GeomPtr face = room_face_at(*roles, c.click, 1.0, {});
    const double got = face ? geos::area(*face) : 0.0;
    EXPECT_NEAR(got, c.area, 1e-6 * std::max(c.area, 1.0)) << got / 1e6 << " m²";
  }
}

// A terrace of 6 × 3 rooms of 4000 × 5000 behind walls of 150, each wall
// drawn piece after piece along its run (a plan in drawing order).
void terrace(Sketch& s) {
  for (int row = 0; row <= 3; ++row)
    for (int k = 0; k < 6; ++k) s.hwall(4000.0 * k, 4000.0 * (k + 1), 5000.0 * row, 5000.0 * row + 150, false, false);
  for (int col = 0; col <= 6; ++col)
    for (int k = 0; k < 3; ++k) s.vwall(5000.0 * k, 5000.0 * (k + 1), 4000.0 * col, 4000.0 * col + 150, false, false);
}

// The roles are the lines' own, whatever order the drawing lists them in:
// each plan in drawing order (neighbours one after the other) and scattered.
TEST(LineRolesBuildings, RolesDoNotDependOnTheLinesOrder) {
  for (const auto& draw : {columns_in_walls, bath_unit, cistern, pan_at_door, ceiling_over_desks, wide_window,
                           corridor_between_doors, terrace}) {
    Sketch s;
    draw(s);
    EntityList scattered = s.list;
    std::shuffle(scattered.begin(), scattered.end(), std::mt19937(7));
    const auto in_order = LineRoles::classify(s.list, 1.0);
    const auto shuffled = LineRoles::classify(scattered, 1.0);
    EXPECT_EQ(in_order->bounding_count, shuffled->bounding_count);
    EXPECT_EQ(in_order->closure_count, shuffled->closure_count);
    for (const EntityPtr& e : s.list)
      EXPECT_EQ(static_cast<int>(in_order->role_of(e->entity_id)), static_cast<int>(shuffled->role_of(e->entity_id)))
          << e->entity_id;
  }
}

}  // namespace
}  // namespace korvane
