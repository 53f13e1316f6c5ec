// The house plan opened through the window's own road (its line roles
// classified on a worker while the drawing opens) and clicked room by room
// at the fitted view: each click measures its room, whole, once.
#include "window_fixture.h"

#include "support/plan_corpus.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/drawing_open_controller.h"

namespace korvane {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, HousePlanRoomsByClickAfterOpening) {
  const QString path =
      QString::fromStdString(std::string(KORVANE_TEST_DATA_DIR) + "/jww/plans/wooden_house_plan.jww");
  ASSERT_TRUE(window->drawing_open()._load_jww(path));
  DrawingView& v = *window->_view;
  v._fit_view();
  for (const testing::CorpusRoom& room : testing::house_rooms()) {
    SCOPED_TRACE(room.name);
    for (const EntityPtr& e : v.entities) e->selected = false;
    v.measure_tool().apply_click_toggle(QPointF(room.click.x * v._scale + v._offset.x, -room.click.y * v._scale + v._offset.y),
                          false, false);
    std::vector<EntityPtr> sel;
    for (const EntityPtr& e : v.entities)
      if (e->selected && !e->deleted) sel.push_back(e);
    ASSERT_EQ(sel.size(), 1u);
    const double want = testing::outline_area(room.outline);
    EXPECT_NEAR(sel[0]->area, want, 1e-4 * want);
  }
}

}  // namespace
}  // namespace korvane
