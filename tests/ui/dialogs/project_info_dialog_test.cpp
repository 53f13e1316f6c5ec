// The project-information dialog in the real window: values as the spin
// boxes show them, the municipality's rule text, and what accepting
// refreshes (rounding, summary, status).
#include "ui/dialogs/project_info_dialog.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_fixture.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

namespace korvane {
namespace {

using testing::WindowTest;

// Opens the project-information dialog through the window's project controller and checks what
// comes back in the stored project data and the output panel. A test first puts values into the
// live project data or a combo, then calls run, which queues an answer in the fixture's prompts
// and only then opens the dialog. The queued callback receives the live dialog, where a test reads
// widgets into its own locals or types new values, and its result code decides between OK and
// Cancel. Checks after run therefore see the state after the dialog has finished.
class ProjectInfoDialogTest : public WindowTest {
 protected:
  // Runs the dialog with `edit` applied to it, then OK (or Cancel).
  void run(std::function<void(ProjectInfoDialog&)> edit, bool accept = true) {
    // The callback captures `edit` and `accept` by value, so the queued copy doesn't depend on
    // run's parameters. Casting to a reference throws std::bad_cast if some other dialog asks, so
    // a wrong dialog can't be answered unnoticed. `edit` is tested first because run(nullptr)
    // makes an empty std::function, and calling that would throw.
    prompts.dialog_answers.push_back([edit, accept](QDialog& d) {
      auto& dialog = dynamic_cast<ProjectInfoDialog&>(d);
      if (edit) edit(dialog);
      return accept ? QDialog::Accepted : QDialog::Rejected;
    });
    window->project()._edit_project_info();
  }
  // Reads the item's data key, such as "ceil", not the Japanese text the combo shows.
  QString rounding() const { return window->output().widgets().rounding_mode_combo->currentData().toString(); }
};

TEST_F(ProjectInfoDialogTest, ShowsAndSavesNumbersAsTheirBoxesRoundThem) {
  // Written straight into the live data, past the boxes, so the values can carry more decimals
  // than the dialog shows.
  window->project().project_info().site_area_m2 = 1234.567;
  window->project().project_info().allowed_bcr = 60.4;
  window->project().project_info().allowed_far = 200.0;
  double shown_area = 0, shown_bcr = 0;
  QString area_text;
  run([&](ProjectInfoDialog& d) {
    shown_area = d.site_area_spin->value();
    shown_bcr = d.bcr_spin->value();
    area_text = d.site_area_spin->text();
  });
  EXPECT_DOUBLE_EQ(shown_area, 1234.57);
  EXPECT_DOUBLE_EQ(shown_bcr, 60.0);
  EXPECT_EQ(area_text, QStringLiteral("1234.57 m²"));
  // OK writes back what the boxes hold, so 1234.567 becomes 1234.57 and 60.4 becomes 60 although
  // nobody edited them; 200.0 already fits and survives.
  EXPECT_DOUBLE_EQ(window->project().project_info().site_area_m2, 1234.57);
  EXPECT_DOUBLE_EQ(window->project().project_info().allowed_bcr, 60.0);
  EXPECT_DOUBLE_EQ(window->project().project_info().allowed_far, 200.0);
}

TEST_F(ProjectInfoDialogTest, TabsFieldsAndTextsAreStoredAsTyped) {
  window->project().project_info().location = "大阪市北区";
  QStringList tabs;
  QString placeholder, location;
  run([&](ProjectInfoDialog& d) {
    for (int i = 0; i < d.tabs->count(); ++i) tabs << d.tabs->tabText(i);
    placeholder = d.field("survey_method")->placeholderText();
    location = d.field("location")->text();
    EXPECT_EQ(d.field("cad_type")->text(), QStringLiteral("JW-CAD"));
    // The spaces at both ends are deliberate: the stored name must keep them, so accepting may not
    // trim.
    d.field("project_name")->setText(QStringLiteral("  北区テスト邸 "));
    d.field("approver")->setText(QStringLiteral("山田"));
    d.bcr_spin->setValue(80);
  });
  EXPECT_EQ(tabs, (QStringList{"基本情報", "測量・署名情報", "社内チェック", "法規情報"}));
  EXPECT_EQ(placeholder, QStringLiteral("測量方法 (TS/GNSS等)を入力"));
  EXPECT_EQ(location, QStringLiteral("大阪市北区"));
  EXPECT_EQ(window->project().project_info().project_name, "  北区テスト邸 ");
  EXPECT_EQ(window->project().project_info().approver, "山田");
  EXPECT_EQ(window->project().project_info().location, "大阪市北区");
  EXPECT_DOUBLE_EQ(window->project().project_info().allowed_bcr, 80.0);
  EXPECT_EQ(prompts.dialog_titles.back(), QStringLiteral("Korvane — 案件情報設定"));
  // The summary of the output panel shows the new name.
  EXPECT_TRUE(window->output().widgets().proj_summary->text().contains(QStringLiteral("北区テスト邸")));
}

TEST_F(ProjectInfoDialogTest, MunicipalityComboAndRuleLabel) {
  // A stored name the combo doesn't offer: the dialog must fall back to its first entry.
  window->project().project_info().municipality = "廃止された市";
  QString first, custom, tokyo;
  run([&](ProjectInfoDialog& d) {
    first = d.municipality_combo->currentText();
    EXPECT_TRUE(d.rule_label->text().contains(QStringLiteral("小数第3位以下切捨て (12.345→12.34)")));
    EXPECT_TRUE(d.rule_label->text().contains(QStringLiteral("小数第2位以下切捨て (60.49%→60.4%)")));
    d.municipality_combo->setCurrentText(QStringLiteral("東京都（特別区）"));
    tokyo = d.rule_label->text();
    d.municipality_combo->setCurrentText(QStringLiteral("カスタム"));
    custom = d.rule_label->text();
    // Goes back to the first entry before OK, because the final selection is what gets stored, not
    // the two visited on the way.
    d.municipality_combo->setCurrentIndex(0);
  });
  EXPECT_EQ(first, QStringLiteral("標準（建築基準法）"));
  EXPECT_EQ(window->project().project_info().municipality, "標準（建築基準法）");
  EXPECT_TRUE(tokyo.contains(QStringLiteral("<i>23特別区共通の標準規定</i>")));
  EXPECT_TRUE(tokyo.contains(QStringLiteral("  <i>(2024-04-01)</i>")));
  // The custom entry has no date, so its brackets stay empty.
  EXPECT_TRUE(custom.contains(QStringLiteral("<b>根拠</b>: ユーザー設定  <i>()</i>")));
}

TEST_F(ProjectInfoDialogTest, OkWithoutChangeStillSetsRoundingAndStatus) {
  // Starts from a mode other than truncate; otherwise the rounding check after OK would pass
  // without OK doing anything.
  const int ceil = window->output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil"));
  window->output().widgets().rounding_mode_combo->setCurrentIndex(ceil);
  // A copy is needed: project_info() gives access to the live data, and a reference would be
  // compared with itself.
  const ProjectInfo before = window->project().project_info();
  run(nullptr);
  EXPECT_EQ(window->project().project_info(), before);
  EXPECT_EQ(rounding(), QStringLiteral("truncate"));
  EXPECT_TRUE(status().startsWith(QStringLiteral("案件情報を更新しました（プリセット: 建築確認 / 自治体: 標準（建築基準法）")))
      << status().toStdString();
}

TEST_F(ProjectInfoDialogTest, CancelChangesNothing) {
  const int ceil = window->output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil"));
  window->output().widgets().rounding_mode_combo->setCurrentIndex(ceil);
  // Types a change before rejecting, which shows that fields reach the project only through OK.
  run([](ProjectInfoDialog& d) { d.field("project_name")->setText(QStringLiteral("x")); }, false);
  EXPECT_EQ(window->project().project_info(), FormatPresetManager::default_project_info());
  EXPECT_EQ(rounding(), QStringLiteral("ceil"));
}

// A locked standard keeps its own rounding: under 国交省 the lists round.
TEST_F(ProjectInfoDialogTest, LockedStandardKeepsItsRounding) {
  window->output().widgets().sekisan_std_combo->setCurrentIndex(window->output().widgets().sekisan_std_combo->findData(QStringLiteral("mlit")));
  // Asserted first, since the checks below mean nothing unless choosing the standard has already
  // switched the rounding.
  ASSERT_EQ(rounding(), QStringLiteral("round"));
  run(nullptr);
  EXPECT_EQ(rounding(), QStringLiteral("round"));
  EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentText(), QStringLiteral("四捨五入"));
  // The combo stays disabled, so accepting neither unlocks it nor sets truncate as it does in the
  // unlocked case.
  EXPECT_FALSE(window->output().widgets().rounding_mode_combo->isEnabled());
}

}  // namespace
}  // namespace korvane
