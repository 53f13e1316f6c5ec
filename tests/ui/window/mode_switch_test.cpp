// Mode switching, the canvas event filter and Escape from anywhere in the
// window.
#include "ui/panels/distance_panel.h"
#include "window_fixture.h"

#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QtTest/QTest>

namespace korvane {
namespace {

using testing::WindowTest;

// Scans in list order and returns the first composed entity, or null when the drawing holds none,
// so each caller asserts the result before it dereferences it. Drawings of closed squares yield
// composed regions beside their plain lines.
EntityPtr first_region(const DrawingView& v) {
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed) return e;
  }
  return nullptr;
}

// One row of expectations for the mode loop: the status text and cursor the window must show once
// the switch is done. The text is a UTF-8 literal and has to go through fromUtf8 before it is
// compared.
struct ModeCase {
  AppMode mode;
  const char* status;
  Qt::CursorShape cursor;
};

// Neighbouring rows name different modes, so every pass after the first is a real change of mode
// and must also undo what the row before it set up.
const ModeCase kModes[] = {
    {AppMode::EDIT, "編集モード  ―  端点（オレンジ●）をドラッグして移動。Deleteキーで選択図形を削除。", Qt::ArrowCursor},
    {AppMode::MANUAL,
     "📌 手動計測モード  ―  クリックで頂点A1,A2...を追加 → 最初の頂点付近でクリックして閉じる  |  右クリック→メニュー",
     Qt::CrossCursor},
    {AppMode::TEXT, "✏ テキスト注記モード  ―  クリック→テキスト入力  ドラッグ→移動  右クリック→編集・削除",
     Qt::IBeamCursor},
    {AppMode::DISTANCE,
     "📏 距離計測モード  ―  クリックで始点→終点で距離確定  端点スナップ対応  |  右クリック→選択/削除メニュー",
     Qt::CrossCursor},
    {AppMode::MEASURE, "計測モード  ―  左ドラッグで範囲選択、クリックで個別選択/解除", Qt::CrossCursor},
};

// Dirties the same overlay state before each switch, then checks that the switch to every mode
// clears it. Setting the state inside the loop matters: done once before it, only the first mode
// would be tested.
TEST_F(WindowTest, EachModeGetsItsPanelCursorStatusAndEndsOverlayTools) {
  DrawingView& v = *window->_view;
  const std::pair<AppMode, QWidget*> panels[] = {{AppMode::MEASURE, window->modes().panels()._panel_measure},
                                                 {AppMode::EDIT, window->modes().panels()._panel_edit},
                                                 {AppMode::MANUAL, window->modes().panels()._panel_manual},
                                                 {AppMode::TEXT, window->modes().panels()._panel_text},
                                                 {AppMode::DISTANCE, window->modes().panels()._panel_distance}};
  // Both tables are walked in full for each case, so a panel or action left on from the previous
  // mode fails just as a missing one does.
  const std::pair<AppMode, QAction*> actions[] = {{AppMode::MEASURE, window->toolbar().widgets()._act_measure},
                                                  {AppMode::EDIT, window->toolbar().widgets()._act_edit},
                                                  {AppMode::MANUAL, window->toolbar().widgets()._act_manual},
                                                  {AppMode::TEXT, window->toolbar().widgets()._act_text},
                                                  {AppMode::DISTANCE, window->toolbar().widgets()._act_distance}};
  int output_toggles = 0;
  QObject::connect(window->toolbar().widgets()._act_output, &QAction::toggled, [&output_toggles] { ++output_toggles; });
  for (const ModeCase& c : kModes) {
    // The output panel open, print-frame placement and region detection on.
    window->toolbar().widgets()._act_output->setChecked(true);
    // isHidden asks for the explicit hide flag and not for visibility on screen, so the check
    // holds even if the window itself is not shown.
    ASSERT_FALSE(window->modes().panels()._panel_output->isHidden());
    // Checking the action above emits toggled itself. The counter restarts here so that it counts
    // only what the switch emits.
    output_toggles = 0;
    v.tools().print_frame.set_active(true);
    v._print_frame_world = RectF{0, 0, 100, 70};
    v._region_detect_mode = true;
    v._dist_edge_pick = true;

    window->modes()._switch_mode(c.mode);
    SCOPED_TRACE(c.status);
    EXPECT_EQ(v.app_mode, c.mode);
    for (const auto& [m, panel] : panels) EXPECT_EQ(panel->isHidden(), m != c.mode);
    EXPECT_TRUE(window->modes().panels()._panel_output->isHidden());
    EXPECT_FALSE(window->toolbar().widgets()._act_output->isChecked());
    EXPECT_EQ(output_toggles, 0);  // switched off without its signals
    for (const auto& [m, action] : actions) EXPECT_EQ(action->isChecked(), m == c.mode);
    EXPECT_EQ(v.cursor().shape(), c.cursor);
    EXPECT_EQ(status(), QString::fromUtf8(c.status));
    EXPECT_FALSE(v.tools().print_frame.active());
    EXPECT_FALSE(v._print_frame_world);
    EXPECT_FALSE(v._region_detect_mode);
    // Only the switch to distance mode is held to end the edge pick; for the other modes its value
    // is left open.
    if (c.mode == AppMode::DISTANCE) EXPECT_FALSE(v._dist_edge_pick);
  }
}

// Takes one window through edit, measure and text mode. Each part first asserts or sets a
// half-done state, so the later check for its absence cannot pass on a state that was never there.
TEST_F(WindowTest, ModeStateThatASwitchResets) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(3))));
  DrawingView& v = *window->_view;
  const EntityPtr region = first_region(v);
  ASSERT_TRUE(region);
  // Edit mode empties the edit selection and drops the measure tools.
  v._edit_selected = {v.entities.front()};
  // A single click leaves the rectangle tool waiting for its second corner, which is the pending
  // state the switch must drop.
  v.tools().rect.click(QPointF(400, 300));
  ASSERT_TRUE(v.tools().rect.first());
  v.tools().delete_mode.set_active(true);
  // The repair tool picks in screen pixels, so the drawing corner (100, 100) is converted first; a
  // raw drawing coordinate would miss the corner.
  const PointF corner = v._to_screen(100.0, 100.0);
  v.tools().corner_repair.connect_click(QPointF(corner.x, corner.y));
  ASSERT_TRUE(v.tools().corner_repair.corner_first());
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_TRUE(v._edit_selected.empty());
  EXPECT_FALSE(v.tools().rect.first());
  EXPECT_FALSE(v.tools().corner_repair.corner_first()) << "a corner pick outlived the measure mode";
  EXPECT_FALSE(v.tools().delete_mode.active());
  // Back in measure mode the window's list is the canvas's selected, undeleted figures.
  region->selected = true;
  // Emptied by hand, so the region can only come back into the list from its own selected flag on
  // the canvas.
  window->measure_table().selection().clear();
  window->modes()._switch_mode(AppMode::MEASURE);
  EXPECT_EQ(window->measure_table().selection(), EntityList{region});
  // The manual tools end outside manual mode.
  v.tools().manual.set_split_mode(true);
  // Split mode is switched on before the click so that the click becomes the first split point,
  // the one checked for after the switch.
  v.tools().manual.split_click(PointF{2, 2});
  v.tools().manual.set_delete_mode(true);
  window->modes()._switch_mode(AppMode::TEXT);
  EXPECT_FALSE(v.tools().manual.split_mode());
  EXPECT_FALSE(v.tools().manual.split_first());
  EXPECT_FALSE(v.tools().manual.delete_mode());
}

// Compares shared pointers, so staying in manual mode must keep the very same shape object and not
// an equal copy. Only the move to another mode resets it to null.
TEST_F(WindowTest, LeavingManualModeDropsTheTracedPolygonStayingKeepsIt) {
  DrawingView& v = *window->_view;
  window->modes()._switch_mode(AppMode::MANUAL);
  auto traced = std::make_shared<ManualShape>(0);
  traced->vertices = {{0, 0}, {100, 0}, {100, 50}};
  v._manual_current = traced;
  window->modes()._switch_mode(AppMode::MANUAL);
  EXPECT_EQ(v._manual_current, traced);
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_EQ(v._manual_current, nullptr);
}

TEST_F(WindowTest, DigitKeysChooseAPartTagOnlyWhenTheListHasTheEntry) {
  DrawingView& v = *window->_view;
  // Refilled with six known entries, so that key 6 maps to index 5 whatever tags the panel was
  // built with.
  QComboBox* tags = window->distance().widgets()._dist_part_combo;
  ASSERT_NE(tags, nullptr);
  tags->clear();
  tags->addItems({QStringLiteral("天端"), QStringLiteral("内側立上り"), QStringLiteral("外側"), QStringLiteral("笠木"),
                  QStringLiteral("側溝"), QStringLiteral("その他")});
  window->modes()._switch_mode(AppMode::DISTANCE);
  // A watcher installed before the window's filter sees only what the window lets through.
  int reached = 0;
  // Counts key presses and returns false, so it never swallows an event and leaves the canvas's
  // handling as it was.
  struct Watcher : QObject {
    int* n;
    explicit Watcher(int* n) : n(n) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++*n;
      return false;
    }
  } watcher(&reached);
  // Qt runs the filter installed last first. Taking the window's filter off and putting it back
  // after the watcher places it in front, so the watcher counts only keys it did not consume.
  v.removeEventFilter(&window->modes());
  v.installEventFilter(&watcher);
  v.installEventFilter(&window->modes());

  QKeyEvent six(QEvent::KeyPress, Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
  QApplication::sendEvent(&v, &six);
  EXPECT_EQ(tags->currentIndex(), 5);
  EXPECT_EQ(status(), QStringLiteral("部位タグ: その他（キー6）"));
  EXPECT_EQ(reached, 0);

  // Five entries remain, indexes 0 to 4, so key 6 now points past the end. The index is set to 0
  // to show that the key leaves it alone.
  tags->removeItem(5);
  tags->setCurrentIndex(0);
  QApplication::sendEvent(&v, &six);
  EXPECT_EQ(tags->currentIndex(), 0);
  EXPECT_EQ(reached, 1);  // the canvas gets the key
  v.removeEventFilter(&watcher);
}

// Builds its own window instead of using the fixture. The prompter is scoped before the window
// exists and, by reverse destruction, outlives it.
TEST(WindowEvents, ARegionDetectionPressGoesToTheDetectorInDrawingCoordinates) {
  testing::TempSettingsHome home;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  MainWindow w;
  // The room-region detector records where it was asked to look.
  std::vector<PointF> asked;
  w.region_detect()._set_region_detect_handler([&asked](double x, double y) { asked.push_back({x, y}); });
  DrawingView& v = *w._view;
  v._scale = 2.0;
  // With scale 2 and offset (100, 400) the press at (300, 200) maps to x = (300 - 100) / 2 = 100
  // and y = (400 - 200) / 2 = 100, the y axis being flipped.
  v._offset = {100.0, 400.0};
  v._region_detect_mode = true;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(300, 200), QPointF(300, 200), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&v, &press);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_DOUBLE_EQ(asked[0].x, 100.0);
  EXPECT_DOUBLE_EQ(asked[0].y, 100.0);
  EXPECT_TRUE(v._measure_undo_stack.empty());  // the canvas never saw the press
  // Without detection the press is the canvas's.
  v._region_detect_mode = false;
  QApplication::sendEvent(&v, &press);
  EXPECT_EQ(asked.size(), 1u);
}

// Sends Escape to a spin box in the panel, so the undo has to be reached without the canvas having
// received the key.
TEST_F(WindowTest, EscapeInASidePanelSpinBoxUndoesTheCanvasStep) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(3))));
  DrawingView& v = *window->_view;
  const EntityPtr region = first_region(v);
  ASSERT_TRUE(region);
  // The snapshot comes before the selection, so undoing returns to the unselected state. Taken
  // after it, the undo would restore the region as selected.
  v.measure_save_snapshot();
  region->selected = true;
  window->measure_table().selection() = {region};
  QTest::keyClick(window->measure().widgets()._lbl_size_spin, Qt::Key_Escape);
  EXPECT_FALSE(region->selected);  // the measure step is undone
  EXPECT_TRUE(window->measure_table().selection().empty());
  EXPECT_EQ(v._measure_redo_stack.size(), 1u);
}

}  // namespace
}  // namespace korvane
