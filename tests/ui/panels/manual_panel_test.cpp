// The manual panel and its table in the real window, offscreen: rows,
// totals, the row buttons, undo and redo, row clicks, unit and rounding.
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/row_button_delegate.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/features/project_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

#include <numbers>

namespace korvane {
namespace {

using testing::WindowTest;

// The corners run round the rectangle from (x, y), so its sides are w and h in drawing units.
// compute_area() runs last, because it needs the finished outline. A rectangle of 3000 × 10000 has
// an area of 30,000,000 mm², which the panel lists as 30.00 m2.
std::shared_ptr<ManualShape> rect_shape(long long id, double x, double y, double w, double h, int group = 0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  s->closed = true;
  s->group_id = group;
  s->compute_area();
  return s;
}

// Reads a column from top to bottom. A cell without an item gives an empty string, so the list has
// one entry for each row and its indexes match the row numbers.
QStringList column(const QTableWidget* t, int c) {
  QStringList out;
  for (int r = 0; r < t->rowCount(); ++r) out << (t->item(r, c) ? t->item(r, c)->text() : QString());
  return out;
}

// Presses the button drawn in a cell the way the delegate reports it.
void press_cell_button(QTableWidget* t, int row, int col) {
  // The signal is emitted on the column's delegate itself, so the window needs no layout and no
  // visible cell. A failed ASSERT leaves this helper but not the calling test.
  auto* d = qobject_cast<RowButtonDelegate*>(t->itemDelegateForColumn(col));
  ASSERT_NE(d, nullptr);
  emit d->clicked(t->model()->index(row, col));
  // Lets work that the click has queued finish before the caller looks at the table.
  QApplication::processEvents();
}

// Tests put shapes straight into the view's list, and that assignment tells the panel nothing.
// They then call refresh(), which hands the list to the panel's own change handler, or change a
// widget that rebuilds the table.
class ManualPanelTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  void refresh() { window->manual()._on_manual_changed(view()._manual_shapes); }
};

TEST_F(ManualPanelTest, BuildsTheControlsAndShowsDashesUntilTheFirstRefresh) {
  MainWindow& w = *window;
  // An ASSERT, because the lines below dereference these pointers.
  ASSERT_TRUE(w.manual().widgets()._manual_table && w.manual().widgets()._lbl_manual_total && w.manual().widgets()._lbl_manual_perimeter);
  EXPECT_TRUE(w.modes().panels()._panel_manual->isAncestorOf(w.manual().widgets()._manual_table));
  // The dash stands for "not computed yet", which differs from the zero total that a refresh of an
  // empty list gives further down.
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: ―"));
  EXPECT_EQ(w.manual().widgets()._lbl_manual_perimeter->text(), QStringLiteral("辺合計: ―"));
  EXPECT_EQ(w.manual().widgets()._manual_table->columnCount(), 5);
  EXPECT_EQ(w.manual().widgets()._manual_table->horizontalHeaderItem(3)->text(), QStringLiteral("除外"));
  EXPECT_EQ(w.manual().widgets()._manual_unit_combo->currentIndex(), 0);
  EXPECT_EQ(w.manual().widgets()._manual_unit_combo->itemText(3), QStringLiteral("坪（÷3,305,785）"));
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentText(), QStringLiteral("グループ1"));
  EXPECT_FALSE(w.manual().widgets()._btn_manual_delete_mode->isChecked());
  EXPECT_FALSE(w.manual().widgets()._btn_manual_split_mode->isChecked());
  EXPECT_EQ(w.manual().widgets()._manual_sym_spin->value(), 100);

  // With no shapes the total turns into 0.00 in the current unit, while the edge sum keeps its
  // dash and the table has no rows.
  refresh();
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 0.00 mm2"));
  EXPECT_EQ(w.manual().widgets()._lbl_manual_perimeter->text(), QStringLiteral("辺合計: ―"));
  EXPECT_EQ(w.manual().widgets()._manual_table->rowCount(), 0);
}

TEST_F(ManualPanelTest, TableShowsGroupsAndExclusionAndTheStateButtonToggles) {
  MainWindow& w = *window;
  DrawingView& v = view();
  // Both shapes below belong to group 0. Group 1 therefore shows what an empty group looks like: a
  // header with a count of 0 and no subtotal row.
  v._manual_groups = {ManualGroup{0, "一階"}, ManualGroup{1, "二階"}};
  auto a = rect_shape(0, 0, 0, 3000, 10000);      // 30 m²
  auto b = rect_shape(1, 5000, 0, 1000, 1000, 0); // 1 m², excluded below
  b->subtract = true;
  v._manual_shapes = {a, b};
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2, refreshes
  // Row 0 is the header, 1 and 2 are the shapes, 3 is the subtotal and 4 the empty group's header.
  // The header counts both shapes, but the subtotal counts just the included one: an excluded
  // shape is left out of the sum, not taken away from it, so the result is 30.00 and not 29.00.
  EXPECT_EQ(column(w.manual().widgets()._manual_table, 0),
            (QStringList{QStringLiteral("▼ 一階 (2個)"), QStringLiteral("A(1)"), QStringLiteral("B(2)"),
                         QStringLiteral("  小計: 30.00 m2  (1個)"), QStringLiteral("▼ 二階 (0個)")}));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(1, 2)->text(), QStringLiteral("30.00 m2"));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(2, 3)->text(), QStringLiteral("除外"));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(1, 3)->text(), QStringLiteral("算入"));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(2, 0)->foreground().color(), QColor(100, 100, 100));
  // A header is one cell drawn across all five columns. Its flags hold ItemIsEnabled alone, so it
  // can be neither selected nor edited.
  EXPECT_EQ(w.manual().widgets()._manual_table->columnSpan(0, 0), 5);
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 0)->flags(), Qt::ItemIsEnabled);
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 30.00 m2"));
  // 2 × (3 m + 10 m) = 26 m. The 4 m round the excluded square are left out, as its area is.
  EXPECT_EQ(w.manual().widgets()._lbl_manual_perimeter->text(), QStringLiteral("辺合計: 26.00 m"));

  // The row's state button counts the shape in, with an undo step; the
  // project counts as changed.
  w.project().set_unsaved(false);
  // The flag is cleared above and the stack size is taken here, so the checks after the press
  // measure what the press itself did.
  const std::size_t undo_before = v._manual_undo_stack.size();
  press_cell_button(w.manual().widgets()._manual_table, 2, 3);
  EXPECT_FALSE(b->subtract);
  EXPECT_EQ(v._manual_undo_stack.size(), undo_before + 1);
  EXPECT_TRUE(w.project().unsaved());
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 31.00 m2"));
  // Undo brings the exclusion back and the table follows.
  w.manual()._do_manual_undo();
  // Read through the view's list and not through b, so that the check holds whether undo changes
  // the old object or puts another one in its place.
  EXPECT_TRUE(v._manual_shapes[1]->subtract);
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 30.00 m2"));
  w.manual()._do_manual_redo();
  EXPECT_FALSE(v._manual_shapes[1]->subtract);
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 31.00 m2"));
}

TEST_F(ManualPanelTest, UndoAndRedoWithNothingToDoSayIt) {
  window->manual()._do_manual_undo();
  window->manual()._do_manual_redo();
  // The count is asserted first because the lines below index into the list. Each call on an empty
  // history gives one prompt of its own.
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Undo"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("これ以上戻れません。"));
  EXPECT_EQ(prompts.shown[1].title, QStringLiteral("Redo"));
  EXPECT_EQ(prompts.shown[1].text, QStringLiteral("これ以上進めません。"));
}

TEST_F(ManualPanelTest, TableKeepsListDecimalsAndFollowsUnitAndRounding) {
  MainWindow& w = *window;
  DrawingView& v = view();
  // The digits after the second decimal tell the rounding modes apart: 12.3456 cut to two decimals
  // is 12.34, while rounding up or to the nearest gives 12.35.
  v._manual_shapes = {rect_shape(0, 0, 0, 1000, 12345.6)};  // 12.3456 m²
  // The decimals spin box does not reach the table. With 4 or 5 set here, the rows keep two
  // decimals and the view's _manual_dp stays at AREA_LIST_DP.
  w.manual().widgets()._manual_dp_spin->setValue(4);
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 2)->text(), QStringLiteral("12.34 m2"));
  EXPECT_EQ(v._manual_dp, AREA_LIST_DP);
  w.manual().widgets()._manual_dp_spin->setValue(5);
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 2)->text(), QStringLiteral("12.34 m2"));
  // The output rounding reaches the manual table at once.
  w.output().widgets().rounding_mode_combo->setCurrentIndex(w.output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 2)->text(), QStringLiteral("12.35 m2"));
  // Rounding to the nearest gives 12.35 as rounding up does. The 坪 row below separates the two:
  // 12,345,600 ÷ 3,305,785 = 3.7345, which is 3.73 to the nearest but would be 3.74 rounded up.
  w.output().widgets().rounding_mode_combo->setCurrentIndex(w.output().widgets().rounding_mode_combo->findData(QStringLiteral("round")));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 2)->text(), QStringLiteral("12.35 m2"));
  // 坪: the canvas's edge labels switch to metres.
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(3);
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 2)->text(), QStringLiteral("3.73 坪"));
  EXPECT_EQ(v._length_unit_suffix, "m");
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(0);
  EXPECT_EQ(v._length_unit_suffix, "mm");
}

TEST_F(ManualPanelTest, RowClicksHighlightPanAndRelease) {
  MainWindow& w = *window;
  DrawingView& v = view();
  v.resize(800, 600);
  // Scale and offset are fixed so that the shape, half a million units away, starts well outside
  // the 800 × 600 view and the first click has to pan.
  v._scale = 0.01;
  v._offset = {0.0, 0.0};
  auto far = rect_shape(0, 500000, -500000, 2000, 2000);  // 4 m², far off screen
  v._manual_shapes = {far};
  refresh();
  const double scale = v._scale;
  // The handler takes the row and the column. The three clicks of this test use columns 1, 2 and
  // 0, so the highlight must depend on the row and not on the cell that was hit.
  w.manual()._on_manual_table_clicked(0, 1);
  EXPECT_EQ(v._manual_highlight, far);
  // The message gives the area in m² with four decimals, whatever the panel's unit: 2000 × 2000 mm
  // is 4.0000 m².
  EXPECT_EQ(status(), QStringLiteral("📍 ハイライト: 図形 A 面積=4.0000 m²（再クリックで解除）"));
  // The middle of the shape is (500000 + 1000, −500000 + 1000). After the pan it must lie at the
  // middle of the view, (400, 300), with the scale unchanged.
  const PointF centre = v._to_screen(501000, -499000);
  EXPECT_NEAR(centre.x, 400.0, 1e-6);
  EXPECT_NEAR(centre.y, 300.0, 1e-6);
  EXPECT_DOUBLE_EQ(v._scale, scale);
  // A second click releases; a shape on screen does not pan.
  w.manual()._on_manual_table_clicked(0, 2);
  EXPECT_EQ(v._manual_highlight, nullptr);
  EXPECT_EQ(status(), QStringLiteral("ハイライトを解除しました（行を再クリックでハイライト）"));
  // The first click has already centred the shape and releasing it does not pan back. The third
  // click therefore finds it on screen and must leave the offset alone.
  const PointF offset = v._offset;
  w.manual()._on_manual_table_clicked(0, 0);
  EXPECT_EQ(v._offset, offset);

  // A refresh that no longer finds the shape drops the highlight.
  v._manual_shapes.clear();
  refresh();
  EXPECT_EQ(v._manual_highlight, nullptr);
}

TEST_F(ManualPanelTest, SymbolSizeAndPurposeStayInStepWithTheMeasurePanel) {
  MainWindow& w = *window;
  // The spin box holds a percentage and the view a factor, so 150 becomes 1.5. The change must
  // also reach the other panel's spin box, and the next step runs the same link in the opposite
  // direction.
  w.manual().widgets()._manual_sym_spin->setValue(150);
  EXPECT_EQ(w.measure().widgets()._vtx_marker_spin->value(), 150);
  EXPECT_DOUBLE_EQ(w._view->_vertex_marker_scale, 1.5);
  w.measure().widgets()._vtx_marker_spin->setValue(70);
  EXPECT_EQ(w.manual().widgets()._manual_sym_spin->value(), 70);

  // The two purpose combos are matched by index, so their entries have to stay in the same order.
  // Index 1 stands for "glass" in the view.
  w.manual().widgets()._manual_purpose_combo->setCurrentIndex(1);
  EXPECT_EQ(w._view->_measure_purpose, "glass");
  EXPECT_EQ(w.measure().widgets()._meas_purpose_combo->currentIndex(), 1);
  w.measure().widgets()._meas_purpose_combo->setCurrentIndex(3);
  EXPECT_EQ(w.manual().widgets()._manual_purpose_combo->currentIndex(), 3);
}

TEST_F(ManualPanelTest, ClosingAndStartingShapesFromThePanel) {
  MainWindow& w = *window;
  DrawingView& v = view();
  auto cur = std::make_shared<ManualShape>(0);
  // Three corners of an open outline, enough to be closed into a shape. The next id is set to 1
  // because this shape already uses 0.
  cur->vertices = {{0, 0}, {2000, 0}, {2000, 1000}};
  v._manual_current = cur;
  v._manual_next_id = 1;
  // The button is found by its label, since the panel gives no pointer to it here. The cast on the
  // last return gives both returns the same type, which the lambda needs to deduce its result.
  auto* close = [&] {
    for (auto* b : w.modes().panels()._panel_manual->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("✅ 図形を確定")) return b;
    return static_cast<QPushButton*>(nullptr);
  }();
  ASSERT_NE(close, nullptr);
  close->click();
  // Closing moves the shape from _manual_current into the list. The right triangle has an area of
  // 2000 × 1000 ÷ 2 = 1,000,000 mm².
  ASSERT_EQ(v._manual_shapes.size(), 1u);
  EXPECT_TRUE(v._manual_shapes[0]->closed);
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 1,000,000.00 mm2"));

  // "➕ 新しい図形" drops a shape of fewer than 3 vertices.
  auto two = std::make_shared<ManualShape>(1);
  two->vertices = {{0, 0}, {10, 0}};
  v._manual_current = two;
  for (auto* b : w.modes().panels()._panel_manual->findChildren<QPushButton*>())
    if (b->text() == QStringLiteral("➕ 新しい図形")) b->click();
  EXPECT_EQ(v._manual_current, nullptr);
  // The count is still 1, so the two-vertex shape was discarded and not stored.
  EXPECT_EQ(v._manual_shapes.size(), 1u);
}

TEST_F(ManualPanelTest, AreaAgreementRowsEqualTheListRoundedShapeAreas) {
  MainWindow& w = *window;
  const testing::AreaAgreement a = testing::install_area_agreement(*w._view);
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  for (const char* mode : {"truncate", "ceil", "round"}) {
    SCOPED_TRACE(mode);
    w.output().widgets().rounding_mode_combo->setCurrentIndex(w.output().widgets().rounding_mode_combo->findData(QString::fromLatin1(mode)));
    // The curved area is 4 + π/2 = 5.5708, rounded before it is taken from 6.0. Truncating gives
    // 5.57 and a total of 0.43, and rounding up gives 5.58 and 0.42. Rounding the exact difference
    // of 0.4292 instead would swap these two results, so the order of the steps matters.
    const double arc = _truncate_area(4.0 + std::numbers::pi / 2.0, 2, mode);
    const QString total = QString::fromStdString(format_fixed(6.0 - arc, 2));
    EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: ") + total + QStringLiteral(" m2"));
    for (int r = 0; r < w.manual().widgets()._manual_table->rowCount(); ++r) {
      const auto shape = w.manual()._manual_row_shape(r);
      // Header and subtotal rows have no shape behind them and are skipped.
      if (!shape) continue;
      // The expected text starts from the view's own area in m² and is rounded in the same way as
      // the list, so each row has to agree with the canvas.
      const double listed = _truncate_area(w._view->get_manual_shape_area_m2(*shape), 2, mode);
      EXPECT_EQ(w.manual().widgets()._manual_table->item(r, 2)->text(), QString::fromStdString(format_fixed(listed, 2)) + QStringLiteral(" m2"));
    }
    // The combined total adds the same manual area.
    EXPECT_NEAR(w.combined()._combined_totals().manual_area_m2, 6.0 - arc, 1e-9);
  }
  // 10 m + 8 m with the half circle's edge along its arc (π m, not its 2 m chord).
  EXPECT_EQ(w.manual().widgets()._lbl_manual_perimeter->text(), QStringLiteral("辺合計: 19.14 m"));
  (void)a;
}

}  // namespace
}  // namespace korvane
