// The measure group operations and the measure table's row handlers in the
// real window, offscreen, with scripted dialogs.
#include "core/canvas/measure_undo.h"
#include "core/tools/addon_fixtures.h"
#include "core/figures/manual_shape.h"
#include "core/measure/group_operations.h"
#include "core/measure/measure_table.h"
#include "support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/group_deduct_dialog.h"
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/project_controller.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QComboBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <cmath>

namespace korvane {
namespace {

using testing::WindowTest;

// Drives the group panel and the measure table of a real main window, mostly by calling their
// handlers directly, then checks the view's group list, the figures, the widgets and the status
// text. A figure's `measure_group` is a position in the view's `_measure_groups`, not a group id,
// so deleting or reordering groups has to rewrite figures along with the list. Many tests begin
// with install() and read the result back through the figures it keeps. Questions the handlers ask
// are answered from queues in `prompts`, which must be filled before the handler runs. The depth
// of the measure undo stack tells whether an action recorded a step.
EntityPtr square(long long id, double x, double y, double side, int group) {
  EntityPtr e = testing_addon::rect_figure(id, x, y, side, side, group);
  e->is_closed = true;
  return e;
}

QStringList combo_items(const QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}

// Names in list order. The index of a name here is the value that the figures of that group hold
// in `measure_group`.
std::vector<std::string> group_names(const DrawingView& v) {
  std::vector<std::string> out;
  for (const MeasureGroup& g : v._measure_groups) out.push_back(g.name);
  return out;
}

// The fixture keeps the same entity pointers that it hands to the view, so a test can read a
// figure's group, selection or highlight after a handler has run without looking it up again.
class MeasureGroups : public WindowTest {
 protected:
  // Groups by name, one selected square per group, the first group current.
  void install(const std::vector<std::string>& names) {
    DrawingView& v = *window->_view;
    figures.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Squares of side 1000 start every 2000 units, so neighbours never touch. Figure i has id i
      // + 1 and group i: with three names, figures[2] has id 3 and sits in group 2.
      figures.push_back(square(static_cast<long long>(i + 1), i * 2000.0, 0, 1000, static_cast<int>(i)));
    }
    v.set_entities(figures);
    // The flag is set directly on the entities, which sends no signal; the emit at the end of
    // install() is what tells the table.
    for (const EntityPtr& e : figures) e->selected = true;
    v._measure_groups.clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Ids run 0, 2, 3 for positions 0, 1, 2. Past the first group an id differs from its
      // position, so code that mixes the two up gives a wrong group here.
      v._measure_groups.push_back(MeasureGroup{i == 0 ? 0 : static_cast<long long>(i + 1), names[i], 1});
    }
    // The counter stands at the number of groups, so the next new group takes the following
    // number: after one name, a new group becomes グループ2 with id 2.
    v._measure_grp_counter = static_cast<int>(names.size());
    v._measure_cur_grp = 0;
    // The group list was replaced behind the panel's back. The combo has to be rebuilt from it
    // before a handler or a test uses the combo's index.
    window->measure_groups()._rebuild_meas_grp_combo();
    // Passes the selected figures to the table, which gives them the rows that row_of() searches.
    emit v.selectionChanged(window->measure_table().canvas_selection());
  }
  DrawingView& view() { return *window->_view; }
  std::size_t undo_depth() { return view()._measure_undo_stack.size(); }
  // Finds a figure's row by the entity pointer stored under Qt::UserRole in column 0, comparing
  // identity and not id. Group header rows take up row numbers too, so a figure's row is not its
  // index in `figures`. Gives -1 when the figure has no row, for example after it was deselected.
  int row_of(const EntityPtr& e) {
    for (int r = 0; r < window->measure_table().widgets()._table->rowCount(); ++r) {
      const QTableWidgetItem* it = window->measure_table().widgets()._table->item(r, 0);
      if (it && it->data(Qt::UserRole).value<EntityPtr>() == e) return r;
    }
    return -1;
  }
  EntityList figures;
};

// Deleting position 0 of three moves the other groups up by one. 現場A is a name the user chose and
// stays; グループ3 now stands second and becomes グループ2.
TEST_F(MeasureGroups, DeleteRenumbersDefaultNamesAndOneUndoBringsAllBack) {
  install({"グループ1", "現場A", "グループ3"});
  MainWindow& w = *window;
  // The handler asks before it deletes, so the answer has to be queued before the call.
  prompts.answers = {QMessageBox::Yes};
  w.measure_groups()._meas_delete_grp();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("「グループ1」（1個の図形）を削除しますか？\nこのグループの図形は選択解除されます。\n\n（Ctrl+Zで元に戻せます）"));
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"現場A", "グループ2"}));
  EXPECT_FALSE(figures[0]->selected);
  // Positions close up behind the deleted group: 1 becomes 0 here, and 2 becomes 1 below.
  EXPECT_EQ(figures[1]->measure_group, 0);
  EXPECT_EQ(figures[2]->measure_group, 1) << "the old third group's figures hold position 1";
  EXPECT_EQ(view()._measure_cur_grp, 0);
  EXPECT_EQ(combo_items(w.measure_groups().widgets()._meas_grp_combo), (QStringList{"現場A", "グループ2"}));
  EXPECT_EQ(w.measure_groups().widgets()._meas_grp_combo->currentIndex(), 0);
  // Three squares were selected. The deleted group's square left the selection, so two remain in
  // the table.
  EXPECT_EQ(w.measure_table().selection().size(), 2u);
  EXPECT_EQ(status(), QStringLiteral("🗑 グループ「グループ1」を削除しました"));

  // A single step has to bring back the names, the counter, the current group, the selection and
  // the figures' positions together. Restoring the list without the figures would leave them
  // pointing at the wrong groups.
  ASSERT_TRUE(view().measure_undo());
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"グループ1", "現場A", "グループ3"}));
  EXPECT_EQ(view()._measure_grp_counter, 3);
  EXPECT_EQ(view()._measure_cur_grp, 0);
  EXPECT_TRUE(figures[0]->selected);
  EXPECT_EQ(figures[2]->measure_group, 2);
  // The combo must follow the undo as well; otherwise its index would name a different group than
  // the view's current one.
  EXPECT_EQ(combo_items(w.measure_groups().widgets()._meas_grp_combo),
            (QStringList{"グループ1", "現場A", "グループ3"}));
  EXPECT_EQ(w.measure_groups().widgets()._meas_grp_combo->currentIndex(), 0);
}

// A default name is グループ followed by one or more digits and nothing else. Full-width digits count;
// no digit at all, text after the digits or text before the word makes it a name of the user's
// own.
TEST_F(MeasureGroups, OnlyDefaultNamesAreRenumberedWhicheverDigitsTheyUse) {
  struct Case {
    const char* name;
    bool is_default;
  };
  for (const Case c : {Case{"グループ２", true}, Case{"グループ12", true}, Case{"グループ", false},
                       Case{"グループ1階", false}, Case{"第2グループ", false}}) {
    EXPECT_EQ(is_default_group_name(c.name), c.is_default) << c.name;
  }
  install({"グループ1", "グループ２", "グループ", "グループ1階"});
  prompts.answers = {QMessageBox::Yes};
  window->measure_groups()._meas_delete_grp();
  // グループ２ moves from position 1 to 0 and is rewritten with a plain digit as グループ1. The other two
  // move as well but are not default names, so they stay as they were.
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"グループ1", "グループ", "グループ1階"}));
}

TEST_F(MeasureGroups, DeleteRefusesTheLastGroupAndAsksFirst) {
  install({"グループ1"});
  window->measure_groups()._meas_delete_grp();
  // One message is shown and it is the refusal. The check for the last group comes before the
  // confirmation, so no answer is queued.
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("グループ削除"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("最後のグループは削除できません。"));
  EXPECT_EQ(undo_depth(), 0u);

  install({"A", "B"});
  // Answering No has to leave both the list and the undo stack untouched, which means the step may
  // be recorded only after the answer.
  prompts.answers = {QMessageBox::No};
  window->measure_groups()._meas_delete_grp();
  EXPECT_EQ(view()._measure_groups.size(), 2u);
  EXPECT_EQ(undo_depth(), 0u);

  // deleting the last group of the list makes the new last current, with its floor
  view()._measure_groups[0].floor = 3;
  // Two different floors make it visible which group the floor field is showing.
  view()._measure_groups[1].floor = 7;
  // Choosing in the combo makes B the current group, which is the one a delete acts on, and loads
  // its floor into the field.
  window->measure_groups().widgets()._meas_grp_combo->setCurrentIndex(1);
  EXPECT_EQ(window->measure_groups().widgets()._floor_spin->value(), 7);
  prompts.answers = {QMessageBox::Yes};
  window->measure_groups()._meas_delete_grp();
  // Position 1 no longer exists after the delete, so the current group falls back to 0 and the
  // floor field has to change from 7 to 3 with it.
  EXPECT_EQ(view()._measure_cur_grp, 0);
  EXPECT_EQ(window->measure_groups().widgets()._floor_spin->value(), 3);
}

// The argument is the direction: -1 moves the current group up, 1 moves it down. At either end the
// call must not record an undo step, or the user would undo a change that never happened.
TEST_F(MeasureGroups, ReorderSwapsFiguresAndAtTheEndsDoesNothing) {
  install({"A", "B", "C"});
  MainWindow& w = *window;
  w.measure_groups()._meas_reorder_grp(-1);
  EXPECT_EQ(undo_depth(), 0u);
  // C is the last of three, so the move down that follows has nowhere to go.
  w.measure_groups().widgets()._meas_grp_combo->setCurrentIndex(2);
  w.measure_groups()._meas_reorder_grp(1);
  EXPECT_EQ(undo_depth(), 0u);
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"A", "B", "C"}));

  w.measure_groups()._meas_reorder_grp(-1);
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"A", "C", "B"}));
  // C and B trade positions 2 and 1, and their figures trade numbers with them. Without that, C's
  // square would be counted under B.
  EXPECT_EQ(figures[2]->measure_group, 1);
  EXPECT_EQ(figures[1]->measure_group, 2);
  // The current group follows the moved one from 2 to 1, so repeated moves keep acting on C.
  EXPECT_EQ(view()._measure_cur_grp, 1);
  EXPECT_EQ(w.measure_groups().widgets()._meas_grp_combo->currentIndex(), 1);
  EXPECT_EQ(status(), QStringLiteral("グループ「C」を上へ移動"));
  ASSERT_EQ(undo_depth(), 1u);
  // This step carries the group list itself. A plain snapshot does not, and its undo leaves the
  // list alone, as the next test shows.
  EXPECT_TRUE(view()._measure_undo_stack.back()->groups_state.has_value());
  w.measure_groups()._meas_reorder_grp(1);
  EXPECT_EQ(status(), QStringLiteral("グループ「C」を下へ移動"));
}

TEST_F(MeasureGroups, CreateRenameAndDeductAreNotUndone) {
  install({"グループ1"});
  MainWindow& w = *window;
  w.measure_groups().widgets()._floor_spin->setValue(4);
  w.measure_groups()._meas_new_grp();
  ASSERT_EQ(view()._measure_groups.size(), 2u);
  // This reference points into the group vector, so it is read before the next operation; later
  // checks index the vector again.
  const MeasureGroup& g = view()._measure_groups[1];
  EXPECT_EQ(g.name, "グループ2");
  // Both the id and the number in the name come from the counter, which goes from 1 to 2.
  EXPECT_EQ(g.id, 2);
  EXPECT_EQ(g.floor, 4) << "the floor the field showed";
  EXPECT_EQ(view()._measure_cur_grp, 1);
  EXPECT_EQ(w.measure_groups().widgets()._meas_grp_combo->currentText(), QStringLiteral("グループ2"));
  EXPECT_TRUE(w.project().unsaved());

  // One answer for each of the two renames below. The first is stored without its surrounding
  // spaces; the second is blank once trimmed and is refused.
  prompts.text_answers = {QStringLiteral("  屋上  "), QStringLiteral("   ")};
  w.measure_groups()._meas_rename_grp();
  EXPECT_EQ(view()._measure_groups[1].name, "屋上");
  EXPECT_EQ(w.measure_groups().widgets()._meas_grp_combo->itemText(1), QStringLiteral("屋上"));
  w.measure_groups()._meas_rename_grp();
  EXPECT_EQ(view()._measure_groups[1].name, "屋上") << "a blank name changes nothing";

  // The callback plays the user inside the real dialog. `radios` holds one pair per group in list
  // order, with add first and deduct second, so radios[1].second sets the second group to deduct.
  prompts.dialog_answers = {[](QDialog& d) {
    auto& dlg = dynamic_cast<GroupDeductDialog&>(d);
    dlg.radios[1].second->setChecked(true);
    return int(QDialog::Accepted);
  }};
  w.measure_groups()._meas_toggle_grp_deduct();
  EXPECT_TRUE(view()._measure_groups[1].deduct);
  EXPECT_EQ(undo_depth(), 0u) << "create, rename and deduct push no undo step";

  // an undo of a plain snapshot leaves the group list alone
  view().measure_save_snapshot();
  // The snapshot was taken after the rename. Its undo must keep 屋上 and the counter at 2, because
  // it carries no group list to restore.
  ASSERT_TRUE(view().measure_undo());
  EXPECT_EQ(group_names(view()), (std::vector<std::string>{"グループ1", "屋上"}));
  EXPECT_EQ(view()._measure_grp_counter, 2);
}

TEST_F(MeasureGroups, DeductDialogStatesTheWantedStateOfEveryGroup) {
  install({"A", "B"});
  MainWindow& w = *window;
  // Both groups begin as deducted, so the dialog has to open with the second radio of each pair
  // checked.
  for (MeasureGroup& g : view()._measure_groups) g.deduct = true;
  QStringList offered;
  prompts.dialog_answers = {[&](QDialog& d) {
    auto& dlg = dynamic_cast<GroupDeductDialog&>(d);
    for (const auto& [plus, minus] : dlg.radios) {
      // A star marks the checked radio, so one list comparison covers the labels, their order and
      // the initial state.
      offered << plus->text() + (plus->isChecked() ? "*" : "") << minus->text() + (minus->isChecked() ? "*" : "");
    }
    return int(QDialog::Accepted);
  }};
  w.measure_groups()._meas_toggle_grp_deduct();
  EXPECT_EQ(prompts.dialog_titles.back(), QStringLiteral("グループの差引(−)/算入(＋)設定"));
  EXPECT_EQ(offered, (QStringList{"算入(＋)", "差引(−)*", "算入(＋)", "差引(−)*"}));
  // Accepting the dialog unchanged counts as no change. The result is compared with the groups'
  // present state and not simply applied as a toggle.
  EXPECT_EQ(status(), QStringLiteral("差引(−)/算入(＋)の変更はありません"));

  // Only A's radio is moved. B is still sent as deducted, equals its present state, and is
  // therefore missing from the status text.
  prompts.dialog_answers = {[](QDialog& d) {
    dynamic_cast<GroupDeductDialog&>(d).radios[0].first->setChecked(true);
    return int(QDialog::Accepted);
  }};
  w.measure_groups()._meas_toggle_grp_deduct();
  EXPECT_FALSE(view()._measure_groups[0].deduct);
  EXPECT_TRUE(view()._measure_groups[1].deduct);
  EXPECT_EQ(status(), QStringLiteral("✅ 「A」→算入(＋) に設定（差引=総合計から減算）"));

  // cancel changes nothing
  w.measure_groups()._meas_toggle_grp_deduct();
  EXPECT_FALSE(view()._measure_groups[0].deduct);

  // the same rule serves manual groups
  std::vector<ManualGroup> manual{ManualGroup{0, "手動1"}, ManualGroup{1, "手動2", true}};
  // Three wanted states give one change: group 0 goes from add to deduct, group 1 is already
  // deducted, and 5 matches no group and is skipped.
  const auto changes = _apply_group_deduct_states(manual, {{0, true}, {1, true}, {5, false}});
  EXPECT_EQ(changes, std::vector<std::string>{"「手動1」→差引(−)"});
}

// A bulk deselect stores the ids of the figures it released under the group's position. Restore
// reads the entry of the current position, so after a reorder the figures can come back into
// another group.
TEST_F(MeasureGroups, DeselectAndRestoreKeepTheFirstBackup) {
  install({"A", "B"});
  MainWindow& w = *window;
  w.measure_groups()._meas_grp_deselect();
  EXPECT_FALSE(figures[0]->selected);
  EXPECT_EQ(status(), QStringLiteral("📐 A: 1個を一括解除"));
  // The key is position 0 and the value is figure id 1, the id of figures[0].
  EXPECT_EQ(w.measure_groups().grp_backup().at(0), std::vector<long long>{1});
  w.measure_groups()._meas_grp_deselect();
  EXPECT_EQ(status(), QStringLiteral("このグループに選択中の図形はありません"));
  EXPECT_EQ(w.measure_groups().grp_backup().at(0), std::vector<long long>{1})
      << "the second finds nothing and keeps the first";

  // the group moves down; the group now at the old position gets the figures back
  w.measure_groups()._meas_reorder_grp(1);
  // A now stands at position 1 and B at 0. Selecting 0 makes B current, while the backup under key
  // 0 still lists A's figure.
  w.measure_groups().widgets()._meas_grp_combo->setCurrentIndex(0);
  w.measure_groups()._meas_grp_restore();
  EXPECT_TRUE(figures[0]->selected);
  // Restoring also writes the current position into the figure. The reorder had moved it to 1
  // along with A, and it ends in B.
  EXPECT_EQ(figures[0]->measure_group, 0);
  EXPECT_EQ(view()._measure_groups[0].name, "B");
  EXPECT_EQ(status(), QStringLiteral("📐 B: 1個を復旧"));
  // A used backup is removed, which is why the second restore reports that there is nothing to
  // bring back.
  EXPECT_FALSE(w.measure_groups().grp_backup().count(0));
  w.measure_groups()._meas_grp_restore();
  EXPECT_EQ(status(), QStringLiteral("復旧するデータがありません"));
  ASSERT_TRUE(view().measure_undo());
  EXPECT_FALSE(figures[0]->selected) << "restore is one undo step";
}

TEST_F(MeasureGroups, MoveFiguresThroughTheTwoDialogs) {
  install({"A"});
  MainWindow& w = *window;
  // With a single group there is no other place to move to, so the handler stops with a message
  // before it opens a dialog.
  w.measure_groups()._meas_move_to_grp();
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
  install({"A", "B", "C"});
  QStringList boxes;
  // The first dialog offers one checkbox per figure. Ticking two of the three shows that the
  // unticked one is left out of the move.
  prompts.dialog_answers = {[&](QDialog& d) {
    const auto found = d.findChildren<QCheckBox*>();
    for (QCheckBox* c : found) boxes << c->text();
    found[0]->setChecked(true);
    found[1]->setChecked(true);
    return int(QDialog::Accepted);
  }};
  // The second question asks for the target group and is answered by index; 2 is C.
  prompts.choice_answers = {2};
  w.measure_groups()._meas_move_to_grp();
  ASSERT_EQ(boxes.size(), 3);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("[A] "))) << boxes[0].toStdString();
  // A side of 1000 mm gives 1,000,000 mm², shown as 1.0000 m².
  EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("LWPOLYLINE  (1.0000 m²)"))) << boxes[0].toStdString();
  ASSERT_FALSE(prompts.choices.empty());
  EXPECT_EQ(prompts.choices.back().label, QStringLiteral("2個の図形の移動先:"));
  // The numbers in the list are positions, not ids: C has id 3 but is offered as 2.
  EXPECT_EQ(prompts.choices.back().items, (QStringList{"0: A", "1: B", "2: C"}));
  EXPECT_EQ(figures[0]->measure_group, 2);
  EXPECT_EQ(figures[1]->measure_group, 2);
  EXPECT_EQ(status(), QStringLiteral("✅ 2個の図形を「2: C」に移動しました"));
  // Both figures move in one step, so one undo takes back the whole move.
  EXPECT_EQ(undo_depth(), 1u);
}

TEST_F(MeasureGroups, RowClickHighlightsAndPansAndASecondClickClears) {
  install({"A", "B"});
  MainWindow& w = *window;
  DrawingView& v = view();
  v.resize(800, 600);
  v._scale = 0.1;
  v._offset = {-5000.0, 300.0};  // every figure off screen
  const int row = row_of(figures[0]);
  ASSERT_GE(row, 1) << "a group header comes first";
  w.measure_table()._on_meas_table_clicked(0, 0);
  EXPECT_FALSE(figures[0]->extra()._highlight_color) << "a header row does nothing";

  // The rectangle of an item is given in viewport coordinates, so the row has to be scrolled into
  // view before its centre can be clicked.
  w.measure_table().widgets()._table->scrollToItem(w.measure_table().widgets()._table->item(row, 1));
  // A real mouse event on the viewport, so this also covers the connection from the table's click
  // signal to the handler.
  QTest::mouseClick(
      w.measure_table().widgets()._table->viewport(), Qt::LeftButton, {},
      w.measure_table().widgets()._table->visualItemRect(w.measure_table().widgets()._table->item(row, 1)).center());
  ASSERT_TRUE(figures[0]->extra()._highlight_color);
  EXPECT_EQ(*figures[0]->extra()._highlight_color, (Color{255, 255, 0, 200}));
  // The figure's centroid must land in the middle of the view. Only the offset may change to get
  // it there.
  const PointF s = v._to_screen(figures[0]->centroid.x, figures[0]->centroid.y);
  EXPECT_NEAR(s.x, v.width() / 2.0, 1e-9);
  EXPECT_NEAR(s.y, v.height() / 2.0, 1e-9);
  EXPECT_EQ(v._scale, 0.1) << "the zoom stays";
  EXPECT_EQ(status(), QStringLiteral("📍 ハイライト: [A] LWPOLYLINE 面積=1.0000 m²"));

  figures[1]->extra_mut()._highlight_color = Color{9, 9, 9};  // set by another tool
  // The second click is on another column of the same row. The row decides, not the cell.
  w.measure_table()._on_meas_table_clicked(row, 3);
  EXPECT_FALSE(figures[0]->extra()._highlight_color);
  EXPECT_FALSE(figures[1]->extra()._highlight_color) << "every highlight of the drawing is cleared";
  EXPECT_EQ(status(), QStringLiteral("ハイライトを解除しました（行を再クリックでハイライト）"));
}

TEST_F(MeasureGroups, RowMenuMovesTogglesAndReleases) {
  install({"A", "B"});
  MainWindow& w = *window;
  // Opens the context menu on a figure's row and picks an entry by index. The handler gets a point
  // and finds the row from it, so the centre of a real cell is passed. The index counts separators
  // and submenus too.
  const auto open_menu_on = [&](const EntityPtr& e, int entry) {
    const int row = row_of(e);
    ASSERT_GE(row, 0);
    prompts.menu_answers = {entry};
    w.measure_table()._on_meas_table_context(
        w.measure_table().widgets()._table->visualItemRect(w.measure_table().widgets()._table->item(row, 1)).center());
  };
  // entries: highlight, separator, group submenu, toggle, thickness, slope, copy, release
  open_menu_on(figures[0], 3);
  // The toggle flips the figure between excluded and included. The second call has to return it to
  // the start.
  EXPECT_TRUE(figures[0]->subtract);
  EXPECT_EQ(status(), QStringLiteral("切替: 除外"));
  open_menu_on(figures[0], 3);
  EXPECT_EQ(status(), QStringLiteral("切替: 算入"));
  // The figure's own thickness and slope.
  prompts.double_answers.push_back(200.0);
  open_menu_on(figures[0], 4);
  EXPECT_DOUBLE_EQ(figures[0]->extra().thickness_mm, 200.0);
  EXPECT_EQ(status(), QStringLiteral("図形の厚み=200mm を個別設定（体積㎥に反映）"));
  prompts.text_answers.push_back(QStringLiteral("4寸"));
  open_menu_on(figures[0], 5);
  // A slope typed as 4寸 means 4 in 10, which is stored as the ratio 0.4.
  EXPECT_DOUBLE_EQ(figures[0]->extra().slope_ratio, 0.4);
  open_menu_on(figures[1], 7);
  EXPECT_FALSE(figures[1]->selected);
  EXPECT_EQ(status(), QStringLiteral("選択解除"));
  EXPECT_EQ(undo_depth(), 5u);  // two toggles, the thickness, the slope, the release
  open_menu_on(figures[0], 0);
  EXPECT_TRUE(figures[0]->extra()._highlight_color);
  // a header row has no menu
  prompts.menu_answers = {0};
  w.measure_table()._on_meas_table_context(
      w.measure_table().widgets()._table->visualItemRect(w.measure_table().widgets()._table->item(0, 0)).center());
  // The queued answer is still there, which proves that no menu was opened on the header row.
  EXPECT_EQ(prompts.menu_answers.size(), 1u);
}

// Chooses the entry of the menu's "📋 グループに移動" submenu whose text is `pick`.
struct SubmenuPrompter : testing::ScriptedPrompter {
  // Exact text of the submenu entry to choose, including the ✓ that marks the figure's own group.
  QString pick;
  // Collects the submenu texts in menu order. It grows with each menu opened, so it is cleared
  // between uses.
  QStringList offered;
  // Looks only into entries that have a submenu. Without a match it returns null, which is also
  // what QMenu::exec returns when a menu is dismissed.
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      if (!a->menu()) continue;
      for (QAction* sub : a->menu()->actions()) {
        offered << sub->text();
        if (sub->text() == pick) chosen = sub;
      }
    }
    return chosen;
  }
};

TEST_F(MeasureGroups, RowMenuGroupSubmenuMovesTheFigure) {
  install({"A", "B"});
  SubmenuPrompter sub;
  // Puts the submenu prompter in place of the fixture's scripted one. `sub` is declared first, so
  // it outlives the object that holds its address.
  ScopedPrompter scoped_sub(&sub);
  const auto open_on = [&](const EntityPtr& e, const QString& pick) {
    sub.pick = pick;
    sub.offered.clear();
    window->measure_table()._on_meas_table_context(
        window->measure_table()
            .widgets()
            ._table->visualItemRect(window->measure_table().widgets()._table->item(row_of(e), 1))
            .center());
  };
  // The ✓ marks the group the figure is already in. Choosing it must not push a step that would
  // undo nothing.
  open_on(figures[0], QStringLiteral("A ✓"));
  EXPECT_EQ(sub.offered, (QStringList{"A ✓", "B"}));
  EXPECT_EQ(undo_depth(), 0u) << "its own group changes nothing";
  open_on(figures[0], QStringLiteral("B"));
  EXPECT_EQ(figures[0]->measure_group, 1);
  EXPECT_EQ(status(), QStringLiteral("📋 「B」に移動しました"));
  EXPECT_EQ(undo_depth(), 1u);
  ASSERT_TRUE(view().measure_undo());
  EXPECT_EQ(figures[0]->measure_group, 0);
}

TEST_F(MeasureGroups, CopyOfAHatchWithTwoHolesKeepsItsAreaInManualMode) {
  MainWindow& w = *window;
  DrawingView& v = view();
  auto hatch = std::make_shared<DrawingEntity>("HATCH", 1);
  // Three rings in one point list: the outline, then two holes. The holes run in opposite
  // directions, so the area has to be subtracted by the hole flags and not by the winding.
  hatch->points = {{0, 0},       {10000, 0},   {10000, 8000}, {0, 8000},    {1000, 1000},
                   {3000, 1000}, {3000, 3000}, {1000, 3000},  {6000, 5000}, {6000, 6000},
                   {7000, 6000}, {7000, 5000}};
  // Each number is the index just past a ring's last point: the outline is points 0 to 3, the
  // holes are 4 to 7 and 8 to 11.
  hatch->extra_mut().hatch_ring_ends = std::vector<int>{4, 8, 12};
  hatch->extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  // 10000 × 8000 for the outline, less 2000 × 2000 and 1000 × 1000 for the holes, leaves
  // 75,000,000 mm², or 75 m².
  hatch->area = 80'000'000.0 - 4'000'000.0 - 1'000'000.0;
  hatch->centroid = {5000, 4000};
  auto edited = square(2, 20000, 0, 1000, 0);
  edited->area = 5;  // no longer its points' area
  edited->entity_type = "HATCH";
  // The second ring ends where the first one does, so it holds no points.
  edited->extra_mut().hatch_ring_ends = std::vector<int>{4, 4};
  v.set_entities({hatch, edited});
  hatch->selected = edited->selected = true;
  emit v.selectionChanged(w.measure_table().canvas_selection());

  // The points give 1,000,000 while the stored area says 5. The copy is refused with an empty
  // list, and the mode stays as it was.
  EXPECT_TRUE(w.measure_table()._copy_entity_to_manual(edited).empty());
  EXPECT_EQ(status(), QStringLiteral("この図形は形を写せません（頂点が 3 つ未満、または編集で形が変わり面積と合わない塗り）"));
  EXPECT_EQ(v.app_mode, AppMode::MEASURE);

  const int row = row_of(hatch);
  ASSERT_GE(row, 0);
  prompts.menu_answers = {5};  // one group: highlight, separator, toggle, thickness, slope, copy, release
  w.measure_table()._on_meas_table_context(
      w.measure_table().widgets()._table->visualItemRect(w.measure_table().widgets()._table->item(row, 1)).center());
  EXPECT_EQ(v.app_mode, AppMode::MANUAL);
  ASSERT_EQ(v._manual_shapes.size(), 1u);
  // The manual shape is one outline, with the holes joined to it by cuts. The comparison is
  // relative because the areas are in the tens of millions.
  EXPECT_NEAR(v._manual_shapes[0]->area, hatch->area, 1e-6 * hatch->area);
  EXPECT_NEAR(v.get_manual_shape_area_m2(*v._manual_shapes[0]), 75.0, 1e-9);
  EXPECT_EQ(status(), QStringLiteral("📌 手動計測の A（穴 2 個は切れ目でつなぎ、面積は穴を引いた値） として写しました"
                                     "（手動計測モード・戻る/Ctrl+Z で取消し・計測側の図形はそのまま・二重に数えないよう注意）"));
  EXPECT_TRUE(hatch->selected) << "the measured figure stays";
  ASSERT_TRUE(v.manual_undo());
  EXPECT_TRUE(v._manual_shapes.empty());
}

TEST_F(MeasureGroups, AreaAgreementHatchCopiedIntoManualKeepsTheTableArea) {
  MainWindow& w = *window;
  DrawingView& v = view();
  const testing::AreaAgreement a = testing::install_area_agreement(v);
  // The fixture was given the view alone, so the combo and the table still have to be told about
  // the new groups and selection.
  w.measure_groups()._rebuild_meas_grp_combo();
  emit v.selectionChanged(w.measure_table().canvas_selection());
  // Builds the same kind of table the panel shows, from its own selection, to get the area that
  // the copy has to match.
  const MeasureTable table = build_measure_table(w.measure_table().selection(), v, MeasureTableOptions{});
  const auto row = std::find_if(table.rows.begin(), table.rows.end(),
                                [&](const MeasureTableRow& r) { return r.figure == a.hatch; });
  // The iterator is dereferenced below, so a missing row has to end the test here.
  ASSERT_NE(row, table.rows.end());
  EXPECT_NEAR(row->area, 8.0, 1e-9);
  const std::size_t before = v._manual_shapes.size();
  const ManualShapeList added = w.measure_table()._copy_entity_to_manual(a.hatch);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(v._manual_shapes.size(), before + 1);
  EXPECT_NEAR(v.get_manual_shape_area_m2(*added[0]), row->area, 1e-9);
  // The copy goes into the current manual group, whatever group the hatch had among the measure
  // groups.
  EXPECT_EQ(added[0]->group_id, v._manual_cur_grp);
}

}  // namespace
}  // namespace korvane
