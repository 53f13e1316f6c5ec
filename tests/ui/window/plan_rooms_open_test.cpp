// A plan opened in the offscreen window: once the workers of its line work
// are done, its whole-drawing regions are its rooms (each room once at its
// area from the wall faces, none overlapping, none across a wall), the
// window's list and table follow them, the drawing counts as unchanged,
// and the window's thread never classified the line work.
#include "window_fixture.h"

#include "core/picking/line_roles.h"
#include "support/plan_corpus.h"
#include "support/plan_room_regions.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/project_controller.h"

#include <QTest>

namespace korvane {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, OpenedPlansShowTheirRoomsAsRegions) {
  for (const testing::CorpusPlan& plan : testing::plan_corpus()) {
    SCOPED_TRACE(plan.name);
    const std::size_t classified_here = classifications_on_this_thread();
    if (plan.file.empty()) {
      const QString path = QDir(files.path()).filePath(QString::fromStdString(plan.name) + QStringLiteral(".dxf"));
      ASSERT_TRUE(plan.dxf.write(path));
      ASSERT_TRUE(window->drawing_open()._load_dxf(path, true));
    } else {
      ASSERT_TRUE(window->drawing_open()._load_jww(QString::fromStdString(std::string(KORVANE_TEST_DATA_DIR) + "/" + plan.file)));
    }
    DrawingView& v = *window->_view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return v._line_work.wait == RegionsWait::none; }, 60000));
    testing::expect_each_room_once(testing::automatic_regions(v.entities), plan.rooms, 1e-3);
    EXPECT_EQ(window->drawing_open().figures(), v.entities);
    EXPECT_FALSE(window->project().unsaved());
    EXPECT_EQ(classifications_on_this_thread(), classified_here);
  }
}

}  // namespace
}  // namespace korvane
