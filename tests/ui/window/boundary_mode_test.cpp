// Edit mode's hand-picked boundaries (lines and arcs clicked A, B, C … on the
// canvas, "📐 面積計算" and "✖ リセット"), the endpoint snap button and the two
// ways of clearing the measure selection.
#include "window_fixture.h"

#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {
namespace {

using testing::dxf_line;
using testing::dxf_of;
using testing::WindowTest;

// Builds small drawings as DXF text, loads them into a real window and drives it with synthetic
// clicks and button presses. In the boundary tests a click adds a line or arc to the view's pick
// list, and the calculate button turns that list into one new measured entity or a message. The
// snap and clearing tests work on the loaded entities and their selected flags. Outcomes are read
// from the view, the panels and the recorded prompts, which the tests index from 0, so they are
// cleared after loading.
std::string dxf_arc(double cx, double cy, double r, double sa, double ea) {
  auto n = [](double v) { return std::to_string(v); };
  return "  0\nARC\n  8\n0\n 10\n" + n(cx) + "\n 20\n" + n(cy) + "\n 40\n" + n(r) + "\n 50\n" + n(sa) + "\n 51\n" +
         n(ea) + "\n";
}

// A 4000 × 3000 room whose sides run both ways round.
const std::string ROOM = dxf_line(0, 0, 4000, 0) + dxf_line(4000, 3000, 4000, 0) + dxf_line(4000, 3000, 0, 3000) +
                         dxf_line(0, 0, 0, 3000);
// The middle of each side, in the order the file lists them.
const PointF SIDE_MID[] = {{2000, 0}, {4000, 1500}, {2000, 3000}, {0, 1500}};

class BoundaryTest : public WindowTest {
 protected:
  // Opens `body`, goes to edit mode and turns the boundary sub-mode on; the
  // drawing lies at widget (100 + x / 10, 500 − y / 10).
  void open(const std::string& body) {
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), dxf_of(body))));
    window->modes()._switch_mode(AppMode::EDIT);
    DrawingView& v = *window->_view;
    v.resize(800, 600);
    // With this view the room's picks stay inside the 800 × 600 widget: (4000, 1500) lands at
    // (500, 350) and (2000, 3000) at (300, 200).
    v._scale = 0.1;
    v._offset = {100.0, 500.0};
    window->edit().widgets()._rb_boundary->setChecked(true);
    prompts.shown.clear();
  }
  // Takes drawing coordinates, so open() must have set the view first. Rounding to a whole pixel
  // moves the point by up to half a pixel per axis, which is 5 drawing units at scale 0.1, so the
  // click still has to hit through the canvas's own tolerance.
  void pick(PointF p) {
    const PointF s = window->_view->_to_screen(p.x, p.y);
    const QPoint at(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
    QTest::mousePress(window->_view, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window->_view, Qt::LeftButton, {}, at);
  }
  QString list_text() const { return window->boundary().widgets().list->text(); }
  // Matches the type by prefix, which covers both the LINE and the LINE+ARC variants of a figure.
  EntityList boundary_figures() const {
    EntityList out;
    for (const EntityPtr& e : window->_view->entities)
      if (e->entity_type.starts_with("手動境界")) out.push_back(e);
    return out;
  }
  // Gives 0 when nothing is picked.
  long long largest_picked_id() const {
    long long id = 0;
    for (const EntityPtr& e : window->_view->_boundary_segs) id = std::max(id, e->entity_id);
    return id;
  }
};

TEST_F(BoundaryTest, FourSidesInAnyOrderGiveTheRoomAsAMeasuredFigure) {
  // Orders such as 2, 0, 3, 1 begin with two opposite sides that share no corner, so the outline
  // has to be chained by matching ends and not by the order of the clicks.
  const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 1, 0, 2}, {1, 3, 2, 0}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    // A fresh window for each order keeps the picks, groups and figures of the previous round out
    // of the counts below.
    window = std::make_unique<MainWindow>();
    open(ROOM);
    EXPECT_FALSE(window->boundary().widgets().box->isHidden());
    EXPECT_EQ(status(), QStringLiteral("手動境界選択  ―  LINE/ARCをクリックしてA・B・C…と選択 → 「📐 面積計算」"));
    DrawingView& v = *window->_view;
    // The figure goes into the group that is current.
    v._measure_groups.push_back(MeasureGroup{1, "グループ2", 1});
    v._measure_cur_grp = 1;
    for (int side : order) pick(SIDE_MID[side]);
    ASSERT_EQ(v._boundary_segs.size(), 4u);
    // The expected id is the largest picked id plus 800000, so it comes out the same for all four
    // orders.
    const long long id = largest_picked_id() + 800000;
    // Growth by exactly one also shows that the picked lines stay in the drawing beside the new
    // figure.
    const std::size_t before = v.entities.size();

    window->boundary().widgets().calc_btn->click();

    ASSERT_EQ(v.entities.size(), before + 1);
    const EntityList made = boundary_figures();
    ASSERT_EQ(made.size(), 1u);
    const EntityPtr& fig = made[0];
    EXPECT_EQ(fig->entity_type, "手動境界(LINE)");
    EXPECT_EQ(fig->entity_id, id);
    EXPECT_EQ(fig->area, 12'000'000.0);
    EXPECT_TRUE(fig->selected);
    EXPECT_EQ(fig->measure_group, 1);
    // The calculation itself leaves edit mode, and the toolbar action has to follow the view.
    EXPECT_EQ(v.app_mode, AppMode::MEASURE);
    EXPECT_TRUE(window->toolbar().widgets()._act_measure->isChecked());
    ASSERT_EQ(window->measure_table().selection().size(), 1u);
    EXPECT_EQ(window->measure_table().selection()[0], fig);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("計算完了"));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("手動境界の面積: 12,000,000.0000 mm2  種別:手動境界(LINE)  4本  計測リストに追加"));
    // Clicks find it through the grid, and the picks stay.
    const auto found = v._spatial_grid->query_raw(1900, 1400, 2100, 1600);
    // The query window is 200 units square around the room's centre (2000, 1500), well away from
    // the sides. The grid hands out raw pointers, hence fig.get(), and may return other entities
    // too.
    EXPECT_NE(std::find(found.begin(), found.end(), fig.get()), found.end());
    EXPECT_EQ(v._boundary_segs.size(), 4u);
    // A later rebuild of the automatic regions keeps the figure and its group.
    v._rebuild_composed(false, true);
    EXPECT_EQ(boundary_figures().size(), 1u);
    EXPECT_TRUE(fig->selected);
    EXPECT_EQ(fig->measure_group, 1);
  }
}

TEST_F(BoundaryTest, PickingASideAgainRemovesItAndTheLettersMoveOn) {
  open(ROOM);
  EXPECT_EQ(list_text(), QStringLiteral("選択セグメント: なし"));
  for (const PointF& p : SIDE_MID) pick(p);
  EXPECT_EQ(list_text(),
            QStringLiteral("選択: A:LINE(L=4000.0)  B:LINE(L=3000.0)  C:LINE(L=4000.0)  D:LINE(L=3000.0)"));
  // Held to check identity after the removal: taking out index 2 must move this very entity from
  // index 3 to index 2. The list text alone could not show that, because both remaining upright
  // sides read L=3000.0.
  const EntityPtr fourth = window->_view->_boundary_segs[3];
  pick(SIDE_MID[2]);
  ASSERT_EQ(window->_view->_boundary_segs.size(), 3u);
  EXPECT_EQ(window->_view->_boundary_segs[2], fourth);
  EXPECT_EQ(list_text(), QStringLiteral("選択: A:LINE(L=4000.0)  B:LINE(L=3000.0)  C:LINE(L=3000.0)"));

  window->boundary().widgets().clear_btn->click();
  EXPECT_TRUE(window->_view->_boundary_segs.empty());
  EXPECT_EQ(list_text(), QStringLiteral("選択セグメント: なし"));
  // Leaving the sub-mode keeps the box; coming back starts a new list.
  pick(SIDE_MID[0]);
  window->edit().widgets()._rb_edit_sel->setChecked(true);
  EXPECT_FALSE(window->boundary().widgets().box->isHidden());
  window->edit().widgets()._rb_boundary->setChecked(true);
  EXPECT_TRUE(window->_view->_boundary_segs.empty());
  // A new drawing forgets the picks of the old one.
  pick(SIDE_MID[0]);
  // The same room is loaded again, so lines at identical positions must not keep the old picks
  // alive.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("other.dxf"), dxf_of(ROOM))));
  EXPECT_TRUE(window->_view->_boundary_segs.empty());
  EXPECT_EQ(list_text(), QStringLiteral("選択セグメント: なし"));
}

TEST_F(BoundaryTest, TooFewPicksAreRefusedAndApartLinesStillClose) {
  // Two parallel lines that do not touch, and one far line.
  open(dxf_line(0, 0, 1000, 0) + dxf_line(1000, 500, 0, 500) + dxf_line(0, 2000, 1000, 2500));
  const std::size_t before = window->_view->entities.size();
  // The first pass calculates with no pick and the second with one; both must give the same
  // warning and leave the entities and the mode alone.
  for (int picks = 0; picks < 2; ++picks) {
    if (picks == 1) pick({500, 0});
    window->boundary().widgets().calc_btn->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("警告"));
    EXPECT_EQ(prompts.shown[0].text,
              QStringLiteral("2つ以上のセグメントを選択してください。 LINE/ARC をクリックして A, B, C と選択します。"));
    EXPECT_EQ(window->_view->entities.size(), before);
    EXPECT_EQ(window->_view->app_mode, AppMode::EDIT);
    prompts.shown.clear();
  }
  pick({500, 500});
  window->boundary().widgets().calc_btn->click();
  // The gaps are bridged by straight edges and the outline runs along both
  // lines: the whole 1000 × 500 between them.
  const EntityList made = boundary_figures();
  ASSERT_EQ(made.size(), 1u);
  // The outline starts at the first picked line and goes on to the nearer end of the second,
  // (1000, 500). The closing point is not repeated.
  EXPECT_EQ(made[0]->points, (PointList{{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}));
  EXPECT_DOUBLE_EQ(made[0]->area, 500'000.0);
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("手動境界の面積: 500,000.0000 mm2  種別:手動境界(LINE)  2本  計測リストに追加"));
}

TEST_F(BoundaryTest, LinesAndArcsAreListedAndAHalfDiscIsMeasured) {
  // A 3000 line with a lone arc beside it, and a half disc of radius 500
  // closed by its diameter.
  open(dxf_line(0, 0, 3000, 0) + dxf_arc(1500, 2000, 500, 0, 180) + dxf_line(-500, -3000, 500, -3000) +
       dxf_arc(0, -3000, 500, 0, 180));
  pick({1500, 0});
  // The top of the arc: centre (1500, 2000) plus the radius of 500 upwards.
  pick({1500, 2500});
  EXPECT_EQ(list_text(), QStringLiteral("選択: A:LINE(L=3000.0)  B:ARC(r=500.0)"));
  window->boundary().widgets().clear_btn->click();

  pick({0, -3000});
  pick({0, -2500});
  window->boundary().widgets().calc_btn->click();
  const EntityList made = boundary_figures();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->entity_type, "手動境界(LINE+ARC)");
  // The arc runs in 1° steps: 180 triangles of the centre.
  const double expected = 0.5 * 500.0 * 500.0 * 180.0 * std::sin(std::numbers::pi / 180.0);
  // The polygon gives about 392,679, while a true half disc of radius 500 would give about
  // 392,699. The tight tolerance therefore also fixes the arc's step size.
  EXPECT_NEAR(made[0]->area, expected, 1e-6);
  EXPECT_TRUE(prompts.shown.back().text.contains(QStringLiteral("種別:手動境界(LINE+ARC)  2本")));
}

TEST_F(BoundaryTest, EndsThatCannotChainAreReported) {
  // Three pieces of one straight line enclose nothing.
  open(dxf_line(0, 0, 1000, 0) + dxf_line(1000, 0, 2000, 0) + dxf_line(2000, 0, 3000, 0));
  // The ends do meet, at x = 1000 and x = 2000; what is missing is an enclosed area, and the
  // failure must leave no figure behind.
  pick({500, 0});
  pick({1500, 0});
  pick({2500, 0});
  window->boundary().widgets().calc_btn->click();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("計算失敗"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("選択したセグメントから閉じた境界を構築できませんでした。セグメントが連続しているか確認してください。"));
  EXPECT_TRUE(boundary_figures().empty());
}

TEST_F(WindowTest, AutoSnapJoinsEndsWithinTheToleranceOnly) {
  // Ends 15 apart at y = 0, 25 apart at y = 500.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("gaps.dxf"),
                                      dxf_of(dxf_line(0, 0, 1000, 0) + dxf_line(1015, 0, 2000, 0) +
                                             dxf_line(0, 500, 1000, 500) + dxf_line(1025, 500, 2000, 500)))));
  // The tolerance of 20 lies between the two gaps, so the pair 15 apart is joined and the pair 25
  // apart is left.
  window->edit().widgets()._snap_tol_spin->setValue(20.0);
  window->edit().widgets()._btn_auto_snap->click();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("完了"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("端点を 1 箇所スナップ接続しました。\nLINE自動接続ポリゴン: ")));
  EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral(" 個が認識されました。\n\n計測モードに切り替えて面積を確認してください。")));
  int joined = 0, apart = 0;
  for (const EntityPtr& e : window->_view->entities) {
    // Composed regions may carry the same points, so only the source lines are counted.
    if (e->entity_type != "LINE") continue;
    // Snapping moves the second line's start from (1015, 0) onto the first line's end at (1000,
    // 0). The first line starts at (0, 0), so it does not add to the count.
    joined += e->points.front().x == 1000.0 && e->points.front().y == 0.0;
    apart += e->points.front().x == 1025.0 && e->points.front().y == 500.0;
  }
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(apart, 1);
  // A second run finds the joined ends already together and still reports, with a count of 0.
  window->edit().widgets()._btn_auto_snap->click();
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_TRUE(prompts.shown[1].text.startsWith(QStringLiteral("端点を 0 箇所")));
}

class ClearSelectionTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(4))));
    prompts.shown.clear();
  }
  // Selects `n` of the squares.
  void select(int n) {
    DrawingView& v = *window->_view;
    // Adds to whatever is selected already and takes composed regions only. An already selected
    // square still uses up one of the n.
    for (const EntityPtr& e : v.entities)
      if (e->is_composed && n > 0) {
        e->selected = true;
        --n;
      }
    // The flags were set directly on the entities, without a click, so the signal is sent by hand
    // to tell its listeners.
    emit v.selectionChanged(window->measure_table().canvas_selection());
  }
  long long selected() const {
    long long n = 0;
    for (const EntityPtr& e : window->_view->entities) n += e->selected;
    return n;
  }
  QPushButton* clear_all_button() const {
    // The button is found by its label; the caller checks for null before clicking.
    for (QPushButton* b : window->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("全解除")) return b;
    return nullptr;
  }
};

TEST_F(ClearSelectionTest, ClearAllAsksWithBothCountsAndDefaultsToNo) {
  select(3);
  DrawingView& v = *window->_view;
  // Twelve snapshots are the 12 history entries that the question has to state.
  for (int i = 0; i < 12; ++i) v.measure_save_snapshot();
  // The snapshots were saved on the view directly, so the undo buttons are refreshed explicitly.
  window->undo()._update_all_undo_buttons();
  QPushButton* clear_all = clear_all_button();
  ASSERT_TRUE(clear_all);
  const QString question = QStringLiteral(
      "以下を全てリセットします:\n\n  選択中: 3 個\n  操作履歴: 12 件（Ctrl+Z 復元不可になります）\n\n続行しますか？");

  // No answer given: the box's default button decides, and it is No.
  clear_all->click();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("全選択解除"));
  EXPECT_EQ(prompts.shown[0].text, question);
  EXPECT_EQ(selected(), 3);
  EXPECT_EQ(v._measure_undo_stack.size(), 12u);

  // The queued answer is taken by the next question, so it has to be pushed before the click.
  prompts.answers.push_back(QMessageBox::Yes);
  clear_all->click();
  EXPECT_EQ(selected(), 0);
  EXPECT_TRUE(v._measure_undo_stack.empty());
  EXPECT_TRUE(v._measure_redo_stack.empty());
  EXPECT_TRUE(window->measure_table().selection().empty());
  EXPECT_FALSE(window->undo().widgets().meas_undo->isEnabled());
  // Calls the undo handler directly, past the disabled button: with the history emptied it must
  // not bring the selection back.
  window->undo()._do_meas_undo();
  EXPECT_EQ(selected(), 0);

  // Nothing left to clear: no question.
  prompts.shown.clear();
  clear_all->click();
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(ClearSelectionTest, ClearWithConfirmationKeepsTheHistory) {
  // With nothing selected this way of clearing still shows a message, whereas the clear-all button
  // stays silent once selection and history are empty.
  window->boundary()._clear_sel();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("選択解除"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("選択中の図形はありません。"));

  select(2);
  DrawingView& v = *window->_view;
  v.measure_save_snapshot();
  prompts.shown.clear();
  window->boundary()._clear_sel();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("選択中の図形（2個）の選択を解除しますか？\n（辺の長さ表示も消えます）"));
  // No answer was queued, so the box's default applied and both squares stay selected.
  EXPECT_EQ(selected(), 2);

  prompts.answers.push_back(QMessageBox::Yes);
  window->boundary()._clear_sel();
  EXPECT_EQ(selected(), 0);
  EXPECT_TRUE(window->measure_table().selection().empty());
  // The one snapshot saved above survives the clearing, which neither empties the undo stack nor
  // adds to it.
  EXPECT_EQ(v._measure_undo_stack.size(), 1u);
}

}  // namespace
}  // namespace korvane
