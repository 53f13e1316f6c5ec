// The roles of a plan's line work: wall faces bound rooms, openings are
// closed at the wall faces, and floor boards, tatami, fixtures, door leaves,
// centre and auxiliary lines never bound a room.
#include "core/canvas/canvas_model.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/line_roles.h"
#include "core/picking/line_work_generation.h"
#include "core/picking/plan_rooms.h"
#include "core/picking/room_at_click.h"
#include "core/picking/whole_drawing_composition.h"

#include <gtest/gtest.h>

#include <set>

namespace korvane {
namespace {

struct Plan {
  long long id = 0;
  EntityList list;
  EntityPtr add(const std::string& layer, PointF a, PointF b, const std::string& linetype = "Continuous") {
    auto e = std::make_shared<DrawingEntity>("LINE", ++id);
    e->layer = layer;
    e->linetype = linetype;
    e->points = {a, b};
    list.push_back(e);
    return e;
  }
  void rect(const std::string& layer, double x0, double y0, double x1, double y1) {
    add(layer, {x0, y0}, {x1, y0});
    add(layer, {x1, y0}, {x1, y1});
    add(layer, {x1, y1}, {x0, y1});
    add(layer, {x0, y1}, {x0, y0});
  }
};

double face_area_at(const LineRoles& roles, PointF p, const std::set<std::string>& hidden = {}) {
  const geos::GeomPtr f = room_face_at(roles, p, 1.0, hidden);
  return f ? geos::area(*f) : 0.0;
}

TEST(LineRoles, WallBandsBoundAndDoorLeavesDoNot) {
  Plan p;
  p.rect("0", 0, 0, 4500, 1900);
  p.rect("0", 100, 100, 4400, 1800);
  for (double x : {2000.0, 2100.0}) {
    p.add("0", {x, 100}, {x, 500});
    p.add("0", {x, 1300}, {x, 1800});
  }
  p.add("0", {2000, 500}, {2100, 500});
  p.add("0", {2000, 1300}, {2100, 1300});
  const EntityPtr leaf = p.add("0", {2000, 500}, {1200, 500});
  const auto roles = LineRoles::classify(p.list, 1.0);
  ASSERT_TRUE(roles->has_walls());
  for (const EntityPtr& e : p.list) {
    EXPECT_EQ(roles->role_of(e->entity_id), e == leaf ? LineRole::never : LineRole::bounding) << e->entity_id;
  }
  // The opening is closed on both faces of the partition.
  EXPECT_EQ(roles->closure_count, 2u);
  EXPECT_NEAR(face_area_at(*roles, {600, 1200}), 1900.0 * 1700.0, 1e-6);
  EXPECT_NEAR(face_area_at(*roles, {3000, 1200}), 2300.0 * 1700.0, 1e-6);
  // Inside the wall band around the rooms: no room (nor the building's outline).
  EXPECT_EQ(face_area_at(*roles, {50, 1000}), 0.0);
}

TEST(LineRoles, PatternFamiliesNeverBound) {
  Plan p;
  p.rect("WALL", 0, 0, 3200, 3200);
  p.rect("WALL", 100, 100, 3100, 3100);
  EntityList boards;
  for (int k = 0; k < 14; ++k) boards.push_back(p.add("FINISH", {100, 300.0 + 200.0 * k}, {3100, 300.0 + 200.0 * k}));
  const auto roles = LineRoles::classify(p.list, 1.0);
  for (const EntityPtr& b : boards) EXPECT_EQ(roles->role_of(b->entity_id), LineRole::never);
  EXPECT_EQ(roles->pattern_count, 14u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(roles->role_of(p.list[i]->entity_id), LineRole::bounding) << i;
  EXPECT_NEAR(face_area_at(*roles, {1650, 1600}), 9e6, 1e-6);
  // A hidden wall layer closes nothing.
  EXPECT_EQ(face_area_at(*roles, {1650, 1600}, {"WALL"}), 0.0);
}

TEST(LineRoles, FixturesCentreAndAuxiliaryLinesNeverBound) {
  Plan p;
  p.rect("0", 0, 0, 10200, 1700);
  p.rect("0", 100, 100, 10100, 1600);
  const EntityPtr centre = p.add("0", {5100, 100}, {5100, 1600}, "CENTER");
  const EntityPtr aux = p.add("0", {8100, 100}, {8100, 1600}, "JWW_HOJO");
  // A bath tub with a rim of 60 in a corner.
  const std::size_t tub = p.list.size();
  p.rect("0", 100, 100, 1700, 900);
  p.rect("0", 160, 160, 1640, 840);
  const auto roles = LineRoles::classify(p.list, 1.0);
  EXPECT_EQ(roles->role_of(centre->entity_id), LineRole::never);
  EXPECT_EQ(roles->role_of(aux->entity_id), LineRole::never);
  for (std::size_t i = tub + 1; i < p.list.size(); ++i) {
    if (i == tub + 3) continue;  // the tub's west side lies on the wall face
    EXPECT_EQ(roles->role_of(p.list[i]->entity_id), LineRole::never) << i - tub;
  }
  EXPECT_NEAR(face_area_at(*roles, {3000, 800}), 10000.0 * 1500.0, 1e-6);
  EXPECT_NEAR(face_area_at(*roles, {900, 500}), 10000.0 * 1500.0, 1e-6);

  // Whole-drawing composition leaves the auxiliary line out as well.
  const ComposeLineInputs in = compose_line_inputs(p.list, 1.0, 0.0);
  EXPECT_EQ(std::count(in.lines.begin(), in.lines.end(), aux), 0);
  EXPECT_EQ(std::count(in.lines.begin(), in.lines.end(), centre), 0);
}

// A room of 5000 × 3000 inside walls of 100 on layer 0 with one line work
// drawn in it: a single line from wall to wall (straight, or turning once
// around a corner) parts the room; a counter front, a cabinet against the
// wall, a line crossed by another or met by another on its body (tatami
// edges), a diagonal and a line with a free end do not.
TEST(LineRoles, SingleLinePartitionsOnAnyLayer) {
  struct Case {
    const char* name;
    std::vector<std::pair<PointF, PointF>> lines;
    PointF click;
    double area;
  };
  const double whole = 5000.0 * 3000.0;
  const std::vector<Case> cases = {
      {"straight step", {{{1500, 0}, {1500, 3000}}}, {500, 1500}, 1500.0 * 3000.0},
      {"step around a corner", {{{0, 1000}, {1500, 1000}}, {{1500, 1000}, {1500, 0}}}, {500, 500}, 1500.0 * 1000.0},
      {"the rest of the room", {{{0, 1000}, {1500, 1000}}, {{1500, 1000}, {1500, 0}}}, {3000, 2000},
       whole - 1500.0 * 1000.0},
      {"counter front", {{{0, 2350}, {2500, 2350}}, {{2500, 2350}, {2500, 3000}}}, {500, 2700}, whole},
      {"cabinet against the wall",
       {{{1000, 3000}, {1000, 1800}}, {{1000, 1800}, {2000, 1800}}, {{2000, 1800}, {2000, 3000}}},
       {1500, 2700},
       whole},
      {"crossed line", {{{1500, 0}, {1500, 3000}}, {{1000, 1500}, {2000, 1500}}}, {500, 500}, whole},
      {"tatami edges", {{{1500, 0}, {1500, 3000}}, {{0, 1500}, {1500, 1500}}}, {2500, 1500}, whole},
      {"diagonal", {{{0, 1000}, {1000, 0}}}, {200, 200}, whole},
      {"free end", {{{1500, 0}, {1500, 2000}}}, {500, 1500}, whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plan p;
    p.rect("0", -100, -100, 5100, 3100);
    p.rect("0", 0, 0, 5000, 3000);
    for (const auto& [a, b] : c.lines) p.add("0", a, b);
    const auto roles = LineRoles::classify(p.list, 1.0);
    ASSERT_TRUE(roles->has_walls());
    EXPECT_NEAR(face_area_at(*roles, c.click), c.area, 1e-6 * c.area);
  }
}

// The rooms of a whole plan are the faces of the walls and the openings
// closed at their faces: two rooms beside a door, one room under floor
// boards; never the wall band, a column square or the jamb piece of an
// opening.
TEST(LineRoles, WholePlanRoomsAreTheFacesOfTheWalls) {
  struct Case {
    const char* name;
    bool boards;
    std::vector<double> areas;  // by lowest corner
  };
  const double column = 100.0 * 100.0;  // standing in the room's corner, outside the room
  for (const Case& c : {Case{"door", false, {1900.0 * 1700.0, 2300.0 * 1700.0 - column}},
                        Case{"boards", true, {4300.0 * 1700.0 - column}}}) {
    SCOPED_TRACE(c.name);
    Plan p;
    p.rect("0", 0, 0, 4500, 1900);
    p.rect("0", 100, 100, 4400, 1800);
    p.rect("0", 2200, 1700, 2300, 1800);  // a column square in the corner of the room
    if (c.boards) {
      for (int k = 1; k < 10; ++k) p.add("FINISH", {100, 100.0 + 170.0 * k}, {4400, 100.0 + 170.0 * k});
    } else {
      for (double x : {2000.0, 2100.0}) {
        p.add("0", {x, 100}, {x, 500});
        p.add("0", {x, 1300}, {x, 1800});
      }
      p.add("0", {2000, 500}, {2100, 500});
      p.add("0", {2000, 1300}, {2100, 1300});
      p.add("0", {2000, 500}, {1200, 500});  // the door leaf
    }
    const auto roles = LineRoles::classify(p.list, 1.0);
    const std::vector<PointList> rooms = plan_room_outlines(*roles, 1.0, {});
    ASSERT_EQ(rooms.size(), c.areas.size());
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      const geos::GeomPtr g = geos::make_polygon(rooms[i]);
      EXPECT_NEAR(geos::area(*g), c.areas[i], 1e-6 * c.areas[i]);
    }
  }
}

TEST(LineRoles, SingleLineDrawingHasNoWalls) {
  Plan p;
  p.rect("0", 0, 0, 4000, 3000);
  p.rect("0", 4000, 0, 8000, 3000);
  const auto roles = LineRoles::classify(p.list, 1.0);
  EXPECT_FALSE(roles->has_walls());
}

// The kept roles hold while the canvas's line work keeps its generation:
// an edit of lines moves it on and the roles are made again (showing the
// edit); what is no edit of lines (a composed region added by a click, a
// selection, a view change) keeps them.
TEST(LineRoles, KeptWhileTheLineWorkKeepsItsGeneration) {
  CanvasModel canvas;
  Plan p;
  p.rect("WALL", 0, 0, 4000, 3000);
  p.rect("WALL", 100, 100, 3900, 2900);
  canvas.set_entities(p.list);
  const PointF inside{2000, 1500};
  const auto first = canvas_line_roles(canvas, inside);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->role_of(canvas.entities[0]->entity_id), LineRole::bounding);

  // No edits of lines.
  auto region = std::make_shared<DrawingEntity>("LWPOLYLINE", 900);
  region->is_composed = true;
  region->points = {{100, 100}, {3900, 100}, {3900, 2900}, {100, 2900}};
  canvas.entities.push_back(region);
  canvas.entities[0]->selected = true;
  canvas._scale = 3.0;
  canvas._offset = {50, 60};
  EXPECT_EQ(canvas_line_roles(canvas, inside), first);
  EXPECT_EQ(click_line_roles(canvas, inside), first);

  // An edit of lines: the outer wall's bottom face deleted.
  canvas.entities[0]->deleted = true;
  note_line_work_changed(canvas);
  const auto second = canvas_line_roles(canvas, inside);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->role_of(canvas.entities[0]->entity_id), LineRole::never);
  EXPECT_EQ(canvas_line_roles(canvas, inside), second);
  // A drawing set anew is line work of its own.
  canvas.set_entities(p.list);
  EXPECT_NE(canvas_line_roles(canvas, inside), second);
}

// After an edit of lines a click never works the roles out on its own
// thread: a worker does, and until it is done the click has no roles (never
// the roles of the lines before the edit); a later edit while it runs makes
// its answer void.
TEST(LineRoles, AfterALineEditTheRolesComeFromAWorker) {
  // Rooms enough for the worker to take a while: 60 × 40 rooms in double walls.
  Plan p;
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 40; ++j) {
      p.rect("WALL", i * 4000.0, j * 3000.0, i * 4000.0 + 4000, j * 3000.0 + 3000);
      p.rect("WALL", i * 4000.0 + 100, j * 3000.0 + 100, i * 4000.0 + 3900, j * 3000.0 + 2900);
    }
  LineRolesCache cache;
  const auto before = current_line_roles(cache, p.list, 1.0, 1);
  ASSERT_TRUE(before);
  const long long edited = p.list[0]->entity_id, later = p.list[4]->entity_id;
  ASSERT_EQ(before->role_of(edited), LineRole::bounding);

  p.list[0]->deleted = true;  // generation 2
  EXPECT_EQ(current_line_roles(cache, p.list, 1.0, 2, std::chrono::milliseconds(0)), nullptr);
  p.list[4]->deleted = true;  // generation 3, while the worker for 2 runs
  EXPECT_EQ(current_line_roles(cache, p.list, 1.0, 3, std::chrono::milliseconds(0)), nullptr);
  const auto after = current_line_roles(cache, p.list, 1.0, 3);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->role_of(edited), LineRole::never);
  EXPECT_EQ(after->role_of(later), LineRole::never);
  // Kept from now on, with or without a wait.
  EXPECT_EQ(current_line_roles(cache, p.list, 1.0, 3, std::chrono::milliseconds(0)), after);
}

}  // namespace
}  // namespace korvane
