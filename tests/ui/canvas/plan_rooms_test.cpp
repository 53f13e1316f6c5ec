// A click inside a room of a plan gives that room, whole, once: small plans
// written as DXF files and opened by the real load road (whole-drawing
// composition included), clicked at the fitted view and zoomed in on an
// offscreen 800 × 600 canvas with a real learning store. Every expected
// area is the face inside the wall faces, worked out from the coordinates
// the fixture was drawn with.
#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/picking/compose_at_click.h"
#include "io/reader/drawing_loader.h"
#include "support/canvas_line_work.h"
#include "support/measure_canvas.h"
#include "support/plan_corpus.h"
#include "support/scoped_env.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing::PlanDxf;

struct PlanRooms : ::testing::Test {
  QTemporaryDir store;
  testing::ScopedEnv env;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  testing::RecordingCanvasHost host{QStringLiteral("/drawings/fixture.dxf"), QStringLiteral("feedc0de")};
  DrawingView view;
  void SetUp() override { testing::prepare_click_canvas(view, host, env, store); }
  // Writes and opens the plan the way the window does (composed regions of the load included).
  void open(const PlanDxf& plan) {
    const QString path = store.filePath(QStringLiteral("plan.dxf"));
    ASSERT_TRUE(plan.write(path));
    const DxfLoadResult loaded = load_drawing(path.toStdString());
    view.set_entities(loaded.entities);
    view._rebuild_source_to_composed();
    view._fit_view();
  }
  void look_at(double x0, double y0, double x1, double y1) {
    const double s = std::min(800.0 / (x1 - x0), 600.0 / (y1 - y0));
    view._scale = s;
    view._offset = {400.0 - s * (x0 + x1) / 2.0, 300.0 + s * (y0 + y1) / 2.0};
  }
  QPointF at(PointF p) const { return {p.x * view._scale + view._offset.x, -p.y * view._scale + view._offset.y}; }
  void click(PointF p) { view.measure_tool().apply_click_toggle(at(p), false, false); }
  std::vector<EntityPtr> selected() const {
    std::vector<EntityPtr> out;
    for (const EntityPtr& e : view.entities)
      if (e && e->selected && !e->deleted) out.push_back(e);
    return out;
  }
  void clear_selection() {
    for (const EntityPtr& e : view.entities) e->selected = false;
  }
  // One click: exactly the one room of `area` is selected afterwards.
  void expect_room(PointF p, double area, double rel = 1e-6) {
    clear_selection();
    click(p);
    const std::vector<EntityPtr> sel = selected();
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_NEAR(sel[0]->area, area, rel * area) << sel[0]->area / 1e6 << " m²";
    EXPECT_GT(sel[0]->points.size(), 2u);
  }
  // Each room at the fitted view, with the room in view, and through a view
  // smaller than the room.
  void expect_every_room(const std::vector<testing::CorpusRoom>& rooms, double rel) {
    for (const testing::CorpusRoom& room : rooms) {
      SCOPED_TRACE(room.name);
      const double want = testing::outline_area(room.outline);
      view._fit_view();
      expect_room(room.click, want, rel);
      const BBox b = bbox_of(room.outline);
      const double mx = 0.3 * (b.max_x - b.min_x), my = 0.3 * (b.max_y - b.min_y);
      look_at(b.min_x - mx, b.min_y - my, b.max_x + mx, b.max_y + my);
      expect_room(room.click, want, rel);
      look_at(room.click.x - 250, room.click.y - 190, room.click.x + 250, room.click.y + 190);
      expect_room(room.click, want, rel);
    }
  }
};

// The partition with a door drawn in its opening closes the room at the
// partition's face; the leaf and the swing do not cut it. A bare opening
// with no door drawn is a passage: both rooms and the opening are one face.
TEST_F(PlanRooms, DoorOpeningIsClosedAtTheWallFace) {
  struct Case {
    bool opening, door;
    double west, east;
  };
  const double west = 1900.0 * 1700.0, east = 2300.0 * 1700.0, through = west + east + 100.0 * 800.0;
  for (const Case c : {Case{false, false, west, east}, Case{true, false, through, through},
                       Case{true, true, west, east}}) {
    SCOPED_TRACE(std::to_string(c.opening) + std::to_string(c.door));
    open(testing::door_plan(c.opening, c.door));
    expect_room({600, 1200}, c.west);
    expect_room({1700, 700}, c.west);  // inside the swing
    expect_room({3000, 900}, c.east);
    look_at(0, 0, 2100, 1900);
    expect_room({600, 1200}, c.west);
  }
}

TEST_F(PlanRooms, RoomWinsOverARegionAcrossWalls) {
  open(testing::two_rooms_plan());
  expect_room({1000, 1000}, 2950.0 * 1900.0);
  expect_room({4500, 800}, 2950.0 * 1900.0);
  expect_room({3000, -800}, 6000.0 * 1500.0);
  // A region composed over both rooms holds the partition: no room.
  for (const EntityPtr& e : view.entities) {
    if (!e->is_composed || !e->selected) continue;
    EXPECT_LE(e->area, 6000.0 * 1500.0 * (1 + 1e-9));
  }
}

TEST_F(PlanRooms, PatternLinesDoNotSplitTheRoom) {
  open(testing::boards_plan());
  expect_room({1650, 1600}, 3000.0 * 3000.0);
  expect_room({1650, 400}, 3000.0 * 3000.0);
  // With FINISH hidden the empty room is found alike, and no hidden line is picked.
  view._hidden_layers = {"FINISH"};
  expect_room({1650, 1600}, 3000.0 * 3000.0);
  expect_room({1650, 1300.5}, 3000.0 * 3000.0);
  view._hidden_layers.clear();

  open(testing::tatami_plan());
  expect_room({400, 400}, 2730.0 * 3640.0);
  expect_room({1365, 2700}, 2730.0 * 3640.0);
}

TEST_F(PlanRooms, FixturesAndDoorLeavesBelongToTheRoom) {
  open(testing::kitchen_plan());
  expect_room({600, 1000}, 3500.0 * 2600.0);
  expect_room({1300, 300}, 3500.0 * 2600.0);
  expect_room({2800, 1500}, 3500.0 * 2600.0);
}

TEST_F(PlanRooms, CentreAndAuxiliaryLinesAreNoWalls) {
  open(testing::corridor_plan());
  for (PointF p : {PointF{2000, 800}, PointF{6500, 800}, PointF{9000, 800}}) {
    SCOPED_TRACE(p.x);
    expect_room(p, 10000.0 * 1500.0);
  }
}

// A hall of 12 × 8 m seen through a view of 2 m: the room is still found; a
// click where the walls close nothing says so and selects nothing.
TEST_F(PlanRooms, RoomLargerThanTheViewAndNothingClosed) {
  PlanDxf d;
  d.rect("0", 0, 0, 12200, 8200).rect("0", 100, 100, 12100, 8100);
  // An open court: three walls only.
  d.line("0", {14000, 0}, {14000, 4000}).line("0", {14100, 0}, {14100, 4000});
  d.line("0", {14000, 0}, {18000, 0}).line("0", {14000, -100}, {18000, -100}).line("0", {14000, -100}, {14000, 0});
  open(d);
  look_at(5000, 3000, 7000, 4500);
  expect_room({6000, 4000}, 12000.0 * 8000.0);
  view._fit_view();
  clear_selection();
  host.messages.clear();
  click({16000, 2000});
  EXPECT_TRUE(selected().empty());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().first, QStringLiteral("閉じた領域が見つかりません…"));
}

TEST_F(PlanRooms, EveryRoomOfTheHousePlanIsFoundWhole) {
  const std::string path = std::string(KORVANE_TEST_DATA_DIR) + "/jww/plans/wooden_house_plan.jww";
  const DxfLoadResult loaded = load_drawing(path);
  view.set_entities(loaded.entities);
  view._rebuild_source_to_composed();
  // Read from the file's coordinates: within a hundredth of a per cent.
  expect_every_room(testing::house_rooms(), 1e-4);
  // Clicked twice, a room is measured once and then taken out.
  view._fit_view();
  clear_selection();
  click({11300, 6900});
  click({11300, 6900});
  EXPECT_TRUE(selected().empty());
}

// Floors of an apartment block and an office drawn as real CAD plans are:
// walls of 180 and 200 between columns of 600 and 800 (the rooms' corners
// cut by the columns), centre lines, dimensions, hatches, fixtures, floor
// boards and tiles, stair treads, a lift car in its shaft, desks placed as
// blocks, a ceiling grid. Every room, each dwelling's and the core's, the
// corridors and the open office, is found whole: its area is the one of its
// wall faces within a tenth of a per cent.
TEST_F(PlanRooms, EveryRoomOfTheApartmentAndOfficeFloorsIsFoundWhole) {
  struct Floor {
    const char* name;
    PlanDxf dxf;
    std::vector<testing::CorpusRoom> rooms;
  };
  for (const Floor& f : {Floor{"apartment", testing::apartment_plan(), testing::apartment_rooms()},
                         Floor{"office", testing::office_plan(), testing::office_rooms()}}) {
    SCOPED_TRACE(f.name);
    open(f.dxf);
    // The drawing holds what it is made of: blocks placed, centre lines by
    // their layer's line type, hatches.
    std::size_t centre = 0, hatches = 0, placed = 0;
    for (const EntityPtr& e : view.entities) {
      centre += e->linetype == "CENTER";
      hatches += e->entity_type == "HATCH";
      placed += e->layer == "家具";
    }
    EXPECT_GT(centre, 4u);
    EXPECT_GT(hatches, 7u);
    EXPECT_GT(placed, 20u);
    expect_every_room(f.rooms, 1e-3);
  }
}

}  // namespace
}  // namespace korvane
