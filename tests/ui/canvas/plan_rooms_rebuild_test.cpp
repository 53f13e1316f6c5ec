// The whole-drawing regions of a plan with walls are its rooms from the
// moment it is opened, and follow every edit of its lines, while the
// window's thread never classifies the line work: the roles and the room
// outlines come from workers, and until they are there the regions stay
// as they were. Offscreen 800 × 600 canvases with a real learning store;
// the plans are written as DXF files and opened by the real load road.
#include "core/picking/compose_at_click.h"
#include "core/picking/line_roles.h"
#include "core/picking/plan_rooms.h"
#include "io/reader/drawing_loader.h"
#include "support/measure_canvas.h"
#include "support/plan_corpus.h"
#include "support/plan_room_regions.h"
#include "support/scoped_env.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace korvane {
namespace {

using testing::CorpusRoom;
using testing::PlanDxf;

const double kWest = 1900.0 * 1700.0, kEast = 2300.0 * 1700.0, kThrough = kWest + kEast + 100.0 * 800.0;

std::vector<CorpusRoom> door_rooms() {
  return {{"west", testing::box_outline(100, 100, 2000, 1800), {600, 1200}},
          {"east", testing::box_outline(2100, 100, 4400, 1800), {3000, 900}}};
}

std::vector<CorpusRoom> through_room() {
  // Both rooms and the opening between the partition's ends.
  return {{"through",
           {{100, 100}, {2000, 100}, {2000, 500}, {2100, 500}, {2100, 100}, {4400, 100}, {4400, 1800}, {2100, 1800},
            {2100, 1300}, {2000, 1300}, {2000, 1800}, {100, 1800}},
           {600, 1200}}};
}

struct PlanRoomsRebuild : ::testing::Test {
  QTemporaryDir store;
  testing::ScopedEnv env;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  testing::RecordingCanvasHost host{QStringLiteral("/drawings/fixture.dxf"), QStringLiteral("feedc0de")};
  DrawingView view;
  void SetUp() override { testing::prepare_click_canvas(view, host, env, store); }

  // Opens the plan the way the window does: the regions of the load, then
  // the roles' worker, the rooms once it and the rooms' worker are done.
  void open(DrawingView& v, const PlanDxf& plan, const QString& name) {
    const QString path = store.filePath(name);
    ASSERT_TRUE(plan.write(path));
    const DxfLoadResult loaded = load_drawing(path.toStdString());
    v.set_entities(loaded.entities);
    v._rebuild_source_to_composed();
    v._fit_view();
    start_canvas_line_roles(v);
    v._plan_rooms_after_load();
  }
  static bool settle(DrawingView& v) {
    return QTest::qWaitFor([&] { return v._line_work.wait == RegionsWait::none; }, 30000);
  }
  static std::vector<double> region_areas(const DrawingView& v) {
    std::vector<double> out;
    for (const EntityPtr& e : testing::automatic_regions(v.entities)) out.push_back(e->area);
    std::sort(out.begin(), out.end());
    return out;
  }
  EntityPtr line_work(const std::function<bool(const DrawingEntity&)>& take) const {
    for (const EntityPtr& e : view.entities)
      if (!e->is_composed && take(*e)) return e;
    return nullptr;
  }
};

TEST_F(PlanRoomsRebuild, EditsGiveTheRoomsOfAFreshLoadWithoutClassifyingOnTheWindowsThread) {
  const std::size_t classified_here = classifications_on_this_thread();
  QSignalSpy rebuilt(&view, &DrawingView::regionsRebuilt);
  open(view, testing::door_plan(true, true), QStringLiteral("door.dxf"));
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(rebuilt.count(), 1);
  const EntityList at_load = testing::automatic_regions(view.entities);
  EXPECT_EQ(at_load.size(), 2u);
  testing::expect_each_room_once(at_load, door_rooms(), 1e-9);

  view.app_mode = AppMode::EDIT;
  view.edit_submode = "edit_select";
  const EntityPtr leaf = line_work([](const DrawingEntity& e) {
    return e.entity_type == "LINE" && e.points.size() == 2 && e.points.front().y == 500 && e.points.back().y == 500 &&
           std::min(e.points.front().x, e.points.back().x) == 1200;
  });
  const EntityPtr swing = line_work([](const DrawingEntity& e) { return e.entity_type == "ARC"; });
  ASSERT_TRUE(leaf && swing);

  struct Step {
    const char* name;
    std::function<void()> edit;
    PlanDxf fresh;  // the plan drawn as it is after the step
    std::vector<CorpusRoom> rooms;
    std::vector<double> areas;
  };
  const std::vector<Step> steps{
      {"door deleted",
       [&] {
         view._edit_selected = {leaf, swing};
         QTest::keyClick(&view, Qt::Key_Delete);
       },
       testing::door_plan(true, false), through_room(), {kThrough}},
      {"undo", [&] { view.edit_history().undo(); }, testing::door_plan(true, true), door_rooms(), {kWest, kEast}},
      {"redo", [&] { view.edit_history().redo(); }, testing::door_plan(true, false), through_room(), {kThrough}},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::vector<double> before = region_areas(view);
    const int emitted = rebuilt.count();
    step.edit();
    // The edit returns at once: the regions are those before it until the
    // workers are done with the edited lines.
    EXPECT_EQ(region_areas(view), before);
    ASSERT_TRUE(settle(view));
    EXPECT_EQ(rebuilt.count(), emitted + 1);
    const std::vector<double> after = region_areas(view);
    ASSERT_EQ(after.size(), step.areas.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], step.areas[i], 1e-9 * step.areas[i]);
    testing::expect_each_room_once(testing::automatic_regions(view.entities), step.rooms, 1e-9);

    DrawingView fresh;
    testing::prepare_click_canvas(fresh, host, env, store);
    open(fresh, step.fresh, QStringLiteral("fresh%1.dxf").arg(++n));
    ASSERT_TRUE(settle(fresh));
    const std::vector<double> loaded = region_areas(fresh);
    ASSERT_EQ(loaded.size(), after.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(loaded[i], after[i], 1e-9 * after[i]);
  }
  EXPECT_EQ(classifications_on_this_thread(), classified_here);
}

// A selected room stays selected when the edit's rooms replace the regions,
// and the rooms of an edit made while the workers run for an earlier one
// are those of the last edit.
TEST_F(PlanRoomsRebuild, TheSelectionAndTheLastOfQuickEditsHold) {
  const std::size_t classified_here = classifications_on_this_thread();
  open(view, testing::door_plan(true, true), QStringLiteral("door.dxf"));
  ASSERT_TRUE(settle(view));
  EntityPtr east;
  for (const EntityPtr& r : testing::automatic_regions(view.entities))
    if (_point_in_polygon(3000, 900, r->points)) east = r;
  ASSERT_TRUE(east);
  east->selected = true;

  view.app_mode = AppMode::EDIT;
  view.edit_submode = "edit_select";
  // The door's swing deleted and put back at once, before the workers are
  // done with the first edit: the rooms come back as they were, the east
  // room selected.
  const EntityPtr swing = line_work([](const DrawingEntity& e) { return e.entity_type == "ARC"; });
  ASSERT_TRUE(swing);
  view._edit_selected = {swing};
  QTest::keyClick(&view, Qt::Key_Delete);
  view.edit_history().undo();
  ASSERT_TRUE(settle(view));
  const EntityList regions = testing::automatic_regions(view.entities);
  testing::expect_each_room_once(regions, door_rooms(), 1e-9);
  std::size_t selected = 0;
  for (const EntityPtr& r : regions) {
    if (!r->selected) continue;
    ++selected;
    EXPECT_TRUE(_point_in_polygon(3000, 900, r->points));
  }
  EXPECT_EQ(selected, 1u);
  EXPECT_EQ(classifications_on_this_thread(), classified_here);
}

// A drawing without walls keeps the regions of its load, and a rebuild
// after an edit takes the line composition at once, as before.
TEST_F(PlanRoomsRebuild, ADrawingWithoutWallsKeepsTheLineComposition) {
  // Four squares of single lines in a row.
  PlanDxf single;
  for (double x : {0.0, 2000.0, 4000.0, 6000.0}) single.rect("0", x, 0, x + 1000, 1000);
  open(view, single, QStringLiteral("single.dxf"));
  const std::vector<double> at_load = region_areas(view);
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(region_areas(view), at_load);
  view._rebuild_composed();
  const std::vector<double> rebuilt(4, 1000.0 * 1000.0);
  EXPECT_EQ(region_areas(view), rebuilt);
  ASSERT_TRUE(settle(view));
  EXPECT_EQ(region_areas(view), rebuilt);
}

}  // namespace
}  // namespace korvane
