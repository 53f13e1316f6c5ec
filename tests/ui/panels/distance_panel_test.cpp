// The distance panel and its handlers in the real window, offscreen: the
// stored end-point constraint, the table with its group states, the group
// row, the input modes and the label settings.
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/row_button_delegate.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/features/project_controller.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::WindowTest;

// Builds a horizontal segment. dist_mm is the plain drawing length, before any scale zone, and is
// positive whichever end comes first.
DistanceSegment seg(double x1, double x2, double y, std::string label, bool subtract = false) {
  DistanceSegment s;
  s.p1 = {x1, y};
  s.p2 = {x2, y};
  s.dist_mm = std::abs(x2 - x1);
  s.label = std::move(label);
  s.subtract = subtract;
  return s;
}

// The total is computed after the segments are in place. Without that step total_mm would not
// match them.
std::shared_ptr<DistanceGroup> group(std::string name, std::vector<DistanceSegment> segs) {
  auto g = std::make_shared<DistanceGroup>();
  g->name = std::move(name);
  g->segments = std::move(segs);
  g->recompute_total();
  return g;
}

// A cell without an item gives an empty string, so list positions stay equal to row numbers and
// the length tells the row count.
QStringList column(const QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return out;
}

// The buttons belong to the column's delegate and are not widgets that could be clicked, so the
// delegate's signal is emitted instead. Events are then processed, so that queued work is done
// before the caller reads the table. Read items afresh after this call, as the rows may have been
// rebuilt.
void press_cell_button(QTableWidget* t, int row, int col) {
  auto* d = qobject_cast<RowButtonDelegate*>(t->itemDelegateForColumn(col));
  // In a helper a fatal assertion leaves only the helper. The calling test goes on and reports its
  // own failures as well.
  ASSERT_NE(d, nullptr);
  emit d->clicked(t->model()->index(row, col));
  QApplication::processEvents();
}

// Opens a new store object on each call, so the value is read from the settings and not from a
// widget. The constraint lives in the Program scope.
QVariant stored_constraint() { return SettingsStore(SettingsScope::Program).value(QStringLiteral("DistHV/constraint")); }

// sync() writes the value out before the next window opens the store through an object of its own.
void store_constraint(const QString& v) {
  SettingsStore s(SettingsScope::Program);
  s.set_value(QStringLiteral("DistHV/constraint"), v);
  s.sync();
}

// Gives the tests direct access to the view's distance data. Writing those fields does not notify
// the panel, so a test that changes them calls refresh() or an action that rebuilds the table.
class DistancePanelTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  // Makes the first group current and sets the counter to the number of groups, so that a group
  // created after two installed ones is named 計測3.
  void install(DistanceGroupList groups) {
    view()._dist_groups = std::move(groups);
    view()._dist_current_grp = 0;
    view()._dist_grp_counter = static_cast<int>(view()._dist_groups.size());
    refresh();
  }
  // Calls the handler with the view's own list, so panel and canvas show the same group objects.
  void refresh() { window->distance()._on_distance_changed(view()._dist_groups); }
  QString total() const { return window->distance().widgets()._lbl_dist_total->text(); }
};

TEST_F(DistancePanelTest, ConstraintComesFromTheStoreAndIsWrittenBack) {
  // A fresh store: automatic, and "auto" written at build.
  EXPECT_TRUE(window->distance().widgets()._dhv_auto->isChecked());
  EXPECT_EQ(window->_view->_dist_constraint, "auto");
  EXPECT_EQ(stored_constraint().toString(), QStringLiteral("auto"));

  // Each case gives the stored text, the button it must check, the canvas value and what the store
  // holds afterwards. A lower-case "h" is not accepted as "H": it falls back to automatic, and
  // "auto" replaces it in the store.
  struct Case {
    QString stored;
    // A pointer to member, since the window whose button it selects is only built inside the loop.
    QRadioButton* DistancePanel::Widgets::*radio;
    std::string canvas;
    QString written;
  } cases[] = {{QStringLiteral("h"), &DistancePanel::Widgets::_dhv_auto, "auto", QStringLiteral("auto")},
               {QString(), &DistancePanel::Widgets::_dhv_free, "", QString()},
               {QStringLiteral("V"), &DistancePanel::Widgets::_dhv_v, "V", QStringLiteral("V")}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored.toStdString());
    // The old window goes before the store is written, so nothing it does on closing can replace
    // the prepared value.
    window.reset();
    store_constraint(k.stored);
    window = std::make_unique<MainWindow>();
    // Applies the pointer to member to the widgets of the window just built.
    EXPECT_TRUE((window->distance().widgets().*(k.radio))->isChecked());
    EXPECT_EQ(window->_view->_dist_constraint, k.canvas);
    EXPECT_EQ(stored_constraint().toString(), k.written);
  }

  // A choice holds for the next window on the same store.
  window->distance().widgets()._dhv_h->setChecked(true);
  EXPECT_EQ(window->_view->_dist_constraint, "H");
  // The new window is built while the old one still exists, so the choice must have been stored
  // when the button was checked, not when the window closed.
  window = std::make_unique<MainWindow>();
  EXPECT_TRUE(window->distance().widgets()._dhv_h->isChecked());
  EXPECT_EQ(window->_view->_dist_constraint, "H");
}

// Tells apart two empty states: before the first change message the total is a dash, after one
// with no groups it is 0.000 m. The cumulative length stays a dash in both.
TEST_F(DistancePanelTest, EmptyTableShowsZeroAndNoCumulativeLength) {
  MainWindow& w = *window;
  EXPECT_EQ(total(), QStringLiteral("合計距離: ―"));
  EXPECT_EQ(w.distance().widgets()._lbl_unfold_cum->text(), QStringLiteral("累積: —"));
  refresh();
  EXPECT_EQ(total(), QStringLiteral("総合計: 0.000 m"));
  EXPECT_EQ(w.distance().widgets()._dist_table->rowCount(), 0);
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->count(), 0);
  EXPECT_EQ(w.distance().widgets()._lbl_unfold_cum->text(), QStringLiteral("累積: —"));
}

TEST_F(DistancePanelTest, ZonesUnitsAndDigitsShapeTheLengths) {
  MainWindow& w = *window;
  DrawingView& v = view();
  // A zone's factor is its scale over the base scale, here 100 / 50 = 2. The first segment lies
  // inside the zone and doubles to 2.000 m. The second starts at x = 6000, outside it, and stays
  // 1.000 m. The third row is the subtotal, 3.000 m.
  v._base_scale = 50.0;
  v._scale_zones = {ScaleZone{RectF{0, -100, 5000, 5000}, 100.0}};  // factor 2
  install({group("計測1", {seg(0, 1000, 0, "計測1-A"), seg(6000, 7000, 0, "計測1-B")})});
  EXPECT_EQ(column(w.distance().widgets()._dist_table, 1),
            (QStringList{QStringLiteral("2.000 m"), QStringLiteral("1.000 m"), QStringLiteral("3.000 m")}));
  EXPECT_EQ(w.distance().widgets()._lbl_unfold_cum->text(), QStringLiteral("累積: 3.000 m（2区間）"));
  v._scale_zones.clear();
  // No refresh follows: changing the unit and the digits has to rebuild the table from the
  // replaced segment.
  v._dist_groups[0]->segments = {seg(0, 12345, 0, "計測1-A")};
  w.distance().widgets()._dist_unit_combo->setCurrentIndex(0);
  w.distance().widgets()._dist_decimal_spin->setValue(0);
  EXPECT_EQ(w.distance().widgets()._dist_table->item(0, 1)->text(), QStringLiteral("12,345 mm"));
  EXPECT_EQ(total(), QStringLiteral("総合計: 12,345 mm"));
  EXPECT_EQ(v._dist_unit, "mm");
  EXPECT_EQ(v._dist_dp, 0);
}

// Each group takes its segment rows and then a subtotal row, so row 1 is the subtotal of 外周 and
// column 2 its state button. The total runs 3 + 1 = 4, then 1 with 外周 excluded, then 1 − 3 = −2
// with it deducted, and back to 4.
TEST_F(DistancePanelTest, GroupButtonCyclesCountedExcludedDeduct) {
  MainWindow& w = *window;
  install({group("外周", {seg(0, 3000, 0, "外周-A")}), group("計測2", {seg(0, 1000, 0, "計測2-A")})});
  EXPECT_EQ(total(), QStringLiteral("総合計: 4.000 m"));
  ASSERT_EQ(w.distance().widgets()._dist_table->item(1, 0)->text(), QStringLiteral("── 外周 小計"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 2)->text(), QStringLiteral("算入中"));
  // Cleared first, so that the flag checked after the press can only come from the press.
  w.project().set_unsaved(false);

  press_cell_button(w.distance().widgets()._dist_table, 1, 2);
  EXPECT_TRUE(view()._dist_groups[0]->subtract);
  EXPECT_EQ(total(), QStringLiteral("総合計: 1.000 m"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 0)->text(), QStringLiteral("── 【除外】外周 小計"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 2)->text(), QStringLiteral("除外中"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(0, 0)->foreground().color(), QColor(128, 128, 128));
  EXPECT_TRUE(w.project().unsaved());

  // Excluded and deducted must not both be set: the second press clears subtract as it sets
  // deduct.
  press_cell_button(w.distance().widgets()._dist_table, 1, 2);
  EXPECT_FALSE(view()._dist_groups[0]->subtract);
  EXPECT_TRUE(view()._dist_groups[0]->deduct.value_or(false));
  EXPECT_EQ(total(), QStringLiteral("総合計: -2.000 m"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 0)->text(), QStringLiteral("── 【差引−】外周 小計"));
  // The subtotal keeps its positive length. The sign shows only in the row's name, the button and
  // the grand total.
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 1)->text(), QStringLiteral("3.000 m"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 2)->text(), QStringLiteral("差引−"));
  EXPECT_NE(w.distance().widgets()._dist_table->item(0, 0)->foreground().color(), QColor(128, 128, 128));

  press_cell_button(w.distance().widgets()._dist_table, 1, 2);
  EXPECT_EQ(total(), QStringLiteral("総合計: 4.000 m"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 2)->text(), QStringLiteral("算入中"));
  // No undo step for the state button.
  EXPECT_TRUE(view()._dist_undo_stack.empty());
}

// Column 2 excludes a segment and column 3 deletes it. Each press pushes one undo step, unlike the
// group's state button.
TEST_F(DistancePanelTest, SegmentButtonsExcludeAndDeleteWithUndo) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 3000, 0, "計測1-A"), seg(0, 500, 0, "計測1-B")})});
  // With a single group, row 1 is the second segment and row 2 the subtotal, which drops from
  // 3.500 to 3.000 m.
  press_cell_button(w.distance().widgets()._dist_table, 1, 2);
  EXPECT_TRUE(view()._dist_groups[0]->segments[1].subtract);
  EXPECT_EQ(w.distance().widgets()._dist_table->item(1, 2)->text(), QStringLiteral("除外中"));
  EXPECT_EQ(w.distance().widgets()._dist_table->item(2, 1)->text(), QStringLiteral("3.000 m"));
  EXPECT_EQ(view()._dist_undo_stack.size(), 1u);
  press_cell_button(w.distance().widgets()._dist_table, 0, 3);
  ASSERT_EQ(view()._dist_groups[0]->segments.size(), 1u);
  // The remaining segment is the former 計測1-B. Labels are renewed after a deletion, so it moves up
  // to A. It is still excluded, hence the total of 0.000 m.
  EXPECT_EQ(view()._dist_groups[0]->segments[0].label, "計測1-A");
  EXPECT_EQ(total(), QStringLiteral("総合計: 0.000 m"));
  w.distance()._do_dist_undo();
  EXPECT_EQ(view()._dist_groups[0]->segments.size(), 2u);
  EXPECT_EQ(total(), QStringLiteral("総合計: 3.000 m"));
  // Two steps were pushed and one was taken back, so one is left on the button.
  EXPECT_EQ(w.distance().widgets()._btn_dist_undo->text(), QStringLiteral("↩ 戻る (1)"));
}

TEST_F(DistancePanelTest, SummaryOnlyShowsOneTotalRow) {
  MainWindow& w = *window;
  install({group("R部", {seg(0, 100, 0, "R部-A"), seg(0, 200, 0, "R部-B")})});
  w.distance().widgets()._dist_summary_chk->setChecked(true);
  EXPECT_TRUE(view()._dist_groups[0]->summary_only);
  EXPECT_EQ(column(w.distance().widgets()._dist_table, 0), QStringList{QStringLiteral("⚡ R部 合計")});
  EXPECT_EQ(w.distance().widgets()._dist_table->item(0, 1)->text(), QStringLiteral("0.300 m"));
}

TEST_F(DistancePanelTest, RenamingRenewsOnlyTheGroupsOwnLabels) {
  MainWindow& w = *window;
  // The second label does not begin with the group's name and stands for one typed by hand, which
  // a rename has to leave alone.
  install({group("計測1", {seg(0, 100, 0, "計測1-A"), seg(0, 100, 0, "X1")})});
  // Answers are queued before the call that asks for them. The spaces around the name check that
  // it is trimmed.
  prompts.text_answers.push_back(QStringLiteral("  外周 "));
  w.distance()._dist_rename_grp();
  const DistanceGroup& g = *view()._dist_groups[0];
  EXPECT_EQ(g.name, "外周");
  EXPECT_EQ(g.segments[0].label, "外周-A");
  EXPECT_EQ(g.segments[1].label, "X1");
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->itemText(0), QStringLiteral("外周"));
  // A blank name or a cancel changes nothing.
  prompts.text_answers.push_back(QStringLiteral("   "));
  w.distance()._dist_rename_grp();
  // The queue is empty by now, and the prompt then counts as cancelled.
  w.distance()._dist_rename_grp();
  EXPECT_EQ(view()._dist_groups[0]->name, "外周");
}

// Two segments are ticked, but 計測2-A is already in the target group. The prompt therefore speaks
// of 2 and the final status of 1.
TEST_F(DistancePanelTest, MovingSegmentsCountsOnlyThoseThatMoved) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 1000, 0, "計測1-A"), seg(0, 2000, 0, "計測1-B")}),
           group("計測2", {seg(0, 500, 0, "計測2-A")})});
  // Tick 計測1-B and 計測2-A; the target is 計測2.
  prompts.dialog_answers.push_back([](QDialog& d) {
    const auto boxes = d.findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes[1]->text(), QStringLiteral("[計測1] 計測1-B  (2.000 m)"));
    boxes[1]->setChecked(true);
    boxes[2]->setChecked(true);
    return int(QDialog::Accepted);
  });
  // The position in the list of target groups, so 1 stands for 計測2.
  prompts.choice_answers.push_back(1);
  w.distance()._dist_move_to_grp();
  EXPECT_EQ(prompts.dialog_titles.back(), QStringLiteral("グループ変更 — セグメント選択"));
  ASSERT_FALSE(prompts.choices.empty());
  EXPECT_EQ(prompts.choices.back().label, QStringLiteral("2個のセグメントの移動先:"));
  EXPECT_EQ(status(), QStringLiteral("✅ 1個のセグメントを「計測2」に移動しました"));
  const DrawingView& v = view();
  ASSERT_EQ(v._dist_groups[0]->segments.size(), 1u);
  ASSERT_EQ(v._dist_groups[1]->segments.size(), 2u);
  // The moved segment goes to the end and takes the next free letter of its new group.
  EXPECT_EQ(v._dist_groups[1]->segments[1].label, "計測2-B");
  // Both totals are recomputed: 500 + 2000 = 2500 in the target, 1000 left in the source.
  EXPECT_DOUBLE_EQ(v._dist_groups[1]->total_mm, 2500.0);
  EXPECT_DOUBLE_EQ(v._dist_groups[0]->total_mm, 1000.0);
  // One move is one undo step, however many segments it takes along.
  EXPECT_EQ(v._dist_undo_stack.size(), 1u);

  // One group only: the move needs a target.
  window->_view->_dist_groups.resize(1);
  w.distance()._dist_move_to_grp();
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("移動先のグループが必要です。\n先に「➕」で新規グループを作成してください。"));
}

TEST_F(DistancePanelTest, DeletingGroupsAndClearingAreUndoable) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 1000, 0, "計測1-A")}), group("計測2", {seg(0, 500, 0, "計測2-A")}),
           group("計測3", {seg(0, 200, 0, "計測3-A")})});
  // Deleting the last group makes the new last one current.
  view()._dist_current_grp = 2;
  prompts.answers.push_back(QMessageBox::Yes);
  w.distance()._dist_delete_grp();
  EXPECT_EQ(view()._dist_groups.size(), 2u);
  EXPECT_EQ(view()._dist_current_grp, 1);
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->currentIndex(), 1);
  EXPECT_EQ(status(), QStringLiteral("🗑 グループ「計測3」を削除しました"));
  // "No" (the default) keeps it.
  w.distance()._dist_delete_grp();
  EXPECT_EQ(view()._dist_groups.size(), 2u);

  // Clear all, then undo.
  prompts.answers.push_back(QMessageBox::Yes);
  w.distance()._dist_clear_all();
  // The message counts segments, not groups: one in each of the two groups left.
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("距離計測データ（2本）を全て削除しますか？\n（Ctrl+Zで復元できます）"));
  EXPECT_TRUE(view()._dist_groups.empty());
  // With no group left the current index is -1, and the counter returns to 0 so that numbering
  // starts again.
  EXPECT_EQ(view()._dist_current_grp, -1);
  EXPECT_EQ(view()._dist_grp_counter, 0);
  EXPECT_EQ(total(), QStringLiteral("総合計: 0.000 m"));
  EXPECT_TRUE(w.distance().widgets()._dist_manual_btn->isChecked());
  w.distance()._do_dist_undo();
  ASSERT_EQ(view()._dist_groups.size(), 2u);
  EXPECT_EQ(view()._dist_groups[1]->name, "計測2");
  EXPECT_EQ(total(), QStringLiteral("総合計: 1.500 m"));

  // The only group cannot go.
  view()._dist_groups.resize(1);
  view()._dist_current_grp = 0;
  w.distance()._dist_delete_grp();
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("最後のグループは削除できません。"));
  EXPECT_EQ(view()._dist_groups.size(), 1u);
}

// The names are close but the roles differ: _dist_undo_last() removes the newest segment and
// itself pushes a step, which _do_dist_undo() then takes back.
TEST_F(DistancePanelTest, RemovingTheLastSegmentIsUndoable) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 1000, 0, "計測1-A"), seg(0, 500, 0, "計測1-B")})});
  w.distance()._dist_undo_last();
  EXPECT_EQ(view()._dist_groups[0]->segments.size(), 1u);
  EXPECT_EQ(total(), QStringLiteral("総合計: 1.000 m"));
  w.distance()._do_dist_undo();
  EXPECT_EQ(view()._dist_groups[0]->segments.size(), 2u);
  EXPECT_EQ(total(), QStringLiteral("総合計: 1.500 m"));
}

// Runs as one sequence on two groups, so each block relies on the order and the current group left
// by the one before.
TEST_F(DistancePanelTest, ExcludeRestoreReorderAndNewGroup) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 1000, 0, "計測1-A")}), group("計測2", {seg(0, 500, 0, "計測2-A")})});
  w.distance()._dist_grp_restore();
  EXPECT_EQ(status(), QStringLiteral("このグループは除外されていません"));
  w.distance()._dist_grp_deselect();
  EXPECT_EQ(status(), QStringLiteral("📏 計測1: 一括除外"));
  EXPECT_TRUE(view()._dist_groups[0]->subtract);
  w.distance()._dist_grp_deselect();
  EXPECT_EQ(status(), QStringLiteral("このグループは既に除外済みです"));
  w.distance()._dist_grp_restore();
  EXPECT_EQ(status(), QStringLiteral("📏 計測1: 復旧"));
  // Of the four calls only the exclusion and the restoration that changed something pushed a step.
  // The two refused calls left the stack alone.
  EXPECT_EQ(view()._dist_undo_stack.size(), 2u);
  // A deduct group excluded becomes an excluded group.
  view()._dist_groups[0]->deduct = true;
  w.distance()._dist_grp_deselect();
  EXPECT_TRUE(view()._dist_groups[0]->subtract);
  // value_or(true) makes an unset deduct fail too: the flag has to be there and be false.
  EXPECT_FALSE(view()._dist_groups[0]->deduct.value_or(true));

  // +1 moves the group down. The current index moves along with it, so 計測1 stays current at its
  // new place.
  w.distance()._dist_reorder_grp(+1);
  EXPECT_EQ(view()._dist_groups[1]->name, "計測1");
  EXPECT_EQ(view()._dist_current_grp, 1);
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->currentText(), QStringLiteral("計測1"));
  EXPECT_EQ(status(), QStringLiteral("グループ「計測1」を下へ移動"));
  w.distance()._dist_reorder_grp(+1);  // no place below: nothing
  EXPECT_EQ(view()._dist_current_grp, 1);

  // Sets the flag on 計測1, the current group at index 1. The last lines of the test come back to
  // it.
  w.distance().widgets()._dist_summary_chk->setChecked(true);
  // The new group goes to the end and becomes current. The checkbox clears because it shows the
  // new group's own setting.
  w.distance()._dist_new_grp_btn();
  EXPECT_EQ(view()._dist_groups.back()->name, "計測3");
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->count(), 3);
  EXPECT_EQ(w.distance().widgets()._dist_grp_combo->currentIndex(), 2);
  EXPECT_FALSE(w.distance().widgets()._dist_summary_chk->isChecked());
  // Switching shows the group's own summary setting.
  w.distance().widgets()._dist_grp_combo->setCurrentIndex(1);
  EXPECT_EQ(view()._dist_current_grp, 1);
  EXPECT_TRUE(w.distance().widgets()._dist_summary_chk->isChecked());
}

// The handler takes row and column. Selected segments are kept as pairs of group and segment
// index, so {0, 0} is the first segment of the first group.
TEST_F(DistancePanelTest, RowClicksSelectSegmentsAndLabelsCanBeEdited) {
  MainWindow& w = *window;
  install({group("計測1", {seg(0, 1000, 0, "計測1-A")})});
  w.distance()._dist_table_clicked(0, 0);
  EXPECT_EQ(view()._dist_selected.count({0, 0}), 1u);
  EXPECT_EQ(status(), QStringLiteral("📍 ハイライト: 計測1-A（再クリックで解除）"));
  w.distance()._dist_table_clicked(1, 0);  // the total row
  EXPECT_EQ(view()._dist_selected.size(), 1u);
  // Another column of the same row counts as a second click on that segment and takes the
  // highlight off.
  w.distance()._dist_table_clicked(0, 1);
  EXPECT_TRUE(view()._dist_selected.empty());
  EXPECT_EQ(status(), QStringLiteral("ハイライトを解除しました（行クリックで再ハイライト）"));

  // Only segment labels are editable; a blank edit keeps the label.
  EXPECT_TRUE(w.distance().widgets()._dist_table->item(0, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(w.distance().widgets()._dist_table->item(1, 0)->flags() & Qt::ItemIsEditable);
  // Setting the item's text raises the same change signal as typing into the cell, so the trimmed
  // text has to reach the segment.
  w.distance().widgets()._dist_table->item(0, 0)->setText(QStringLiteral(" 北側 "));
  EXPECT_EQ(view()._dist_groups[0]->segments[0].label, "北側");
  w.distance().widgets()._dist_table->item(0, 0)->setText(QStringLiteral("  "));
  EXPECT_EQ(view()._dist_groups[0]->segments[0].label, "北側");

  // Nothing selected: the delete button explains how to select.
  w.distance()._dist_delete_selected_btn();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("距離計測"));
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("削除する線を選択してください。\n\n【選択方法】")));
}

// Switches the buttons by setChecked() and follows both sides, the mode flags on the view and the
// check marks, which must agree after each change.
TEST_F(DistancePanelTest, InputModesStayExclusive) {
  MainWindow& w = *window;
  DrawingView& v = view();
  EXPECT_TRUE(w.distance().widgets()._dist_manual_btn->isChecked());
  w.distance().widgets()._dist_quick_btn->setChecked(true);
  EXPECT_TRUE(v._dist_edge_pick);
  EXPECT_FALSE(w.distance().widgets()._dist_manual_btn->isChecked());
  w.distance().widgets()._dist_sel_btn->setChecked(true);
  EXPECT_TRUE(v._dist_select_mode);
  EXPECT_FALSE(v._dist_edge_pick);
  EXPECT_FALSE(w.distance().widgets()._dist_quick_btn->isChecked());
  // Planted so that leaving the selection mode has something to clear.
  v._dist_selected.insert({0, 0});
  w.distance().widgets()._dist_sel_btn->setChecked(false);
  EXPECT_TRUE(v._dist_selected.empty());
  EXPECT_TRUE(w.distance().widgets()._dist_manual_btn->isChecked());
  // Clicking the checked two-click button leaves none checked until the next refresh.
  w.distance().widgets()._dist_manual_btn->click();
  EXPECT_FALSE(w.distance().widgets()._dist_manual_btn->isChecked());
  EXPECT_FALSE(w.distance().widgets()._dist_quick_btn->isChecked() || w.distance().widgets()._dist_sel_btn->isChecked());
  refresh();
  EXPECT_TRUE(w.distance().widgets()._dist_manual_btn->isChecked());
}

TEST_F(DistancePanelTest, LabelModeSizeAndPartTag) {
  MainWindow& w = *window;
  DrawingView& v = view();
  // Index 0 comes last, so it is reached from 2 as a real change. Setting a combo to the index it
  // already has emits nothing.
  const std::pair<int, const char*> modes[] = {{1, "number"}, {2, "label"}, {0, "both"}};
  for (const auto& [i, m] : modes) {
    w.distance().widgets()._dist_lbl_mode->setCurrentIndex(i);
    EXPECT_EQ(v._dist_label_mode, m);
  }
  // The label size is shared: this spin box also has to update the general label size and the spin
  // box of the measure panel.
  w.distance().widgets()._dist_fs_spin->setValue(14);
  EXPECT_EQ(v._dist_font_size, 14);
  EXPECT_EQ(v._label_font_size, 14);
  EXPECT_EQ(w.measure().widgets()._lbl_size_spin->value(), 14);

  EXPECT_EQ(w.distance().widgets()._dist_part_combo->count(), 6);
  EXPECT_EQ(w.distance().widgets()._dist_part_combo->currentText(), QStringLiteral("その他"));
  // The digit key is read as a part tag in the distance mode, so the mode is switched before the
  // key is sent.
  w.modes()._switch_mode(AppMode::DISTANCE);
  // The event may live on the stack because sendEvent() delivers it at once and does not take
  // ownership. postEvent() would need one from the heap.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  QApplication::sendEvent(&v, &key);
  EXPECT_EQ(w.distance().widgets()._dist_part_combo->currentText(), QStringLiteral("笠木"));
  EXPECT_EQ(v._dist_part_kind, "coping");
  EXPECT_EQ(status(), QStringLiteral("部位タグ: 笠木（キー4）"));

  w.distance().widgets()._chk_dist_chain->setChecked(true);
  w.distance().widgets()._chk_dist_arc->setChecked(true);
  w.distance().widgets()._chk_vertex_dxf->setChecked(false);
  EXPECT_TRUE(v._dist_chain_mode);
  EXPECT_TRUE(v._dist_arc_mode);
  EXPECT_FALSE(v._show_vertex_coords_dxf);
  // The combos come back without a parent to delete them, so the test owns them. An unknown part
  // key falls back to その他 and does not leave the combo blank.
  const std::unique_ptr<QComboBox> inner(w.unfold()._unfold_part_combo("inner"));
  const std::unique_ptr<QComboBox> bogus(w.unfold()._unfold_part_combo("bogus"));
  EXPECT_EQ(inner->currentText(), QStringLiteral("内側立上り"));
  EXPECT_EQ(inner->currentData().toString(), QStringLiteral("inner"));
  EXPECT_EQ(bogus->currentText(), QStringLiteral("その他"));
}

}  // namespace
}  // namespace korvane
