// Delete mode, split mode, the shape menu entry, the Delete key and paste at
// the mouse on the real canvas, offscreen.
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "support/canvas_line_work.h"
#include "support/manual_shapes.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvane {
namespace {


// 800 × 600 canvas in manual mode, drawing (x, y) at screen (100 + x, 500 − y).
class ManualShapeClicks : public ::testing::Test {
 protected:
  // Drawing and widget pixels match one to one, with y flipped, so the test coordinates can be
  // checked by hand: A covers (0, 0)–(200, 100) and B covers (300, 0)–(400, 100).
  void SetUp() override {
    view.resize(800, 600);
    view.app_mode = AppMode::MANUAL;
    view._main_window_ref = &host;
    view._scale = 1.0;
    view._offset = {100.0, 500.0};
    a = testing::closed_rect_shape(0, 0, 0, 200, 100);
    b = testing::closed_rect_shape(1, 300, 0, 100, 100);
    view._manual_shapes = {a, b};
    // Ids 0 and 1 are taken by a and b, so the next free id has to start at 2.
    view._manual_next_id = 2;
  }
  static QPointF screen(double x, double y) { return {100.0 + x, 500.0 - y}; }
  // sendEvent delivers synchronously, so the effects of a click can be checked as soon as this
  // returns. The release carries NoButton as its held buttons, since the button is already up by
  // then.
  void click(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent press(QEvent::MouseButtonPress, pos, view.mapToGlobal(pos), button, button, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, view.mapToGlobal(pos), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
  }
  void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent ev(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(&view, &ev);
  }
  // With no message yet this gives an empty string, so a comparison fails normally instead of
  // calling back() on an empty list.
  QString last() const { return host.messages.empty() ? QString() : host.messages.back().first; }

  testing::ScriptedPrompter prompter;
  ScopedPrompter scoped{&prompter};
  // Declared before view and therefore destroyed after it: the view holds a raw pointer to the
  // host.
  testing::RecordingCanvasHost host;
  DrawingView view;
  std::shared_ptr<ManualShape> a, b;
};

TEST_F(ManualShapeClicks, DeleteModeClickDeletesTheShapeUnderTheMouse) {
  view.tools().manual.set_delete_mode(true);
  // An unfinished trace is in place so that the test can tell a delete click from one that adds a
  // vertex.
  view._manual_current = std::make_shared<ManualShape>(2);
  view._manual_current->vertices = {{0, 300}, {50, 300}};
  click(screen(600, 300));
  EXPECT_EQ(last(), QStringLiteral("🗑 削除モード: クリック位置に手動計測の図形がありません（消したい図形の内側をクリック）"));
  EXPECT_EQ(host.messages.back().second, 4000);
  EXPECT_EQ(view._manual_shapes.size(), 2u);

  click(screen(50, 50));
  EXPECT_EQ(last(), QStringLiteral("🗑 削除モード: 図形 A を削除しました（戻る/Ctrl+Z で復元）。続けてクリックで削除"));
  ASSERT_EQ(view._manual_shapes.size(), 1u);
  // Labels follow the order of the remaining shapes: with A gone, B moves up.
  EXPECT_EQ(b->label, "A");
  EXPECT_EQ(view._manual_current->vertices.size(), 2u) << "the shape in progress is untouched";
  key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view._manual_shapes.size(), 2u);
}

TEST_F(ManualShapeClicks, SplitModeTakesTwoClicksAndEscapeDropsTheFirst) {
  view.tools().manual.set_split_mode(true);
  QSignalSpy changed(&view, &DrawingView::manualShapesChanged);
  // The point lies 50 units below A's lower edge, so the cutting line starts outside the shape.
  click(screen(100, -50));
  ASSERT_TRUE(view.tools().manual.split_first());
  EXPECT_EQ(last(), QStringLiteral("✂ 線で分ける: 2 点目をクリック（図形を端から端まで横切るように）。Esc で取消し"));
  key(Qt::Key_Escape);
  EXPECT_FALSE(view.tools().manual.split_first());
  EXPECT_EQ(last(), QStringLiteral("線で分ける: 1 点目を取り消しました"));

  click(screen(100, -50));
  click(screen(100, 50));  // ends inside A
  EXPECT_EQ(last(), QStringLiteral("✂ 線で分ける: 線が図形を端から端まで横切っていません（何も変えていません）"));
  EXPECT_EQ(view._manual_shapes.size(), 2u);
  EXPECT_FALSE(view._manual_current) << "split clicks never trace";

  // Both points are clicked again. Had the refused line left its first point pending, this click
  // would have counted as the second one.
  click(screen(100, -50));
  // The line x = 100 runs from y = −50 to 150 and crosses both long edges, cutting the 200 × 100
  // rectangle into two pieces whose areas sum to 20000.
  click(screen(100, 150));
  EXPECT_EQ(last(), QStringLiteral("✂ 線で分ける: 1 個の図形を分けました（戻る/Ctrl+Z で元に戻せます）"));
  ASSERT_EQ(view._manual_shapes.size(), 3u);
  EXPECT_NEAR(view._manual_shapes[0]->area + view._manual_shapes[1]->area, 20000.0, 1e-6);
  // The two pieces take A and B, which pushes the old B to C.
  EXPECT_EQ(b->label, "C");
  // The spy has watched since before the first click, so neither the Escape nor the refused line
  // emitted the signal.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ManualShapeClicks, MenuOffersToDeleteTheShapeUnderTheMouseAndTheKeyDeletesTheHighlight) {
  const std::unique_ptr<QMenu> menu = view.tools().manual.build_menu(screen(350, 50));
  // Stops the test before the indexing below could run past a shorter menu.
  ASSERT_GE(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("🗑 この図形（B）を削除"));
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  menu->actions()[0]->trigger();
  EXPECT_EQ(view._manual_shapes.size(), 1u);
  const std::unique_ptr<QMenu> empty_spot = view.tools().manual.build_menu(screen(700, 300));
  EXPECT_NE(empty_spot->actions()[0]->text(), QStringLiteral("🗑 この図形（B）を削除"));

  view._manual_highlight = a;
  key(Qt::Key_Delete);
  EXPECT_TRUE(view._manual_shapes.empty());
  // The highlight shares ownership of the shape, so it must be reset too or it would keep the
  // deleted shape alive.
  EXPECT_FALSE(view._manual_highlight);
}

TEST_F(ManualShapeClicks, PasteLandsUnderTheMouseOrInPlace) {
  view._manual_highlight = b;
  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(last(), QStringLiteral("📋 1 個の図形の形をコピーしました（貼り付けると手動計測の図形になります）"));

  // A cursor outside the widget gives no drawing position to paste at, so the copy keeps the
  // original coordinates.
  QCursor::setPos(view.mapToGlobal(QPoint(-50, -50)));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(last(), QStringLiteral("📋 1 個の図形を手動計測に貼り付けました（元と同じ位置・戻る/Ctrl+Z で取消し）"));
  ASSERT_EQ(view._manual_shapes.size(), 3u);
  EXPECT_EQ(view._manual_shapes[2]->vertices, b->vertices);

  QCursor::setPos(view.mapToGlobal(screen(500, 200).toPoint()));
  const ManualShapeList added = view.tools().manual.paste_at_cursor();
  EXPECT_EQ(last(), QStringLiteral("📋 1 個の図形を手動計測に貼り付けました（マウスの位置・戻る/Ctrl+Z で取消し）"));
  ASSERT_EQ(added.size(), 1u);
  // The pasted shape is centred on the mouse: a 100 × 100 square at (500, 200) spans 450 to 550 by
  // 150 to 250.
  const BBox box = bbox_of(added[0]->vertices);
  EXPECT_NEAR((box.min_x + box.max_x) / 2.0, 500.0, 1e-9);
  EXPECT_NEAR((box.min_y + box.max_y) / 2.0, 200.0, 1e-9);
  EXPECT_EQ(view.manual_undo_count(), 2) << "two pastes, two undo steps";

  view._measure_clipboard.clear();
  EXPECT_TRUE(view.tools().manual.paste_at_cursor().empty());
  EXPECT_EQ(last(), QStringLiteral("📋 貼り付ける図形がありません（先に Ctrl+C で図形の形をコピー）"));
}

}  // namespace
}  // namespace korvane
