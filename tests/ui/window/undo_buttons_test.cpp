// The undo and redo buttons of the panels, the capacity warning, the edit
// panel's delete button and the edit counter.
#include "ui/panels/distance_panel.h"
#include "ui/panels/edit_panel.h"
#include "window_fixture.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/project_controller.h"

#include <QLabel>
#include <QPushButton>

namespace korvane {
namespace {

using testing::WindowTest;

// Holds the caption and enabled state of an undo and redo pair, so that the two helpers below can
// compare both buttons in one call. The tests bring the view's histories to a wanted size, by real
// snapshots or by resizing the stacks, then have the buttons updated and compare. The later tests
// work on edits: the view's signals drive the change counter, its label and the selection list.
// Entries made by resizing are empty, so they serve for counting only and are not undone.
struct Captions {
  QString undo, redo;
  bool undo_on, redo_on;
};

// Copies the state at the moment of the call, so it has to be called again after each click.
Captions of(QPushButton* undo, QPushButton* redo) {
  return {undo->text(), redo->text(), undo->isEnabled(), redo->isEnabled()};
}

// The captions come as UTF-8 literals. The checks do not stop at a failure, so one wrong button
// reports all its differences together.
void expect(const Captions& c, const char* undo, const char* redo, bool undo_on, bool redo_on) {
  EXPECT_EQ(c.undo, QString::fromUtf8(undo));
  EXPECT_EQ(c.redo, QString::fromUtf8(redo));
  EXPECT_EQ(c.undo_on, undo_on);
  EXPECT_EQ(c.redo_on, redo_on);
}

TEST_F(WindowTest, UndoButtonsFollowTheStacks) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  w.undo()._update_all_undo_buttons();
  // With nothing to undo, the measure and distance buttons show no number, while the edit buttons
  // show (0). The two styles are intended to differ here.
  expect(of(w.undo().widgets().meas_undo, w.undo().widgets().meas_redo), "↩ 戻る", "↪ 進む", false, false);
  expect(of(w.distance().widgets()._btn_dist_undo, w.distance().widgets()._btn_dist_redo), "↩ 戻る", "↪ 進む", false, false);
  expect(of(w.undo().widgets().edit_undo, w.undo().widgets().edit_redo), "↩ 戻る (0)", "↪ 進む (0)", false, false);

  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(3))));
  // Two snapshots give 2 steps back. One undo moves a step over, 1 and 1, and the redo returns it,
  // 2 and none.
  v.measure_save_snapshot();
  v.measure_save_snapshot();
  w.undo()._update_meas_undo_buttons();
  expect(of(w.undo().widgets().meas_undo, w.undo().widgets().meas_redo), "↩ 戻る (2)", "↪ 進む", true, false);
  w.undo().widgets().meas_undo->click();
  expect(of(w.undo().widgets().meas_undo, w.undo().widgets().meas_redo), "↩ 戻る (1)", "↪ 進む (1)", true, true);
  w.undo().widgets().meas_redo->click();
  expect(of(w.undo().widgets().meas_undo, w.undo().widgets().meas_redo), "↩ 戻る (2)", "↪ 進む", true, false);

  v._edit_undo_stack.resize(3);
  v._edit_redo_stack.resize(1);
  // Resizing the stacks sends no signal, so the update has to be called by hand.
  w.undo()._update_edit_undo_buttons();
  expect(of(w.undo().widgets().edit_undo, w.undo().widgets().edit_redo), "↩ 戻る (3)", "↪ 進む (1)", true, true);

  // A new drawing empties every history; the buttons follow at once.
  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("again.dxf"), testing::dxf_squares(1))));
  expect(of(w.undo().widgets().meas_undo, w.undo().widgets().meas_redo), "↩ 戻る", "↪ 進む", false, false);
  expect(of(w.undo().widgets().edit_undo, w.undo().widgets().edit_redo), "↩ 戻る (0)", "↪ 進む (0)", false, false);
  EXPECT_EQ(w.undo().widgets().edit_status->text(), QStringLiteral("編集: 0件の変更"));
}

// The warning starts at 80% of the cap: 399 of 500 leaves the opening text alone, 400 brings the
// warning. Later the measure history is still at 400 and the edit one at 450, yet the manual one,
// 1600 of 2000, is the one reported.
TEST_F(WindowTest, AWarningWhenAHistoryNearsItsCapManualFirst) {
  DrawingView& v = *window->_view;
  v._measure_undo_stack.resize(399);
  window->undo()._update_all_undo_buttons();
  EXPECT_EQ(status(), QStringLiteral("図面ファイル（DXF・DWG・JWW）を開いてください。"));

  v._measure_undo_stack.resize(400);
  window->undo()._update_all_undo_buttons();
  EXPECT_EQ(status(), QStringLiteral("⚠ 計測Undo履歴が400/500に到達 — プロジェクト保存を推奨します"));

  v._edit_undo_stack.resize(450);
  v._manual_undo_stack.resize(1600);
  window->undo()._update_all_undo_buttons();
  EXPECT_EQ(status(), QStringLiteral("⚠ 手動計測Undo履歴が1600/2000に到達 — プロジェクト保存を推奨します"));
}

TEST_F(WindowTest, DeleteButtonWithoutAndWithAnEditSelection) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(1))));
  DrawingView& v = *window->_view;
  int edits = 0;
  QObject::connect(&v, &DrawingView::entitiesEdited, [&edits] { ++edits; });
  // With nothing selected the button only gives a hint; no edit signal is sent and the counter
  // stays at 0.
  window->undo().widgets().edit_delete->click();
  EXPECT_EQ(status(), QStringLiteral("削除する図形を選択してください（クリックで選択）"));
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(window->undo().edit_change_count(), 0);

  EntityList lines;
  for (const EntityPtr& e : v.entities) {
    if (e->entity_type == "LINE" && lines.size() < 2) lines.push_back(e);
  }
  ASSERT_EQ(lines.size(), 2u);
  // Sets the edit selection directly. The test's own list keeps the two lines alive, so their
  // deleted flags can be read after the view has emptied its selection.
  v._edit_selected = lines;
  window->undo().widgets().edit_delete->click();
  EXPECT_EQ(status(), QStringLiteral("🗑 2個の図形を削除しました"));
  EXPECT_TRUE(lines[0]->deleted && lines[1]->deleted);
  EXPECT_TRUE(v._edit_selected.empty());
  // Two figures deleted by one press are one edit: one signal, and a counter of 1.
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(window->undo().widgets().edit_status->text(), QStringLiteral("編集: 1件の変更（未保存）"));
  EXPECT_TRUE(window->project().unsaved());
}

TEST_F(WindowTest, EditCounterCountsEditsUndoesAndRedoesWhicheverWayTheyRun) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(3))));
  DrawingView& v = *window->_view;
  QLabel* label = window->undo().widgets().edit_status;
  long long composed = 0, areas = 0;
  for (const EntityPtr& e : v.entities) {
    // Counted the same way as the status text below expects: composed regions on one side, figures
    // not deleted and with an area above 0 on the other.
    composed += e->is_composed ? 1 : 0;
    areas += !e->deleted && e->area > 0.0 ? 1 : 0;
  }
  // Guards the text check: with no composed region the number in the message would prove little.
  ASSERT_GT(composed, 0);

  emit v.entitiesEdited();  // an edit
  EXPECT_EQ(label->text(), QStringLiteral("編集: 1件の変更（未保存）"));
  EXPECT_EQ(status(), QStringLiteral("編集モード  ―  LINE自動接続ポリゴン: %1個  (面積あり図形: %2個)").arg(composed).arg(areas));
  // Only the step is announced, no history is needed. The counter runs 1, 0, 1, 2, 1, 0 and stays
  // at 0 on the last undo.
  v.edit_history().emit_step(-1);  // an undo (button, Ctrl+Z, Esc or menu)
  EXPECT_EQ(window->undo().edit_change_count(), 0);
  EXPECT_EQ(label->text(), QStringLiteral("編集: Undoで元に戻しました"));
  v.edit_history().emit_step(+1);  // its redo
  EXPECT_EQ(window->undo().edit_change_count(), 1);
  EXPECT_EQ(label->text(), QStringLiteral("編集: 1件の変更（未保存）"));
  emit v.entitiesEdited();
  v.edit_history().emit_step(-1);
  EXPECT_EQ(label->text(), QStringLiteral("編集: 1件の変更（未保存）"));
  v.edit_history().emit_step(-1);
  v.edit_history().emit_step(-1);  // never below 0
  EXPECT_EQ(window->undo().edit_change_count(), 0);
  // The step is there only while the signal is delivered; left set, the next plain edit would be
  // taken for an undo.
  EXPECT_EQ(v._edit_history_step, 0);
}

TEST_F(WindowTest, AnEditNotificationRefreshesTheSelectionList) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("squares.dxf"), testing::dxf_squares(3))));
  DrawingView& v = *window->_view;
  EntityList regions;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed) regions.push_back(e);
  }
  ASSERT_GE(regions.size(), 2u);
  regions[0]->selected = true;
  regions[1]->selected = true;
  // The flags are changed without a signal, so the list can learn of them only from the edit
  // notification. The second region is still marked selected but deleted, and must drop out.
  regions[1]->deleted = true;
  emit v.entitiesEdited();
  EXPECT_EQ(window->measure_table().selection(), EntityList{regions[0]});
}

}  // namespace
}  // namespace korvane
