// The combined panel and the quantity standard of the output panel in the
// real window, offscreen.
#include "io/platform/settings_store.h"
#include "support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::AreaAgreement;
using testing::WindowTest;

// Runs one set of figures through the three views of the combo: 0 is the sum, 1 the breakdown by
// floor, 2 switches the display off.
TEST_F(WindowTest, CombinedPanelFollowsTheSelectionAndItsViews) {
  MainWindow& w = *window;
  const CombinedPanel::Widgets& c = w.combined().widgets();
  // Fatal on null, because the following lines dereference both widgets.
  ASSERT_TRUE(c._lbl_combined && c._combined_mode_combo);
  EXPECT_TRUE(c._panel_combined->isAncestorOf(c._lbl_combined));
  EXPECT_EQ(c._combined_mode_combo->currentText(), QStringLiteral("合算表示"));
  EXPECT_EQ(c._combined_mode_combo->count(), 3);

  const AreaAgreement a = testing::install_area_agreement(*w._view);
  // Both ratios checked below are areas over the site area, so it has to be in the project before
  // the selection makes the panel write its text.
  w.project().project_info().site_area_m2 = a.site_area_m2;
  // The handler is called directly with the fixture's figures in place of a selection on the
  // canvas. It fills the table and brings the panel's label up to date in the same call.
  w.measure_table()._on_selection(a.figures());
  // Measure table 32.23 + manual 0.43 (truncate); floors 19.23 and 13, the
  // sums of the rows the table lists (12.34 + 1.23 + 8.00 − 2.34 of the
  // deducting 吹抜; 9 + 4), so the floors add up to the table's total.
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));
  const QString summed = c._lbl_combined->text();
  EXPECT_TRUE(summed.contains(QStringLiteral("面積: 32.66 m²"))) << summed.toStdString();
  // This is 26.00 more than the 32.66 of the plain sum, which is twice the 13.00 of 2F.
  EXPECT_TRUE(summed.contains(QStringLiteral("繰り返し込み: 58.66 m²")));
  EXPECT_TRUE(summed.contains(QStringLiteral("建蔽率: 19.20% OK"))) << summed.toStdString();
  EXPECT_TRUE(summed.contains(QStringLiteral("容積率: 32.20% OK")));
  // The tolerance absorbs binary rounding only. A floor summed from untruncated areas would be off
  // by thousandths and fail.
  EXPECT_NEAR(w.combined()._get_total_floor_area(), 19.23 + 13.0, 1e-9);

  // Changing the view rewrites the label at once from the current figures, with no new selection.
  c._combined_mode_combo->setCurrentIndex(1);
  const QString breakdown = c._lbl_combined->text();
  // The leading full-width space is the line's indent and part of the match.
  EXPECT_TRUE(breakdown.contains(QStringLiteral("　🏢 2F: 13.00 m²")));
  EXPECT_TRUE(breakdown.contains(QStringLiteral("延べ面積: 32.23 m²")));
  EXPECT_TRUE(breakdown.contains(QStringLiteral("面積合計: 32.66 m²")));

  c._combined_mode_combo->setCurrentIndex(2);
  EXPECT_TRUE(c._lbl_combined->text().isEmpty());
  // isHidden() asks whether the label itself was hidden. isVisible() would also be false merely
  // because the window is not shown.
  EXPECT_TRUE(c._lbl_combined->isHidden());
}

// Three rooms of 1.584, 1.613 and 1.584 m² (truncated): the measure table
// switched to 坪 lists 0.47 + 0.48 + 0.47 = 1.42 坪, and the panel beside it
// says 1.42 too, not the 1.44 of 4.77 m² ÷ 3.305785 it shows beside the
// table in m².
TEST_F(WindowTest, CombinedTsuboIsTheTsuboTablesTotal) {
  MainWindow& w = *window;
  const CombinedPanel::Widgets& c = w.combined().widgets();
  // Sizes are in millimetres, so 1584 by 1000 gives 1.584 m². The x origins keep the rectangles
  // apart.
  EntityList ents = {testing::agreement_rect(1, 0, 0, 1584, 1000, 0), testing::agreement_rect(2, 2000, 0, 1613, 1000, 0),
                     testing::agreement_rect(3, 4000, 0, 1584, 1000, 0)};
  w._view->set_entities(ents);
  w.measure_table()._on_selection(ents);
  // Each row is truncated before the sum: 1.58 + 1.61 + 1.58 = 4.77.
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 4.77 m2"))) << w.measure_table().widgets()._lbl_total->text().toStdString();
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("面積: 4.77 m²　(1.44 坪)")))
      << c._lbl_combined->text().toStdString();

  // Index 3 is 坪. The rows are truncated in that unit, as 1.584 ÷ 3.305785 = 0.479 becomes 0.47,
  // and the panel has to take over their sum. Its m² figure stays 4.77.
  w.measure_table().widgets()._unit_combo->setCurrentIndex(3);
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 1.42 坪"))) << w.measure_table().widgets()._lbl_total->text().toStdString();
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("面積: 4.77 m²　(1.42 坪)")))
      << c._lbl_combined->text().toStdString();
  c._combined_mode_combo->setCurrentIndex(1);
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("(1.42 坪)"))) << c._lbl_combined->text().toStdString();
  // The breakdown has several lines, so finding 1.42 is not enough: no line may still hold the
  // converted 1.44.
  EXPECT_FALSE(c._lbl_combined->text().contains(QStringLiteral("1.44 坪"))) << c._lbl_combined->text().toStdString();

  // Away from 坪 the table has no 坪 rows to follow, and the panel goes back to converting 4.77 m².
  w.measure_table().widgets()._unit_combo->setCurrentIndex(1);
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("(1.44 坪)"))) << c._lbl_combined->text().toStdString();
}

// The floor field has no group of its own: it writes to the group that _measure_cur_grp points at
// when its value changes.
TEST_F(WindowTest, FloorFieldStoresTheCurrentGroupsFloor) {
  MainWindow& w = *window;
  const CombinedPanel::Widgets& c = w.combined().widgets();
  const AreaAgreement a = testing::install_area_agreement(*w._view);
  w.measure_table()._on_selection(a.figures());
  c._combined_mode_combo->setCurrentIndex(1);
  // Set directly on the view, so no group switch runs and the spin box keeps its old value until
  // the next line.
  w._view->_measure_cur_grp = 1;  // 吹抜
  // The value change alone has to store the floor and rewrite the label. Floor -1 is shown as B1F.
  w.measure_groups().widgets()._floor_spin->setValue(-1);
  EXPECT_EQ(w._view->_measure_groups[1].floor, -1);
  // 2.349 m² is listed 2.34 under 切捨て, on the floor line as in the table,
  // taken off as the deducting group it is.
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("　🏢 B1F: -2.34 m²"))) << c._lbl_combined->text().toStdString();
  const FloorSummary s = w.combined()._calc_floor_summary();
  // find() gives a pointer that is null for a floor without an entry, so this must be fatal before
  // the dereference.
  ASSERT_NE(s.find(-1), nullptr);
  EXPECT_NEAR(s.find(-1)->area_m2, -2.34, 1e-9);

  // An invalid current group changes nothing.
  w._view->_measure_cur_grp = 9;
  const QString before = c._lbl_combined->text();
  // The spin box emits only on a real change, so the value has to differ from the -1 set above. 5
  // also lets the loop below find a stray write to any group.
  w.measure_groups().widgets()._floor_spin->setValue(5);
  EXPECT_EQ(c._lbl_combined->text(), before);
  for (const MeasureGroup& g : w._view->_measure_groups) EXPECT_NE(g.floor, 5);
}

// Walks through the standards in order, each step starting from the state the last one left: mlit
// forces rounding, manual releases the lock, ceil is then chosen by hand, and kenchiku overrides
// it with truncation.
TEST_F(WindowTest, QuantityStandardLocksTheRoundingAndRebuildsTheTables) {
  MainWindow& w = *window;
  const CombinedPanel::Widgets& c = w.combined().widgets();
  const AreaAgreement a = testing::install_area_agreement(*w._view);
  w.measure_table()._on_selection(a.figures());
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->currentText(), QStringLiteral("切捨て（建築基準法準拠）"));

  // Entries are looked up by their data key, so the test does not depend on their order. An
  // unknown key would give -1 and clear the combo.
  w.output().widgets().sekisan_std_combo->setCurrentIndex(w.output().widgets().sekisan_std_combo->findData(QStringLiteral("mlit")));
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->currentText(), QStringLiteral("四捨五入"));
  EXPECT_FALSE(w.output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_TRUE(w.output().widgets().rounding_mode_combo->toolTip().startsWith(QStringLiteral("積算基準プリセットが端数処理を制御中です。")));
  EXPECT_EQ(status(), QStringLiteral("✅ 国交省 公共建築数量積算基準に設定（端数処理=四捨五入・小数第2位）"));
  // Both the table and the panel rebuilt at once: 1.239 → 1.24, 2.349 → 2.35.
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));  // 12.34+1.24+8−2.35+13
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("面積: 32.66 m²")));  // + 6 − 5.57
  EXPECT_EQ(w._view->_rounding_mode, "round");
  EXPECT_EQ(w._view->_rounding_std, "mlit");

  // Going back to manual unlocks the mode but does not bring back the earlier truncation: 四捨五入
  // stays selected.
  w.output().widgets().sekisan_std_combo->setCurrentIndex(w.output().widgets().sekisan_std_combo->findData(QStringLiteral("manual")));
  EXPECT_TRUE(w.output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->currentText(), QStringLiteral("四捨五入"));
  EXPECT_TRUE(w.output().widgets().rounding_mode_combo->toolTip().startsWith(QStringLiteral("Excel/PDF/CSV出力時の面積端数処理方法")));
  EXPECT_EQ(w._view->_rounding_std, "manual");

  w.output().widgets().rounding_mode_combo->setCurrentIndex(w.output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
  // Here the total does move, by 0.01. The combined figure still reads 32.66, since the deducted
  // manual part grows from 5.57 to 5.58 as well.
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.24 m2")));
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("面積: 32.66 m²")));  // 32.24 + 6 − 5.58
  EXPECT_EQ(w._view->_rounding_mode, "ceil");

  // A standard wins over a mode picked by hand: the ceil chosen above is replaced and the combo
  // locked again.
  w.output().widgets().sekisan_std_combo->setCurrentIndex(w.output().widgets().sekisan_std_combo->findData(QStringLiteral("kenchiku")));
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->currentText(), QStringLiteral("切捨て（建築基準法準拠）"));
  EXPECT_FALSE(w.output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_EQ(status(), QStringLiteral("✅ 建築基準法系に設定（端数処理=切捨て・小数第2位）"));
}

// The store deliberately holds a contradiction, mlit with truncate. The standard must win at
// start, in the combo as well as on the canvas.
TEST_F(WindowTest, RestoredMlitStandardLocksAtStart) {
  {
    // The scope ends this store object, after sync(), before the new window reads the same
    // settings.
    SettingsStore s(SettingsScope::Main);
    s.set_value(QStringLiteral("sekisan_standard"), QStringLiteral("mlit"));
    s.set_value(QStringLiteral("rounding_mode"), QStringLiteral("truncate"));
    s.sync();
  }
  // The new window is constructed first, and only then does the assignment destroy the old one, so
  // the settings must be in the store by this line.
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentData().toString(), QStringLiteral("round"));
  EXPECT_FALSE(window->output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_EQ(window->_view->_rounding_std, "mlit");
  EXPECT_EQ(window->_view->_rounding_mode, "round");
}

// Shows the window for real, as isVisible() is true only for a widget whose whole parent chain is
// shown.
TEST_F(WindowTest, MlitStandardAndBreakdownOnScreen) {
  MainWindow& w = *window;
  const CombinedPanel::Widgets& c = w.combined().widgets();
  const AreaAgreement a = testing::install_area_agreement(*w._view);
  w.project().project_info().site_area_m2 = a.site_area_m2;
  // A limit of 15% turns the 19.20% that passed in the first test into NG and adds the limit to
  // the line.
  w.project().project_info().allowed_bcr = 15.0;
  w.measure_table()._on_selection(a.figures());
  w.toolbar().widgets()._act_output->setChecked(true);
  w.output().widgets().sekisan_std_combo->setCurrentIndex(w.output().widgets().sekisan_std_combo->findData(QStringLiteral("mlit")));
  c._combined_mode_combo->setCurrentIndex(1);
  w.resize(1400, 1000);
  w.show();
  // Lets the pending show and layout events run before visibility is asked and the picture taken.
  QApplication::processEvents();
  EXPECT_TRUE(w.modes().panels()._panel_output->isVisible());
  EXPECT_FALSE(w.modes().panels()._panel_measure->isVisible());
  EXPECT_FALSE(w.output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_TRUE(c._lbl_combined->isVisible());
  EXPECT_TRUE(c._lbl_combined->text().contains(QStringLiteral("建蔽率: 19.20% (指定15%) NG"))) << c._lbl_combined->text().toStdString();
  const QString out = QDir(QStringLiteral(KORVANE_BINARY_DIR)).filePath(QStringLiteral("combined_panel_mlit.png"));
  // A picture that cannot be written fails the test, so the build directory has to exist and be
  // writable.
  EXPECT_TRUE(w.grab().save(out));
  // The output panel takes the measure panel's place, and unchecking the action has to swap them
  // back.
  w.toolbar().widgets()._act_output->setChecked(false);
  EXPECT_FALSE(w.modes().panels()._panel_output->isVisible());
  EXPECT_TRUE(w.modes().panels()._panel_measure->isVisible());
}

}  // namespace
}  // namespace korvane
