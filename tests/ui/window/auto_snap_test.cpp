// The edit panel's endpoint snapping: broken corners are joined and the
// room they close is composed at once.
#include "window_fixture.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QDoubleSpinBox>
#include <QPushButton>

namespace korvane {
namespace {

using testing::WindowTest;

// Calls auto-snap first with no drawing loaded, where it asks for one, then loads a room with
// three open corners, clicks the panel's snap button and reads the result back from the completion
// message and the canvas entities. Dialogs go through the fixture's prompts object: answers are
// queued before the call and the boxes shown are read after it, so the list is cleared between the
// two stages.
TEST_F(WindowTest, AutoSnapJoinsBrokenCornersAndComposesTheRoom) {
  prompts.answers.push_back(QMessageBox::Ok);
  window->compose()._auto_snap();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("DXFを先に読み込んでください。"));
  prompts.shown.clear();

  // A 1000 × 800 room whose corners miss by 15 units, and a frame far away.
  const std::string body = testing::dxf_line(0, 0, 1000, 0) + testing::dxf_line(1015, 0, 1000, 800) +
                           testing::dxf_line(1000, 815, 0, 800) + testing::dxf_line(0, 785, 0, 0) +
                           testing::dxf_line(-20000, -20000, 20000, -20000) +
                           testing::dxf_line(20000, -20000, 20000, 20000);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("broken.dxf"), testing::dxf_of(body))));
  auto rooms = [&] {
    int n = 0;
    // The comparison is exact, so a region counts only if snapping leaves corners that enclose
    // 1000 × 800 = 800,000; a corner left 15 units off would change the area.
    for (const EntityPtr& e : window->_view->entities) n += e->is_composed && e->area == 800000.0;
    return n;
  };
  EXPECT_EQ(rooms(), 0);
  ASSERT_TRUE(window->edit().widgets()._snap_tol_spin);
  EXPECT_EQ(window->edit().widgets()._snap_tol_spin->value(), 20.0);
  EXPECT_EQ(window->edit().widgets()._btn_auto_snap->text(), QStringLiteral("⚡ 端点を自動スナップ接続"));
  window->edit().widgets()._btn_auto_snap->click();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("完了"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("端点を 3 箇所スナップ接続しました。\nLINE自動接続ポリゴン: ")));
  EXPECT_EQ(rooms(), 1);
}

}  // namespace
}  // namespace korvane
