// The manual group operations in the real window, offscreen: delete with
// undo, exclude and restore, moving shapes, reorder, create, rename, the
// deduct dialog and the table's context menu.
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/project_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::WindowTest;

// The strip is always 1000 high, so the width alone gives the area: 2000 makes 2 m². An open strip
// skips compute_area, since only a closed outline counts in the totals.
std::shared_ptr<ManualShape> rect_shape(long long id, double x, double w, int group, bool closed = true) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, 0}, {x + w, 0}, {x + w, 1000}, {x, 1000}};
  s->closed = closed;
  s->group_id = group;
  if (closed) s->compute_area();
  return s;
}

// Sets up groups and shapes straight on the canvas and reads the group combo box back as a list of
// texts.
class ManualGroupsTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  // Three groups: グループ1 (one shape), 中間 (a closed and an open shape),
  // グループ3 (one shape); the shapes are 1, 2, 3 and 4 m² wide strips.
  void three_groups() {
    DrawingView& v = view();
    // The ids 0, 2 and 3 differ on purpose from the positions 0, 1 and 2. A shape's group_id is
    // the position in this vector, not the id, so the shapes of 中間 carry 1.
    v._manual_groups = {ManualGroup{0, "グループ1"}, ManualGroup{2, "中間"}, ManualGroup{3, "グループ3"}};
    // The counter holds the highest id in use, so the next new group gets 4.
    v._manual_grp_counter = 3;
    v._manual_shapes = {rect_shape(0, 0, 1000, 0), rect_shape(1, 2000, 2000, 1), rect_shape(2, 5000, 3000, 1, false),
                        rect_shape(3, 9000, 4000, 2)};
    v._manual_next_id = 4;
    // The state was written past the panel, so the combo box and the table have to be brought up
    // to date before an operation reads them.
    window->manual()._rebuild_manual_grp_combo();
    window->manual()._on_manual_changed(v._manual_shapes);
  }
  QStringList combo_items() const {
    QStringList out;
    for (int i = 0; i < window->manual().widgets()._manual_grp_combo->count(); ++i) out << window->manual().widgets()._manual_grp_combo->itemText(i);
    return out;
  }
};

TEST_F(ManualGroupsTest, DeletingTheMiddleGroupTakesItsShapesAndUndoBringsAllBack) {
  MainWindow& w = *window;
  DrawingView& v = view();
  three_groups();
  w.manual().widgets()._manual_grp_combo->setCurrentIndex(1);
  // Choosing in the combo box moves the canvas's current group, which is the one the operations
  // below work on.
  EXPECT_EQ(v._manual_cur_grp, 1);
  prompts.answers.push_back(QMessageBox::Yes);
  w.manual()._manual_delete_grp();
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("「中間」（2個の図形）を削除しますか？\nこのグループの図形も削除されます。\n\n（Ctrl+Zで元に戻せます）"));
  ASSERT_EQ(v._manual_shapes.size(), 2u);
  EXPECT_EQ(v._manual_shapes[1]->shape_id, 3);
  // The last strip's group moved from position 2 to 1, so its group_id has to follow or it would
  // point past the end. Its letter is given anew as well, from D to B.
  EXPECT_EQ(v._manual_shapes[1]->group_id, 1);
  EXPECT_EQ(v._manual_shapes[1]->label, "B");
  ASSERT_EQ(v._manual_groups.size(), 2u);
  // The former グループ3 carries a numbered default name, which is renumbered to its new place.
  EXPECT_EQ(v._manual_groups[1].name, "グループ2");
  EXPECT_EQ(v._manual_cur_grp, 1);
  EXPECT_EQ(combo_items(), (QStringList{QStringLiteral("グループ1"), QStringLiteral("グループ2")}));
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentIndex(), 1);
  EXPECT_EQ(status(), QStringLiteral("🗑 グループ「中間」を削除しました"));

  // One undo has to restore the shapes, the open state of the third, the group positions and the
  // names changed by the renumbering.
  w.manual()._do_manual_undo();
  ASSERT_EQ(v._manual_shapes.size(), 4u);
  EXPECT_FALSE(v._manual_shapes[2]->closed);
  EXPECT_EQ(v._manual_shapes[3]->group_id, 2);
  ASSERT_EQ(v._manual_groups.size(), 3u);
  EXPECT_EQ(v._manual_groups[1].name, "中間");
  EXPECT_EQ(v._manual_groups[2].name, "グループ3");
  EXPECT_EQ(combo_items(),
            (QStringList{QStringLiteral("グループ1"), QStringLiteral("中間"), QStringLiteral("グループ3")}));
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentIndex(), v._manual_cur_grp);

  // The only group cannot go; No keeps a group.
  w.manual()._manual_delete_grp();
  EXPECT_EQ(v._manual_groups.size(), 3u);
  v._manual_groups.resize(1);
  // After the resize only position 0 exists, so the current group has to go back there before the
  // delete reads it.
  v._manual_cur_grp = 0;
  w.manual()._manual_delete_grp();
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("最後のグループは削除できません。"));
}

TEST_F(ManualGroupsTest, ExcludeAndRestoreSwitchEveryShapeOfTheGroup) {
  MainWindow& w = *window;
  DrawingView& v = view();
  three_groups();
  w.manual().widgets()._manual_grp_combo->setCurrentIndex(1);
  v._manual_shapes[1]->subtract = true;  // excluded on its own
  v._manual_shapes[2]->subtract = true;
  // Remembered to show that an operation with nothing to change saves no undo step; an extra one
  // would make a Ctrl+Z appear to do nothing.
  const std::size_t undo = v._manual_undo_stack.size();
  w.manual()._manual_grp_deselect();
  EXPECT_EQ(status(), QStringLiteral("このグループに除外対象の図形はありません"));
  EXPECT_EQ(v._manual_undo_stack.size(), undo);

  v._manual_shapes[2]->subtract = false;
  // One of the two shapes is already excluded, so the message counts just the one that really
  // changes.
  w.manual()._manual_grp_deselect();
  EXPECT_EQ(status(), QStringLiteral("📌 中間: 1個を一括除外"));
  EXPECT_TRUE(v._manual_shapes[2]->subtract);
  // Restoring makes no difference between a shape excluded on its own and one excluded with the
  // group, so both come back.
  w.manual()._manual_grp_restore();
  EXPECT_EQ(status(), QStringLiteral("📌 中間: 2個を復旧"));
  EXPECT_FALSE(v._manual_shapes[1]->subtract);
  EXPECT_FALSE(v._manual_shapes[2]->subtract);
  w.manual()._manual_grp_restore();
  EXPECT_EQ(status(), QStringLiteral("このグループに除外中の図形はありません"));
  // 1 + 2 + 4 = 7 m², shown as 7,000,000 mm². The open 3 m strip adds nothing even when it is
  // restored.
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 7,000,000.00 mm2"));
}

TEST_F(ManualGroupsTest, MovingShapesListsClosedShapesOfEveryGroup) {
  MainWindow& w = *window;
  DrawingView& v = view();
  three_groups();
  v._manual_current = rect_shape(9, 0, 10, 0, false);  // being traced: not listed
  QStringList listed;
  // Runs while the dialog is up, in place of the user. It fills listed by reference, so that list
  // has to outlive the call below.
  prompts.dialog_answers.push_back([&listed](QDialog& d) {
    const auto boxes = d.findChildren<QCheckBox*>();
    for (auto* b : boxes) listed << b->text();
    boxes[0]->setChecked(true);  // A, in グループ1
    // The open strip C has no box, so the third box belongs to D.
    boxes[2]->setChecked(true);  // D, already in グループ3
    return int(QDialog::Accepted);
  });
  prompts.choice_answers.push_back(2);
  w.manual()._manual_move_to_grp();
  EXPECT_EQ(listed, (QStringList{QStringLiteral("[グループ1] A(1)  (1.0000 m²)"), QStringLiteral("[中間] B(2)  (2.0000 m²)"),
                                 QStringLiteral("[グループ3] D(4)  (4.0000 m²)")}));
  ASSERT_FALSE(prompts.choices.empty());
  EXPECT_EQ(prompts.choices.back().label, QStringLiteral("2個の図形の移動先:"));
  EXPECT_EQ(prompts.choices.back().items.at(2), QStringLiteral("2: グループ3"));
  // The count is the number of ticked shapes, so D is included although it was in the target group
  // already.
  EXPECT_EQ(status(), QStringLiteral("✅ 2個の図形を「2: グループ3」に移動しました"));
  EXPECT_EQ(v._manual_shapes[0]->group_id, 2);
  EXPECT_EQ(v._manual_shapes[3]->group_id, 2);
  w.manual()._do_manual_undo();
  EXPECT_EQ(v._manual_shapes[0]->group_id, 0);
}

TEST_F(ManualGroupsTest, ReorderCreateRenameAndDeductStates) {
  MainWindow& w = *window;
  DrawingView& v = view();
  three_groups();
  w.manual().widgets()._manual_grp_combo->setCurrentIndex(0);
  w.manual()._manual_reorder_grp(-1);  // no place above
  EXPECT_EQ(v._manual_groups[0].name, "グループ1");
  w.manual()._manual_reorder_grp(+1);
  EXPECT_EQ(v._manual_groups[1].name, "グループ1");
  // The groups swapped places, so the shapes of both must swap their group_id too. The current
  // group follows the one that was moved.
  EXPECT_EQ(v._manual_shapes[0]->group_id, 1);
  EXPECT_EQ(v._manual_shapes[1]->group_id, 0);
  EXPECT_EQ(v._manual_cur_grp, 1);
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentIndex(), 1);
  EXPECT_EQ(status(), QStringLiteral("グループ「グループ1」を下へ移動"));
  w.manual()._do_manual_undo();
  EXPECT_EQ(v._manual_groups[0].name, "グループ1");
  EXPECT_EQ(v._manual_shapes[0]->group_id, 0);

  // Cleared first, so that the flag read below can only come from making the group.
  w.project().set_unsaved(false);
  w.manual()._manual_new_grp();
  // The id comes from the counter, 3 + 1 = 4, while the current group is the position, 3.
  EXPECT_EQ(v._manual_groups.back().id, 4);
  EXPECT_EQ(v._manual_groups.back().name, "グループ4");
  EXPECT_EQ(v._manual_cur_grp, 3);
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentText(), QStringLiteral("グループ4"));
  EXPECT_TRUE(w.project().unsaved());
  // The spaces around the name must be trimmed off before it is stored.
  prompts.text_answers.push_back(QStringLiteral(" 屋上 "));
  w.manual()._manual_rename_grp();
  EXPECT_EQ(v._manual_groups.back().name, "屋上");
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentText(), QStringLiteral("屋上"));

  // Deduct: 中間 chosen as 差引(−) in the dialog.
  prompts.dialog_answers.push_back([](QDialog& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("グループの差引(−)/算入(＋)設定"));
    const auto radios = d.findChildren<QRadioButton*>();
    // Four groups with two buttons each. EXPECT is used because ASSERT returns without a value,
    // which a lambda returning int can't do.
    EXPECT_EQ(radios.size(), 8);
    // Each group has its pair in order, the deducting button second, so the second group's is at 2
    // × 1 + 1 = 3.
    radios[3]->setChecked(true);  // 中間: 差引(−)
    return int(QDialog::Accepted);
  });
  w.manual()._manual_toggle_grp_deduct();
  EXPECT_TRUE(v._manual_groups[1].deduct);
  EXPECT_EQ(status(), QStringLiteral("✅ 「中間」→差引(−) に設定（差引=総合計から減算）"));
  // 1 + 4 − 2 = 3 m²: the closed strip of 中間 is now taken off instead of added.
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 3,000,000.00 mm2"));
  // Accepting without touching a button must be recognised as no change.
  prompts.dialog_answers.push_back([](QDialog&) { return int(QDialog::Accepted); });
  w.manual()._manual_toggle_grp_deduct();
  EXPECT_EQ(status(), QStringLiteral("差引(−)/算入(＋)の変更はありません"));
}

TEST_F(ManualGroupsTest, TableContextMenuSetsAShapesThicknessAndSlope) {
  MainWindow& w = *window;
  DrawingView& v = view();
  v._manual_shapes = {rect_shape(0, 0, 2000, 0)};  // 2 m²
  w.manual()._on_manual_changed(v._manual_shapes);
  // The handler takes a point, so the centre of the first cell is worked out from the table's own
  // layout.
  const QPoint on_row = w.manual().widgets()._manual_table->visualRect(w.manual().widgets()._manual_table->model()->index(0, 0)).center();
  prompts.menu_answers.push_back(0);
  prompts.double_answers.push_back(200.0);
  w.manual()._on_manual_table_context(on_row);
  EXPECT_DOUBLE_EQ(v._manual_shapes[0]->thickness_mm, 200.0);
  EXPECT_EQ(status(), QStringLiteral("図形「A」の厚み=200mm を個別設定（体積㎥に反映）"));
  // 2 m² × 0.2 m = 0.4 m³.
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 2,000,000.00 mm2 ／ 体積: 0.400 m³"));

  prompts.menu_answers.push_back(1);
  prompts.text_answers.push_back(QStringLiteral("4寸"));
  w.manual()._on_manual_table_context(on_row);
  EXPECT_DOUBLE_EQ(v._manual_shapes[0]->slope_ratio, 0.4);
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 0)->text(), QStringLiteral("A(1) 📐"));
  // 2.00 × 1.0770 = 2.154, shown as 2.15.
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 0)->toolTip(), QStringLiteral("勾配補正: 2.00㎡ × 1.0770（4寸勾配（21.8°））= 2.15㎡"));
  // Each per-shape setting is one undo step.
  w.manual()._do_manual_undo();
  EXPECT_DOUBLE_EQ(v._manual_shapes[0]->slope_ratio, 0.0);
  EXPECT_DOUBLE_EQ(v._manual_shapes[0]->thickness_mm, 200.0);

  // Outside any shape row the menu does not open.
  prompts.menu_answers.push_back(0);
  w.manual()._on_manual_table_context(QPoint(5, 400));
  // The queued menu answer is still there, which shows that no menu asked for it.
  EXPECT_EQ(prompts.menu_answers.size(), 1u);
}

}  // namespace
}  // namespace korvane
