// The output panel in the real window, offscreen: presets, vertex notation,
// print markers and their store, project summary, method combo, buttons.
#include "io/platform/settings_store.h"
#include "support/area_agreement_fixture.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

namespace korvane {
namespace {

using testing::WindowTest;

// The combo is driven by its stored key, not its label. findData gives -1 for an unknown key; the
// ASSERT then leaves this helper but not the calling test, and the old choice stays. Choosing the
// entry already current emits no change signal.
void choose(QComboBox* c, const QString& data) {
  const int i = c->findData(data);
  ASSERT_GE(i, 0) << data.toStdString();
  c->setCurrentIndex(i);
}

TEST_F(WindowTest, OutputPanelHoldsTheExportersChoicesWithTheirDefaults) {
  MainWindow& w = *window;
  ASSERT_TRUE(w.modes().panels()._panel_output);
  // The list type is spelled out because the widgets have different classes, and a braced list of
  // mixed pointers has no type of its own to deduce.
  for (QWidget* c : std::initializer_list<QWidget*>{w.output().widgets().preset_combo, w.output().widgets().vtx_mode_combo, w.output().widgets().marker_lw_combo,
                                                   w.output().widgets().vtx_ptr_size_combo, w.output().widgets().marker_fill_chk, w.output().widgets().chk_pdf,
                                                   w.output().widgets().pdf_font_spin, w.output().widgets().chk_pdf_mono, w.output().widgets().sekisan_std_combo,
                                                   w.output().widgets().rounding_mode_combo, w.output().widgets().calc_method_combo, w.output().widgets().chk_dxf_dist,
                                                   w.output().widgets().chk_edge_symbol, w.output().widgets().btn_excel_export}) {
    ASSERT_TRUE(c);
    EXPECT_TRUE(w.modes().panels()._panel_output->isAncestorOf(c));
  }
  EXPECT_EQ(w.output().widgets().preset_combo->currentText(), QStringLiteral("建築確認"));
  EXPECT_EQ(w.output().widgets().preset_combo->count(), 4);
  EXPECT_TRUE(w.output().widgets().chk_pdf->isChecked());
  EXPECT_EQ(w.output().widgets().pdf_font_spin->value(), 8);
  EXPECT_EQ(w.output().widgets().pdf_font_spin->suffix(), QStringLiteral(" pt"));
  EXPECT_FALSE(w.output().widgets().chk_pdf_mono->isChecked());
  EXPECT_TRUE(w.output().widgets().chk_dxf_dist->isChecked());
  EXPECT_TRUE(w.output().widgets().chk_edge_symbol->isChecked());
  // The box is checked and yet hidden. isHidden reads the widget's own flag, so the answer does
  // not depend on whether the window is on the screen.
  EXPECT_TRUE(w.output().widgets().chk_edge_symbol->isHidden());
  EXPECT_EQ(w.output().widgets().calc_method_combo->currentData().toString(), QStringLiteral("gauss"));
  EXPECT_EQ(w.output().widgets().btn_excel_export->text(), QStringLiteral("📊   Excel出力（座標求積表付き）"));
  EXPECT_EQ(w.output().widgets().btn_excel_export->objectName(), QStringLiteral("btnExportExcel"));
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->width(), 200);
  EXPECT_TRUE(w.output().widgets().rounding_mode_combo->toolTip().startsWith(QStringLiteral("Excel/PDF/CSV出力時の面積端数処理方法")));
  EXPECT_EQ(w.output().widgets().proj_summary->text(), QStringLiteral("<span style='color:#888; font-size:10px;'>未設定（📋ボタンで登録）</span>"));
  // The buttons in the panel's order.
  QStringList names;
  // findChildren searches through nested containers as well, so a button need not be a direct
  // child of the panel.
  for (QPushButton* b : w.modes().panels()._panel_output->findChildren<QPushButton*>()) names << b->objectName();
  for (const char* n : {"btnExportExcel", "btnExportCombinedExcel", "btnExportPdf", "btnExportCsv", "btnExportPermitXml"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
}

// A preset reaches three places: the notation combo, the canvas mode and the description. The
// circled number in a label is not the mode: the ③ label goes with mode 0.
TEST_F(WindowTest, PresetsSetTheDescriptionAndTheVertexNotation) {
  MainWindow& w = *window;
  const struct {
    const char* key;
    const char* notation;
    int mode;
    bool second_line;
  } cases[] = {{"survey", "③ P番号＋数値（m²＋辺長）", 0, true},
               {"kancho", "② P番号＋図面記号（1-A）（記号のみ）", 2, true},
               {"minkan", "① P番号のみ", 1, true},
               {"kenchiku", "① P番号のみ", 1, false}};
  // 建築確認 (kenchiku) is the preset a new window starts with, so it comes last, where choosing it is
  // a real change. It shares mode 1 with minkan before it, which leaves the description as the
  // visible difference.
  for (const auto& c : cases) {
    choose(w.output().widgets().preset_combo, QString::fromLatin1(c.key));
    EXPECT_EQ(w.output().widgets().vtx_mode_combo->currentText(), QString::fromUtf8(c.notation)) << c.key;
    EXPECT_EQ(w._view->_dxf_vtx_mode, c.mode) << c.key;
    EXPECT_EQ(w.output().widgets().preset_desc->text().contains(QStringLiteral("<br>")), c.second_line) << c.key;
  }
  // The loop ended on kenchiku, whose description is a single line. The kancho text checked next
  // carries a second line after the break.
  EXPECT_EQ(w.output().widgets().preset_desc->text(), QStringLiteral("<b>建築確認</b> — 民間確認検査機関・特定行政庁向け"));
  choose(w.output().widgets().preset_combo, QStringLiteral("kancho"));
  EXPECT_TRUE(w.output().widgets().preset_desc->text().endsWith(QStringLiteral("<br>署名欄あり　測量情報あり")));
  // The notation alone goes into the canvas too.
  w.output().widgets().vtx_mode_combo->setCurrentIndex(3);
  // The presets in the table set modes 0 to 2, so a 3 on the canvas can come only from the
  // notation combo itself.
  EXPECT_EQ(w._view->_dxf_vtx_mode, 3);
}

TEST_F(WindowTest, PrintMarkersAreStoredOnEveryChangeAndReadBackAtStart) {
  const struct {
    // QVariant lets one case store text where a number belongs. Both -2 and "x" end at 標準, while 7
    // ends at the widest entry, 極太.
    QVariant lw, size;
    const char* lw_text;
    const char* size_text;
  } cases[] = {{7, 1.5, "極太", "大"}, {-2, 0.33, "標準", "標準"}, {2, 0.25, "太", "小"},
               {1, 1.0, "中太", "標準"}, {QStringLiteral("x"), 0.15, "標準", "極小"}};
  for (const auto& c : cases) {
    {
      // The store is written, synced and closed in its own block, so the values are in place
      // before the next window reads them.
      SettingsStore s(SettingsScope::Print);
      s.set_value(QStringLiteral("marker_lw"), c.lw);
      s.set_value(QStringLiteral("vtx_ptr_size"), c.size);
      s.set_value(QStringLiteral("marker_fill"), true);
      s.sync();
    }
    // The new window is built, and has read the store, before the assignment destroys the old one.
    // Pointers into the old window are dead after this line.
    window = std::make_unique<MainWindow>();
    EXPECT_EQ(window->output().widgets().marker_lw_combo->currentText(), QString::fromUtf8(c.lw_text)) << c.lw.toString().toStdString();
    EXPECT_EQ(window->output().widgets().vtx_ptr_size_combo->currentText(), QString::fromUtf8(c.size_text)) << c.size.toDouble();
    EXPECT_TRUE(window->output().widgets().marker_fill_chk->isChecked());
  }
  // The reference is taken only now because the loop replaced the window on each pass.
  MainWindow& w = *window;
  w.output().widgets().marker_lw_combo->setCurrentIndex(2);
  w.output().widgets().vtx_ptr_size_combo->setCurrentIndex(3);
  w.output().widgets().marker_fill_chk->setChecked(false);
  // The last case left "x" and true in the store, so reading 2 and false here shows that the line
  // width and fill changes were written without a separate save step.
  SettingsStore s(SettingsScope::Print);
  EXPECT_EQ(s.value(QStringLiteral("marker_lw")).toInt(), 2);
  EXPECT_DOUBLE_EQ(s.value(QStringLiteral("vtx_ptr_size")).toDouble(), 0.15);
  EXPECT_FALSE(s.value(QStringLiteral("marker_fill")).toBool());
  EXPECT_EQ(w._view->_marker_lw, 2.0);
  EXPECT_FALSE(w._view->_marker_fill);
}

// Assigning to project_info changes the data alone. The label follows when the output panel is
// opened or when _update_project_summary is called, and the test uses one way after the other.
TEST_F(WindowTest, ProjectSummaryListsWhatIsSet) {
  MainWindow& w = *window;
  w.project().project_info().company = "杉本建築<設計>";
  w.toolbar().widgets()._act_output->setChecked(true);
  // The label shows rich text, so the angle brackets in the company name must be escaped;
  // otherwise <設計> would be taken for a tag. With the company alone, no separator stands before
  // the bracket.
  EXPECT_EQ(w.output().widgets().proj_summary->text(),
            QStringLiteral("<span style='color:#cdd6f4; font-size:10px;'>(杉本建築&lt;設計&gt;)</span>"));
  w.project().project_info().project_name = "新築工事";
  w.project().project_info().surveyor = "山田";
  w.output()._update_project_summary();
  EXPECT_EQ(w.output().widgets().proj_summary->text(), QStringLiteral("<span style='color:#cdd6f4; font-size:10px;'><b>新築工事</b>"
                                                    "　測量士: 山田　(杉本建築&lt;設計&gt;)</span>"));
}

TEST_F(WindowTest, MethodComboSetsTheCanvasMethodAndTheWorkbookButton) {
  MainWindow& w = *window;
  // The window starts on gauss, so sansa is chosen first and gauss last; that way each of the
  // three choices is a change the combo signals.
  choose(w.output().widgets().calc_method_combo, QStringLiteral("sansa"));
  EXPECT_EQ(w._view->_calc_method, "sansa");
  EXPECT_EQ(w.output().widgets().btn_excel_export->text(), QStringLiteral("📊   Excel出力（三斜求積表付き）"));
  choose(w.output().widgets().calc_method_combo, QStringLiteral("heron"));
  EXPECT_EQ(w.output().widgets().btn_excel_export->text(), QStringLiteral("📊   Excel出力（ヘロン求積表付き）"));
  EXPECT_EQ(w.output()._calc_method(), QStringLiteral("heron"));
  choose(w.output().widgets().calc_method_combo, QStringLiteral("gauss"));
  EXPECT_EQ(w._view->_calc_method, "gauss");
  // A key that is not known gets the note of the coordinate table, the same sheet name the gauss
  // button carries.
  EXPECT_EQ(OutputPanelController::_excel_sheet_note(QStringLiteral("other")), QStringLiteral("「座標求積表」シートに求積表を含みます。"));
}

TEST_F(WindowTest, RoomFragmentButtonIsHeldBackUnlessDeveloperOptionsAreOn) {
  {
    testing::ScopedEnv env;
    env.set("KORVANE_DEV_OPTIONS", "0");
    // The variable is set first and the window built afterwards, so its panel is made under that
    // value. The window from the fixture was built before the variable was set.
    window = std::make_unique<MainWindow>();
    EXPECT_FALSE(window->output().widgets().btn_export_qrxj->isEnabled());
    EXPECT_EQ(window->output().widgets().btn_export_qrxj->text(), QStringLiteral("📸  撮影ポイント/部屋エクスポート（近日公開）"));
    EXPECT_EQ(window->output().widgets().btn_export_qrxj->toolTip(),
              QStringLiteral("撮影ポイント/部屋エクスポート（Fennomar連携）\n近日公開: "
                             "Fennomar（工事写真管理）の公開に合わせて有効化します。"));
  }
  testing::ScopedEnv env;
  // The value counts, not just the presence of the variable: "0" above holds the button back and
  // "yes" enables it.
  env.set("KORVANE_DEV_OPTIONS", "yes");
  window = std::make_unique<MainWindow>();
  EXPECT_TRUE(window->output().widgets().btn_export_qrxj->isEnabled());
  EXPECT_EQ(window->output().widgets().btn_export_qrxj->text(), QStringLiteral("📸  撮影ポイント/部屋エクスポート（Fennomar連携）"));
}

TEST_F(WindowTest, ImageExportOpensOnePrintFrameWindow) {
  MainWindow& w = *window;
  w.exports()._export_drawing_image(QStringLiteral("pdf"));
  ASSERT_TRUE(w.exports().print_frame_dialog());
  // A QPointer turns null when its widget is deleted. If a later export replaced the dialog,
  // first.data() would be null and the comparison below would fail.
  QPointer<QWidget> first = w.exports().print_frame_dialog();
  w.toolbar().widgets()._act_export_img->trigger();
  w.exports()._export_drawing_image();
  EXPECT_EQ(w.exports().print_frame_dialog(), first.data());
  // The same pointer alone would not rule out a second dialog beside the first, so the dialogs
  // under the main window are counted too.
  EXPECT_EQ(w.findChildren<PrintFrameDialog*>().size(), 1);
  w.exports().print_frame_dialog()->close();
}

TEST_F(WindowTest, OutputPanelOnScreen) {
  MainWindow& w = *window;
  const testing::AreaAgreement a = testing::install_area_agreement(*w._view);
  w.measure_table()._on_selection(a.figures());
  // The project data is filled in before the output action is checked, because opening the panel
  // is what refreshes the summary.
  w.project().project_info().project_name = "新築工事";
  w.project().project_info().company = "杉本建築";
  w.toolbar().widgets()._act_output->setChecked(true);
  choose(w.output().widgets().preset_combo, QStringLiteral("survey"));
  choose(w.output().widgets().sekisan_std_combo, QStringLiteral("mlit"));
  choose(w.output().widgets().calc_method_combo, QStringLiteral("sansa"));
  w.resize(1400, 1100);
  w.show();
  // Pending layout and paint events are handled before the window is queried and grabbed.
  QApplication::processEvents();
  // isVisible needs the whole chain of parents to be shown, which is why this test calls show on
  // the window.
  EXPECT_TRUE(w.modes().panels()._panel_output->isVisible());
  EXPECT_TRUE(w.output().widgets().btn_excel_export->isVisible());
  // The picture goes to the build directory. The test checks that it can be saved and compares it
  // with nothing.
  const QString out = QDir(QStringLiteral(KORVANE_BINARY_DIR)).filePath(QStringLiteral("output_panel.png"));
  EXPECT_TRUE(w.grab().save(out));
}

}  // namespace
}  // namespace korvane
