// The measure panel and table in the real window, offscreen.
#include "core/format/number_format.h"
#include "core/measure/measure_table.h"
#include "core/tools/override_keys.h"
#include "io/platform/settings_store.h"
#include "support/area_agreement_fixture.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/edit_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

using testing::AreaAgreement;
using testing::WindowTest;

// Climbs the parent chain starting at w itself, so a widget counts as inside itself. If either
// pointer is null the result is false, and a missing panel then fails an expectation instead of
// crashing.
bool is_inside(const QWidget* w, const QWidget* ancestor) {
  for (const QWidget* p = w; p; p = p->parentWidget())
    if (p == ancestor) return true;
  return false;
}

// A cell without an item reads as an empty string. That also covers the row −1 which row_showing()
// gives for a missing figure.
QString cell(const QTableWidget* t, int row, int col) {
  const QTableWidgetItem* it = t->item(row, col);
  return it ? it->text() : QString();
}

// The table row showing `e`, or -1.
int row_showing(const QTableWidget* t, const EntityPtr& e) {
  // Figures are matched by the pointer stored in the first column and not by their label. Header
  // and subtotal rows match no figure. Rebuilding the table can move a row, so callers look it up
  // again after each change.
  for (int r = 0; r < t->rowCount(); ++r) {
    const QTableWidgetItem* it = t->item(r, 0);
    if (it && it->data(Qt::UserRole).value<EntityPtr>() == e) return r;
  }
  return -1;
}

// A real left click on a button cell; the click's action runs from the event loop.
void click_cell(QTableWidget* t, int row, int col) {
  // Stops on the −1 that row_showing() gives for a figure without a row.
  ASSERT_GE(row, 0);
  // The cell must lie in the visible part of the table, or the click would land outside it. The
  // window has to be shown and laid out beforehand.
  t->scrollToItem(t->item(row, col));
  const QRect r = t->visualItemRect(t->item(row, col));
  ASSERT_TRUE(r.isValid());
  // visualItemRect() works in viewport coordinates, so the click goes to the viewport and not to
  // the table widget.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
  QApplication::processEvents();
}

// Squares of 100 × 100 set 200 apart, so none touch, with ids counted from 1.
EntityList many_figures(DrawingView& v, int n) {
  EntityList out;
  for (int i = 0; i < n; ++i) {
    auto e = testing::agreement_rect(i + 1, i * 200.0, 0, 100, 100, 0);
    e->selected = true;
    out.push_back(e);
  }
  v.set_entities(out);
  // The flags are set again after set_entities(), so the figures count as selected whatever that
  // call does to them.
  for (const EntityPtr& e : out) e->selected = true;
  return out;
}

TEST_F(WindowTest, MeasurePanelStartsWithItsDefaults) {
  MainWindow& w = *window;
  // ASSERT is not needed for the pointers here, as is_inside() copes with null.
  EXPECT_TRUE(is_inside(w.measure_table().widgets()._table, w.modes().panels()._panel_measure));
  EXPECT_EQ(w.measure().widgets()._meas_purpose_combo->currentText(), QStringLiteral("未指定"));
  EXPECT_EQ(w.measure().widgets()._sash_unit_combo->currentText(), QStringLiteral("障子1枚（既定）"));
  // The sash unit applies to the sash purpose alone, and the panel starts with no purpose chosen,
  // so the combo starts disabled.
  EXPECT_FALSE(w.measure().widgets()._sash_unit_combo->isEnabled());
  EXPECT_FALSE(w.measure().widgets()._btn_aux_hl->isChecked());
  EXPECT_TRUE(w.measure().widgets()._btn_snap_toggle->isChecked());
  EXPECT_EQ(w.measure_table().widgets()._unit_combo->currentIndex(), 1);
  EXPECT_TRUE(w.measure().widgets()._select_mode_radios.at(0)->isChecked());
  EXPECT_EQ(w.measure().widgets()._lbl_size_spin->value(), 9);
  EXPECT_EQ(w.measure().widgets()._lbl_vis_thr_spin->value(), 40);
  EXPECT_EQ(w.measure().widgets()._vtx_marker_spin->value(), 100);
  EXPECT_EQ(w.measure().widgets()._lbl_dp_spin->value(), 4);
  EXPECT_EQ(w.measure().widgets()._dim_slider->value(), 30);
  EXPECT_EQ(w.measure().widgets()._dim_label->text(), QStringLiteral("30%"));
  // As in the manual panel, a dash and not a zero shows that nothing has been selected yet.
  EXPECT_EQ(w.measure_table().widgets()._lbl_total->text(), QStringLiteral("合計面積: ―"));
  EXPECT_EQ(w.measure_table().widgets()._lbl_perimeter->text(), QStringLiteral("選択図形 辺合計: ―"));
  EXPECT_EQ(w.measure_table().widgets()._table->columnCount(), 7);
  EXPECT_EQ(w.measure_table().widgets()._table->horizontalHeaderItem(6)->text(), QStringLiteral("解除"));
  // Settings-bound fields kept; the closure tolerance now lives in the edit panel.
  EXPECT_TRUE(w.measure().widgets()._chk_edge_lbl->isHidden());
  EXPECT_TRUE(w.measure().widgets()._chk_fig_lbl->isHidden());
  EXPECT_TRUE(is_inside(w.measure().widgets()._chk_edge_lbl, w.modes().panels()._panel_measure));
  EXPECT_TRUE(is_inside(w.edit().widgets()._closure_tol_spin, w.modes().panels()._panel_edit));
  EXPECT_TRUE(w.ai_suggest().widgets().experimental_btn->isHidden());
  EXPECT_EQ(w._view->_sash_unit, "leaf");
}

TEST_F(WindowTest, StoredSashUnitAndDeveloperButtonAtBuild) {
  {
    // The inner block closes the store before the next window is built, and sync() writes the
    // value out, so the new window reads it from the settings and not from this object.
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("sash_unit"), QStringLiteral("frame"));
    s.sync();
  }
  testing::ScopedEnv env;
  // Spaces and capitals around the word must not matter: " Yes " switches the developer button on,
  // while "maybe" further down leaves it hidden.
  env.set("KORVANE_DEV_OPTIONS", " Yes ");
  // Settings and environment are read while the window is built, so a new one is needed for each
  // case. The assignment destroys the previous window, which is why this test goes through the
  // fixture's pointer and keeps no reference to a window.
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->measure().widgets()._sash_unit_combo->currentIndex(), 1);
  EXPECT_EQ(window->_view->_sash_unit, "frame");
  EXPECT_FALSE(window->ai_suggest().widgets().experimental_btn->isHidden());
  {
    SettingsStore s(SettingsScope::Program);
    // "window" is not one of the known units. The panel must fall back to the default, index 0 and
    // "leaf", and not keep the stored text.
    s.set_value(QStringLiteral("sash_unit"), QStringLiteral("window"));
    s.sync();
  }
  env.set("KORVANE_DEV_OPTIONS", "maybe");
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->measure().widgets()._sash_unit_combo->currentIndex(), 0);
  EXPECT_EQ(window->_view->_sash_unit, "leaf");
  EXPECT_TRUE(window->ai_suggest().widgets().experimental_btn->isHidden());

  // Choosing the sash purpose makes the unit choosable; the purpose is kept.
  window->measure().widgets()._meas_purpose_combo->setCurrentIndex(2);
  EXPECT_EQ(window->_view->_measure_purpose, "sash");
  EXPECT_TRUE(window->measure().widgets()._sash_unit_combo->isEnabled());
  EXPECT_EQ(status(), QStringLiteral("🎯 計測目的を「サッシ」に切替えました"));
  // Read through a new store, so the value must have reached the settings and not just the window.
  EXPECT_EQ(SettingsStore(SettingsScope::Program).value(QStringLiteral("measure_purpose")).toString(),
            QStringLiteral("sash"));
  // A change by the user is stored and reported.
  window->measure().widgets()._sash_unit_combo->setCurrentIndex(1);
  EXPECT_EQ(window->_view->_sash_unit, "frame");
  EXPECT_EQ(status(), QStringLiteral("サッシの単位: 枠全体（連続する障子を1枠）"));
  EXPECT_EQ(SettingsStore(SettingsScope::Program).value(QStringLiteral("sash_unit")).toString(), QStringLiteral("frame"));
  // This call changes nothing but the enabled state of the combo. The stored purpose stays "sash",
  // which the next start confirms.
  window->measure()._sync_sash_unit_enabled(QStringLiteral("glass"));
  EXPECT_FALSE(window->measure().widgets()._sash_unit_combo->isEnabled());
  // The stored purpose comes back at the next start, with the sash unit enabled.
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->measure().widgets()._meas_purpose_combo->currentIndex(), 2);
  EXPECT_EQ(window->_view->_measure_purpose, "sash");
  EXPECT_TRUE(window->measure().widgets()._sash_unit_combo->isEnabled());
}

TEST_F(WindowTest, LabelSettingsStayInStepAcrossPanels) {
  MainWindow& w = *window;
  // The manual spin box stops at 6, so it shows 6 while the view and the measure panel keep 8. The
  // clamped value must not travel back and overwrite the 8.
  w.measure().widgets()._lbl_dp_spin->setValue(8);
  EXPECT_EQ(w.manual().widgets()._manual_dp_spin->value(), 6);
  EXPECT_EQ(w._view->_label_decimals, 8);
  // 3 lies within both ranges, so here the two boxes agree, and the change runs from the manual
  // panel to the measure panel.
  w.manual().widgets()._manual_dp_spin->setValue(3);
  EXPECT_EQ(w.measure().widgets()._lbl_dp_spin->value(), 3);
  EXPECT_EQ(w._view->_label_decimals, 3);

  // Counts the signals of the distance panel's font box. Its value must follow the label size
  // without valueChanged being emitted, so the view's _dist_font_size has to be set by the measure
  // side and not by the distance panel's own handler.
  QSignalSpy dist_slot(w.distance().widgets()._dist_fs_spin, &QSpinBox::valueChanged);
  w.measure().widgets()._lbl_size_spin->setValue(12);
  EXPECT_EQ(w.distance().widgets()._dist_fs_spin->value(), 12);
  EXPECT_EQ(dist_slot.count(), 0);
  EXPECT_EQ(w._view->_label_font_size, 12);
  EXPECT_EQ(w._view->_dist_font_size, 12);
  // The marker size is a percentage turned into a factor, 150 to 1.5, whereas the visibility
  // threshold below goes to the view unscaled, 60 to 60.0.
  w.measure().widgets()._vtx_marker_spin->setValue(150);
  EXPECT_DOUBLE_EQ(w._view->_vertex_marker_scale, 1.5);
  w.measure().widgets()._lbl_vis_thr_spin->setValue(60);
  EXPECT_DOUBLE_EQ(w._view->_label_vis_threshold, 60.0);

  // Zero is the low end of the dimming and must be taken as a value, not as "unset".
  w.measure().widgets()._dim_slider->setValue(0);
  EXPECT_EQ(w.measure().widgets()._dim_label->text(), QStringLiteral("0%"));
  EXPECT_EQ(w._view->_color_dim, 0);
  w.measure().widgets()._select_mode_radios.at(2)->setChecked(true);
  EXPECT_EQ(w._view->select_mode, "contain");
  w.measure().widgets()._chk_edge_angle->setChecked(true);
  EXPECT_TRUE(w._view->_show_edge_angles);
  w.measure().widgets()._chk_grp_lbl->setChecked(false);
  EXPECT_FALSE(w._view->_show_group_labels);
}

TEST_F(WindowTest, MeasureTableShowsTheAgreementDrawing) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const AreaAgreement a = testing::install_area_agreement(v);
  // Putting the figures into the drawing selects none of them, so there is nothing to list yet.
  EXPECT_TRUE(w.measure_table()._ordered_targets().empty());
  // The selection is handed over in reverse to show that the table uses its own order and not the
  // order of selection.
  EntityList reversed = a.figures();
  std::reverse(reversed.begin(), reversed.end());
  w.measure_table()._on_selection(reversed);
  EXPECT_EQ(w.measure_table()._ordered_targets(), a.figures());
  QTableWidget* t = w.measure_table().widgets()._table;
  ASSERT_EQ(t->rowCount(), 13);  // 3 headers, 7 figures, 3 subtotals
  EXPECT_EQ(cell(t, 0, 0), QStringLiteral("▼ 1階 (4個)"));
  // A header is one cell across all seven columns and cannot be selected.
  EXPECT_EQ(t->columnSpan(0, 0), 7);
  EXPECT_FALSE(t->item(0, 0)->flags() & Qt::ItemIsSelectable);
  EXPECT_EQ(t->item(0, 0)->background().color(), QColor(40, 60, 80));
  EXPECT_EQ(cell(t, 1, 0), QStringLiteral("1"));
  EXPECT_EQ(cell(t, 1, 1), QStringLiteral("1-A"));
  EXPECT_EQ(cell(t, 1, 2), QStringLiteral("1階"));
  // The figure is 12.3401 m², and the starting mode cuts it to 12.34.
  EXPECT_EQ(cell(t, 1, 3), QStringLiteral("12.34"));
  EXPECT_EQ(cell(t, 1, 4), QStringLiteral("―"));
  // The header counts all four figures of the group, the subtotal the three that are included.
  EXPECT_EQ(cell(t, 5, 0), QStringLiteral("  小計: 21.57  (3個)"));
  // The group repeats three times, so its row carries both the plain sum and the product, 13.00 ×
  // 3 = 39.00.
  EXPECT_EQ(cell(t, 12, 0), QStringLiteral("  小計: 13.00  (2個)  ×3 = 39.00"));
  const int ex = row_showing(t, a.excluded);
  ASSERT_GE(ex, 0);
  EXPECT_EQ(cell(t, ex, 1), QStringLiteral("✕1-D"));
  // An excluded figure keeps its row but is marked three ways: a ✕ before its label, grey text and
  // a different state button.
  EXPECT_EQ(t->item(ex, 3)->foreground().color(), QColor(100, 100, 100));
  EXPECT_EQ(cell(t, ex, 5), QStringLiteral("除外"));
  EXPECT_EQ(cell(t, 1, 5), QStringLiteral("算入"));
  EXPECT_EQ(cell(t, 1, 6), QStringLiteral("解除"));
  EXPECT_EQ(t->item(1, 5)->toolTip(), QStringLiteral("クリックで計算に含める⇔除外を切り替え"));
  EXPECT_EQ(t->item(1, 6)->toolTip(), QStringLiteral("この図形の選択を解除（リストから除去）"));
  // The first total counts each group once. The second adds the two further repeats of the last
  // group: 32.23 + 2 × 13.00 = 58.23.
  EXPECT_EQ(w.measure_table().widgets()._lbl_total->text(),
            QStringLiteral("合計面積: 32.23 m2  <span style='color:#888; font-size:10px;'>(除外: 1件)</span>  ／ "
                           "繰り返し込み: 58.23 m2"));
  EXPECT_EQ(w.measure_table().widgets()._lbl_perimeter->text(), QStringLiteral("選択図形 辺合計: 73.86 m"));
  // The value is optional, so it is checked before it is dereferenced. It keeps the unrounded
  // 73,856.2 mm from which the label makes 73.86 m.
  ASSERT_TRUE(v._lbl_perimeter_mm);
  EXPECT_NEAR(*v._lbl_perimeter_mm, 73856.2, 1e-6);

  // The rounding combo of the output settings decides the rows.
  w.output().widgets().rounding_mode_combo->setCurrentIndex(w.output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
  // The table is rebuilt from the current selection by an explicit call, so the check covers the
  // rounding of the rows and not when the combo triggers a rebuild.
  w.measure_table()._update_table(w.measure_table().selection());
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.24 m2")));

  // Include/exclude: one undo step, the row turns, the total follows.
  const auto undo_before = v._measure_undo_stack.size();
  // The clicks below are real mouse events, so the window must be shown and its layout done before
  // cell rectangles are valid.
  w.resize(1400, 850);
  w.show();
  QApplication::processEvents();
  click_cell(t, row_showing(t, a.f1), 5);
  EXPECT_TRUE(a.f1->subtract);
  EXPECT_EQ(v._measure_undo_stack.size(), undo_before + 1);
  EXPECT_EQ(cell(t, row_showing(t, a.f1), 1), QStringLiteral("✕1-A"));
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(
      QStringLiteral("合計面積: 19.89 m2")));  // 32.24 − 12.35
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().contains(QStringLiteral("(除外: 2件)")));

  // Release: the figure leaves the selection and the table, without an undo step.
  click_cell(t, row_showing(t, a.f2), 6);
  EXPECT_FALSE(a.f2->selected);
  EXPECT_EQ(row_showing(t, a.f2), -1);
  EXPECT_EQ(v._measure_undo_stack.size(), undo_before + 1);
  EXPECT_EQ(w.measure_table().selection().size(), 6u);
}

TEST_F(WindowTest, UnitChoiceSetsEdgeUnitsAndAreaRows) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const AreaAgreement a = testing::install_area_agreement(v);
  w.measure_table()._on_selection(a.figures());
  w.measure_table().widgets()._unit_combo->setCurrentIndex(3);
  // This is 1 ÷ 3,305,785, the number of 坪 in one mm². For the first figure it gives 12,340,100
  // mm² × 3.025e-07 = 3.7329, listed as 3.73.
  EXPECT_DOUBLE_EQ(w.measure_table()._get_unit_factor(), 3.02500000363e-07);
  EXPECT_EQ(v._length_unit_suffix, "m");
  EXPECT_EQ(cell(w.measure_table().widgets()._table, row_showing(w.measure_table().widgets()._table, a.f1), 3),
            QStringLiteral("3.73"));
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().contains(QStringLiteral(" 坪")));
  // The edge sum reads the same as under m2, because 坪 has no length unit of its own and uses
  // metres.
  EXPECT_EQ(w.measure_table().widgets()._lbl_perimeter->text(), QStringLiteral("選択図形 辺合計: 73.86 m"));
  w.measure_table().widgets()._unit_combo->setCurrentIndex(0);
  EXPECT_EQ(v._length_unit_suffix, "mm");
  EXPECT_DOUBLE_EQ(v._length_unit_divisor, 1.0);
  // In mm² the whole value fits, so the row shows the 100 mm² that the two decimals of m2 cut
  // away.
  EXPECT_EQ(cell(w.measure_table().widgets()._table, row_showing(w.measure_table().widgets()._table, a.f1), 3),
            QStringLiteral("12,340,100.00"));
  w.measure_table().widgets()._unit_combo->setCurrentIndex(2);
  // Lengths are kept in millimetres and divided for display, so cm needs 10 where mm needs 1.
  EXPECT_EQ(v._length_unit_suffix, "cm");
  EXPECT_DOUBLE_EQ(v._length_unit_divisor, 10.0);
}

TEST_F(WindowTest, AZoneChangeRebuildsTheTable) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const AreaAgreement a = testing::install_area_agreement(v);
  w.measure_table()._on_selection(a.figures());
  EXPECT_EQ(cell(w.measure_table().widgets()._table, row_showing(w.measure_table().widgets()._table, a.straddle), 3),
            QStringLiteral("9.00"));
  // Clearing the list tells the table nothing. The refresh below is what makes it compute the
  // areas again.
  v._scale_zones.clear();
  w.scale_zones()._zone_refresh();
  // The zone's scale works on lengths and so counts twice in an area: going from 9.00 to 4.00 is a
  // ratio of 2.25, or 1.5 in length.
  EXPECT_EQ(cell(w.measure_table().widgets()._table, row_showing(w.measure_table().widgets()._table, a.straddle), 3),
            QStringLiteral("4.00"));
  EXPECT_EQ(cell(w.measure_table().widgets()._table, row_showing(w.measure_table().widgets()._table, a.zone2), 3),
            QStringLiteral("1.00"));
}

TEST_F(WindowTest, AddonMarksInTheTable) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const AreaAgreement a = testing::install_area_agreement(v);
  const EntityList all = a.figures();
  // The thickness and the slope are set before the selection, so the first build of the table
  // already includes them.
  set_override(v._measure_thickness_overrides, *a.f1, 150.0, &all);
  v._measure_groups[2].slope_ratio = 0.4;
  w.measure_table()._on_selection(all);
  const int r1 = row_showing(w.measure_table().widgets()._table, a.f1);
  EXPECT_EQ(cell(w.measure_table().widgets()._table, r1, 1), QStringLiteral("1-A ▦"));
  // The thickness is in millimetres and the area in m²: 12.34 × 0.150 = 1.851 m³.
  EXPECT_EQ(w.measure_table().widgets()._table->item(r1, 1)->toolTip(),
            QStringLiteral("体積: 12.34㎡ × 150mm = 1.851㎥"));
  const int rs = row_showing(w.measure_table().widgets()._table, a.straddle);
  EXPECT_EQ(cell(w.measure_table().widgets()._table, rs, 1), QStringLiteral("1-F 📐"));
  // A slope of 0.4 lengthens the surface by √(1 + 0.4²) = 1.0770, and its angle is atan 0.4 =
  // 21.8°. The row is then 9.00 × 1.0770 = 9.693, listed as 9.69. The slope is set on the group,
  // and its figures take it from there.
  EXPECT_EQ(w.measure_table().widgets()._table->item(rs, 1)->toolTip(),
            QStringLiteral("勾配補正: 9.00㎡ × 1.0770（4寸勾配（21.8°））= 9.69㎡"));
  // The corrected total is the sum of the rows as listed, 9.69 + 4.30 (the
  // 4.00 m² hatch × 1.0770 = 4.308), not the 14.0014 of the unrounded areas.
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().endsWith(
      QStringLiteral("  ／ 体積: 1.851 m³  ／ 勾配補正後: 13.99 m²")))
      << w.measure_table().widgets()._lbl_total->text().toStdString();
}

TEST_F(WindowTest, LargeSelectionsWaitForTheDebounceTimer) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const EntityList figs = many_figures(v, 401);
  // Selections of different sizes are cut from the front of one list, so a larger one contains the
  // smaller ones.
  auto first = [&](int n) { return EntityList(figs.begin(), figs.begin() + n); };
  struct Case {
    int n, interval;
  } cases[] = {{41, 70}, {151, 250}, {401, 500}};
  // The wait grows with the selection: 70 ms for 41 figures, 250 ms for 151 and 500 ms for 401.
  // Each new selection has to reset the interval of the timer.
  for (const Case& k : cases) {
    w.measure_table()._on_selection(first(k.n));
    ASSERT_TRUE(w.measure_table().table_update_timer());
    EXPECT_TRUE(w.measure_table().table_update_timer()->isActive()) << k.n;
    EXPECT_EQ(w.measure_table().table_update_timer()->interval(), k.interval) << k.n;
    // No events are processed in this loop, so the timer cannot fire, and any row here would come
    // from a rebuild that did not wait.
    EXPECT_EQ(w.measure_table().widgets()._table->rowCount(), 0) << "the table waits";
  }
  // A burst: one rebuild, from the selection at the moment the timer fires.
  w.measure_table()._on_selection(first(41));
  w.measure_table()._on_selection(first(200));
  // selection() gives access to the stored list itself, so this changes it without starting the
  // handler. The rebuild must then show these 120 figures and not the 41 or 200 of the calls
  // before, which proves that the timer carries no copy of its own.
  w.measure_table().selection() = first(120);
  // The timer is stopped and its signal raised by hand, so the test does not depend on real time
  // and cannot get a second rebuild.
  w.measure_table().table_update_timer()->stop();
  QMetaObject::invokeMethod(w.measure_table().table_update_timer(), "timeout");
  EXPECT_EQ(w.measure_table().widgets()._table->rowCount(), 120);
  // A small selection rebuilds at once; a pending timer still fires later.
  w.measure_table()._on_selection(first(200));
  // Five figures are shown at once. The timer left over from the 200 stays active, and when it
  // fires it reads the selection of that moment.
  w.measure_table()._on_selection(first(5));
  EXPECT_EQ(w.measure_table().widgets()._table->rowCount(), 5);
  EXPECT_TRUE(w.measure_table().table_update_timer()->isActive());
}

TEST_F(WindowTest, SelectionNoticesShowTheHighestLevelOnce) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  const EntityList figs = many_figures(v, 2000);
  auto first = [&](int n) { return EntityList(figs.begin(), figs.begin() + n); };
  // At this size a line in the status bar is enough, and no prompt opens.
  w.measure_table()._on_selection(first(260));
  EXPECT_EQ(status(), QStringLiteral("💡 選択中: 260個 — 大量選択時は定期的なCtrl+Sを推奨"));
  w.measure_table()._on_selection(first(1100));
  // The higher level opens a prompt instead, and the status bar must not repeat the warning.
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("選択数のお知らせ"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("現在1100個の図形を選択中です。\n\n大量選択のため、以下を推奨します:\n・ Ctrl+S で現在の状態を保存\n"
                           "・ 操作はこまめに行い、Undoに頼らない\n・ メモリ不足時はUndo履歴が縮小されます"));
  EXPECT_FALSE(status().startsWith(QStringLiteral("⚠ 選択中")));
  // Falling to 300 does not reset the level already announced, so going back to 1100 stays quiet.
  w.measure_table()._on_selection(first(300));
  w.measure_table()._on_selection(first(1100));
  EXPECT_EQ(prompts.shown.size(), 1u);
  // At 99 the remembered level returns to 0 and the notices can appear again.
  w.measure_table()._on_selection(first(99));
  EXPECT_EQ(w.measure_table().sel_warn_threshold(), 0);
  // The jump passes several levels at once but adds a single prompt, the one for the highest
  // level.
  w.measure_table()._on_selection(first(2000));
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[1].title, QStringLiteral("⚠ 大量選択警告"));
  EXPECT_EQ(prompts.shown[1].icon, QMessageBox::Warning);
}

TEST_F(WindowTest, ArcPrecisionCheckRunsOncePerFigure) {
  MainWindow& w = *window;
  DrawingView& v = *w._view;
  auto circle = std::make_shared<DrawingEntity>("CIRCLE", 1);
  // A circle of radius 1000 drawn as 72 points, one every 5°.
  for (int i = 0; i < 72; ++i) {
    const double t = i * 5.0 * 3.14159265358979 / 180.0;
    circle->points.push_back({1000 * std::cos(t), 1000 * std::sin(t)});
  }
  // The area lies less than 0.1% from both πr² = 3,141,593 and the 72-sided outline's 36 × r² ×
  // sin 5° = 3,137,607. That is far below the 1% at which the warning speaks.
  circle->area = 3'139'525.976;
  circle->selected = true;
  v.set_entities({circle});
  circle->selected = true;
  // A grade already on the figure is not computed again.
  circle->extra_mut()._arc_confidence = "低";
  w.measure_table()._on_selection({circle});
  EXPECT_EQ(status(), QStringLiteral("⚠ ARC精度警告: 4手法偏差>1% — 精度検証タブで確認してください"));
  EXPECT_EQ(circle->extra()._arc_confidence, "低");
  // A fresh figure gets its grade once; a good outline warns of nothing.
  w.window_status(QStringLiteral("-"));
  // An empty grade means "not checked yet", so the next selection computes it.
  circle->extra_mut()._arc_confidence.clear();
  w.measure_table()._on_selection({circle});
  EXPECT_EQ(circle->extra()._arc_confidence, "高");
  EXPECT_EQ(status(), QStringLiteral("-"));
}

TEST_F(WindowTest, ClickedRoomsOfALoadedDrawingAppearInTheTable) {
  MainWindow& w = *window;
  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("rooms.dxf"), testing::dxf_squares(4))));
  EXPECT_EQ(w.measure_table().widgets()._lbl_total->text(), QStringLiteral("合計面積: ―"));
  w.resize(1400, 850);
  w.show();
  QApplication::processEvents();
  DrawingView& v = *w._view;
  // Fits the drawing to the view, so the centres clicked below lie on screen. This comes after the
  // window has its final size.
  v._fit_view();
  int clicked = 0;
  // Loops over a copy of the list, so a click that changes the view's entities cannot disturb the
  // loop.
  for (const EntityPtr& e : EntityList(v.entities)) {
    // Takes the first three composed figures and leaves the other entities alone, since these are
    // the rooms a user would click.
    if (!e->is_composed || clicked == 3) continue;
    // The tool expects screen coordinates, and the centre of a square is sure to lie inside it.
    const PointF s = v._to_screen(e->centroid.x, e->centroid.y);
    v.measure_tool().apply_click_toggle(QPointF(s.x, s.y), false, false);
    ++clicked;
  }
  ASSERT_EQ(clicked, 3);
  ASSERT_EQ(w.measure_table().widgets()._table->rowCount(), 3);
  // Squares of 100 × 100 drawing units at the detected scale.
  const double sf = v._scale_zones.empty() ? 1.0 : v.get_scale_factor_for_entity(*w.measure_table().selection().front());
  // The factor applies to lengths, so it enters the area squared, and 1e-6 turns mm² into m². With
  // a factor of 1 each square is 0.01 m². Each is rounded first and then multiplied by three, as
  // the total adds up the listed rows.
  const double each = _truncate_area(10000 * sf * sf * 1e-6, 2, "truncate");
  EXPECT_EQ(cell(w.measure_table().widgets()._table, 0, 1), QStringLiteral("1-A"));
  EXPECT_EQ(
      w.measure_table().widgets()._lbl_total->text(),
      QStringLiteral("合計面積: ") + QString::fromStdString(format_fixed(3 * each, 2, {true})) + QStringLiteral(" m2"));
  // Opening another drawing empties the table.
  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("next.dxf"), testing::dxf_squares(2)), true));
  // The rows belonged to figures of the old drawing, so the table must drop them, and both labels
  // return to the dash they show at the start.
  EXPECT_EQ(w.measure_table().widgets()._table->rowCount(), 0);
  EXPECT_EQ(w.measure_table().widgets()._lbl_total->text(), QStringLiteral("合計面積: ―"));
  EXPECT_EQ(w.measure_table().widgets()._lbl_perimeter->text(), QStringLiteral("選択図形 辺合計: ―"));
}

}  // namespace
}  // namespace korvane
