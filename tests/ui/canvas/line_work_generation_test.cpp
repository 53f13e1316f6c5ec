// The line roles a click reads are those of the canvas's present line work:
// every road that edits lines moves the line work's generation on, and the
// roles read afterwards are those of the edited lines; what edits no line
// keeps the roles as they were.
#include "core/canvas/canvas_fixtures.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/line_roles.h"
#include "core/picking/line_work_generation.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace korvane {
namespace {

using testing_canvas::make_line;

// Two rooms of 4 × 3 m in 100 mm double walls, as lines on a wall layer.
// Drawing (x, y) lies at widget (100 + x / 20, 500 − y / 20).
class LineWorkGeneration : public ::testing::Test {
 protected:
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  DrawingView view;

  static EntityList two_rooms() {
    EntityList out;
    long long id = 0;
    auto rect = [&](double x0, double y0, double x1, double y1) {
      for (auto [a, b] : {std::pair{PointF{x0, y0}, PointF{x1, y0}}, std::pair{PointF{x1, y0}, PointF{x1, y1}},
                          std::pair{PointF{x1, y1}, PointF{x0, y1}}, std::pair{PointF{x0, y1}, PointF{x0, y0}}}) {
        EntityPtr e = make_line(++id, a.x, a.y, b.x, b.y);
        e->layer = "WALL";
        out.push_back(e);
      }
    };
    rect(0, 0, 8200, 3200);
    rect(100, 100, 4050, 3100);
    rect(4150, 100, 8100, 3100);
    return out;
  }
  void SetUp() override {
    view.resize(800, 600);
    view.set_entities(two_rooms());
    view.app_mode = AppMode::EDIT;
    view.edit_submode = "edit_select";
    view._scale = 0.05;
    view._offset = {100.0, 500.0};
    view._rebuild_spatial_index();
  }
  static QPoint screen(double x, double y) {
    return QPoint(static_cast<int>(std::lround(100 + x / 20)), static_cast<int>(std::lround(500 - y / 20)));
  }
  void press(QPoint p) { QTest::mousePress(&view, Qt::LeftButton, {}, p); }
  void move(QPoint p) {
    QMouseEvent ev(QEvent::MouseMove, QPointF(p), view.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(&view, &ev);
  }
  void release(QPoint p) { QTest::mouseRelease(&view, Qt::LeftButton, {}, p); }
  void drag(QPoint from, QPoint to) {
    press(from);
    move(to);
    release(to);
  }
  std::shared_ptr<const LineRoles> roles() { return canvas_line_roles(view, {2000, 1500}); }
  // The roles read equal those of the present lines, classified afresh.
  void expect_roles_of_the_present_lines() {
    const auto kept = roles();
    const auto fresh = LineRoles::classify(view.entities, 1.0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->segments().size(), fresh->segments().size());
    for (const EntityPtr& e : view.entities)
      EXPECT_EQ(kept->role_of(e->entity_id), fresh->role_of(e->entity_id)) << "entity " << e->entity_id;
  }
};

TEST_F(LineWorkGeneration, EveryEditOfLinesGivesTheRolesOfTheEditedLines) {
  struct Road {
    const char* name;
    std::function<void()> edit;
  };
  const std::vector<Road> roads{
      // The partition's west face dragged 500 mm into the west room.
      {"vertex drag", [&] { drag(screen(4050, 100), screen(3550, 100)); }},
      {"edit undo", [&] { view.edit_history().undo(); }},
      {"edit redo", [&] { view.edit_history().redo(); }},
      {"copy and paste",
       [&] {
         view._edit_selected = {view.entities[4]};
         view.tools().edit.copy();
         view.tools().edit.paste();
       }},
      // The menu's delete on the east room's north face ("🗑 … を削除").
      {"menu delete",
       [&] {
         prompts.menu_answers = {2};
         view.tools().edit.context_menu(QPointF(screen(6000, 3100)), QPoint());
       }},
      {"a drawing set", [&] { view.set_entities(two_rooms()); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const auto before = roles();
    const std::uint64_t generation = line_work_generation(view);
    road.edit();
    EXPECT_GT(line_work_generation(view), generation);
    EXPECT_NE(roles(), before);
    expect_roles_of_the_present_lines();
  }
}

TEST_F(LineWorkGeneration, WhatEditsNoLineKeepsTheRoles) {
  const auto before = roles();
  const std::uint64_t generation = line_work_generation(view);
  // A click selecting a line, a rubber band over nothing, a view change.
  press(screen(2000, 3200));
  release(screen(2000, 3200));
  drag(screen(9000, 4000), screen(9500, 4500));
  view._scale = 0.08;
  view._offset = {50.0, 550.0};
  view.update();
  QApplication::processEvents();
  EXPECT_EQ(line_work_generation(view), generation);
  EXPECT_EQ(roles(), before);
}

// After an edit the roles are worked out on a worker once the edits pause:
// the click then finds them made for the edited lines.
TEST_F(LineWorkGeneration, TheRolesOfAnEditAreMadeOnAWorkerBeforeTheNextClick) {
  roles();
  drag(screen(4050, 100), screen(3550, 100));
  QTest::qWait(600);
  const auto ready = click_line_roles(view, {2000, 1500});
  ASSERT_TRUE(ready);
  expect_roles_of_the_present_lines();
  EXPECT_EQ(roles(), ready);
}

}  // namespace
}  // namespace korvane
