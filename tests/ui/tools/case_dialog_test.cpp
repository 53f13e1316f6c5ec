// The case window offscreen over project files written by hand.
#include "ui/tools/case_dialog.h"

#include "ui/window/status_line.h"
#include "ui/window/window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

using testing::WindowTest;

// The project files hold just the app version and one region. Lengths are in mm, so 4000 × 3000
// gives an area of 12,000,000, shown as 12.00 m².
class CaseWindowTest : public WindowTest {
 protected:
  // A project with one region of w × h drawing units (mm) in group 0.
  QString project(const QString& name, double w, double h) {
    const QString p = QDir(files.path()).filePath(name);
    const CaseJson body = {{"app_version", "6.2.15"},
                           {"measured_regions", CaseJson::array({{{"points", CaseJson::array({{0, 0}, {w, 0}, {w, h}, {0, h}})},
                                                                  {"area", w * h},
                                                                  {"cx", w / 2},
                                                                  {"cy", h / 2}}})}};
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before its path is handed out.
    std::ofstream(p.toStdString()) << body.dump();
    return p;
  }
};

TEST_F(CaseWindowTest, FirstSaveAsksLaterOnesDoNotAndTheFileNamesTheCase) {
  CaseDialog d(*window);
  EXPECT_EQ(d.total_label()->text(), QStringLiteral("案件の合計: 0.00 m²（プロジェクト 0 件）"));
  // The answer has no extension. The dialog appends .kvcase and takes the case name from the file
  // name.
  const QString target = QDir(files.path()).filePath(QStringLiteral("東棟"));
  prompts.file_answers.push_back(target);
  d._save();
  EXPECT_EQ(d.case_path(), target + QStringLiteral(".kvcase"));
  EXPECT_EQ(d.case_data()["name"], "東棟");
  EXPECT_EQ(window->status_line().permanent_text(), QStringLiteral("💾 案件を保存しました: ") + target + QStringLiteral(".kvcase"));
  EXPECT_TRUE(d.case_label()->text().startsWith(QStringLiteral("案件: 東棟（")));
  // The count is compared with its value before the second save, as the first save has already
  // asked once.
  const std::size_t dialogs = prompts.save_dialogs.size();
  d._save();
  EXPECT_EQ(prompts.save_dialogs.size(), dialogs) << "a later save writes to the same file without asking";
}

TEST_F(CaseWindowTest, AddingSkipsDuplicatesReportsRefusalsAndShowsMissingProjects) {
  CaseDialog d(*window);
  const QString a = project(QStringLiteral("一階.dxfprj"), 4000, 3000);  // 12 m²
  const QString b = project(QStringLiteral("二階.dxfprj"), 3000, 3000);  // 9 m²
  // The empty path in the middle is refused with one message, and the path after it is still
  // added, so the answer is 2.
  EXPECT_EQ(d.add_paths({a, QString(), b}), 2);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("案件")});
  EXPECT_EQ(d.add_paths({a}), 0);
  EXPECT_EQ(titles().size(), 1) << "a project already in the case shows nothing";
  EXPECT_EQ(d.projects_table()->item(0, 1)->text(), QStringLiteral("12.00"));
  EXPECT_TRUE(d.total_label()->text().startsWith(QStringLiteral("案件の合計: 21.00 m²（プロジェクト 2 件）")));

  // The file goes but its entry stays in the case. Until refresh the table would still show the
  // area read earlier.
  std::filesystem::remove(b.toStdString());
  d.refresh();
  EXPECT_EQ(d.projects_table()->item(1, 1)->text(), QStringLiteral("見つからない／読めない"));
  EXPECT_TRUE(d.total_label()->text().endsWith(QStringLiteral("\n⚠ 見つからないプロジェクト 1 件")));

  // Cell (-1, -1) clears the current cell, which is the state in which _remove must do nothing.
  d.projects_table()->setCurrentCell(-1, -1);
  d._remove();
  EXPECT_EQ(d.case_data()["projects"].size(), 2u) << "nothing selected: nothing removed";
  d.projects_table()->setCurrentCell(0, 0);
  prompts.text_answers.push_back(QString());
  d._rename();
  EXPECT_EQ(d.projects_table()->item(0, 0)->text(), QStringLiteral("一階")) << "an empty name shows the file name";
}

TEST_F(CaseWindowTest, TheRoundingChoiceRecomputesEveryRow) {
  CaseDialog d(*window);
  // 1000 × 1005 mm is 1.005 m², a value on which truncating (1.00) and rounding up (1.01) differ
  // in the second decimal.
  d.add_paths({project(QStringLiteral("p.dxfprj"), 1000, 1005)});  // 1.005 m²
  EXPECT_EQ(d.projects_table()->item(0, 1)->text(), QStringLiteral("1.00")) << "the project's own setting: truncate";
  d.mode_combo()->setCurrentIndex(2);  // 切上げ
  EXPECT_EQ(d.projects_table()->item(0, 1)->text(), QStringLiteral("1.01"));
  // The group table follows the same choice, so both tables must be recomputed.
  EXPECT_EQ(d.groups_table()->item(0, 3)->text(), QStringLiteral("1.01"));
}

}  // namespace
}  // namespace korvane
