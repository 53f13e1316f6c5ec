// Saving tool tables: the target by name and filter, CSV bytes, the
// one-sheet workbook read back, and a failed write.
#include "ui/tools/tool_common.h"

#include "io/export/xlsx_reader.h"
#include "support/scripted_prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing::ScriptedPrompter;

// Each test runs on its own fixture object, so the folder and the script start fresh. The prompter
// scope keeps a pointer to the script, which is therefore declared before it: members are
// destroyed in reverse order, and the scope ends first.
class ToolTableTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  ScriptedPrompter script;
  ScopedPrompter scoped{&script};
  QString in_dir(const QString& name) const { return QDir(dir.path()).filePath(name); }
  const TableRows rows{{std::string("記号の名前"), std::string("個数")}, {std::string("DOOR"), 3LL}};
};

TEST_F(ToolTableTest, TheTypedNameAndTheChosenFilterDecideFormatAndExtension) {
  struct Case {
    const char* typed;
    const char* filter;
    const char* written;
    bool workbook;
  };
  // A typed .csv or .xlsx wins over the filter in either letter case, so table2.CSV stays a CSV
  // under the Excel filter. Another ending counts as part of the name: table3.txt becomes
  // table3.txt.csv.
  const Case cases[] = {
      {"table", "Excel (*.xlsx)", "table.xlsx", true},
      {"table", "CSV (*.csv)", "table.csv", false},
      {"table2.CSV", "Excel (*.xlsx)", "table2.CSV", false},
      {"table3.txt", "CSV (*.csv)", "table3.txt.csv", false},
      {"table4.XLSX", "CSV (*.csv)", "table4.XLSX", true},
  };
  for (const Case& c : cases) {
    // Both answers must be queued before the call, because the save dialog runs inside it.
    script.file_answers.push_back(in_dir(c.typed));
    script.filter_answers.push_back(c.filter);
    const auto path = ask_and_save_table(nullptr, rows, QStringLiteral("x.csv"), QStringLiteral("記号の数"));
    ASSERT_TRUE(path) << c.typed;
    EXPECT_EQ(*path, in_dir(c.written));
    QFile f(*path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.written;
    // Three bytes tell the formats apart: a ZIP container, which a workbook is, starts with PK and
    // 0x03, the CSV with the UTF-8 byte order mark.
    const QByteArray head = f.read(3);
    EXPECT_EQ(head == QByteArray("PK\x03", 3), c.workbook) << c.written;
    EXPECT_EQ(head == QByteArray("\xEF\xBB\xBF", 3), !c.workbook) << c.written;
  }
  ASSERT_FALSE(script.save_dialogs.empty());
  EXPECT_EQ(script.save_dialogs[0].caption, QStringLiteral("記号の数を保存"));
  EXPECT_EQ(script.save_dialogs[0].filter, QStringLiteral("CSV (*.csv);;Excel (*.xlsx)"));
  EXPECT_EQ(script.save_dialogs[0].dir, QStringLiteral("x.csv")) << "outside a main window the bare name";
}

TEST_F(ToolTableTest, CancelWritesNothingAndAFailedWriteSaysWhere) {
  // No file answer is queued, which stands for a cancelled dialog.
  EXPECT_FALSE(ask_and_save_table(nullptr, rows, QStringLiteral("x.csv")));
  EXPECT_TRUE(script.shown.empty());
  // Neither parent folder exists and the save must not create them, so the write fails.
  const QString target = in_dir(QStringLiteral("missing/sub/t.csv"));
  script.file_answers.push_back(target);
  EXPECT_FALSE(ask_and_save_table(nullptr, rows, QStringLiteral("x.csv")));
  ASSERT_EQ(script.shown.size(), 1u);
  EXPECT_EQ(script.shown[0].title, QStringLiteral("保存できません"));
  // Only the beginning is compared; what follows the path is left open.
  EXPECT_TRUE(script.shown[0].text.startsWith(QStringLiteral("ファイルを書けませんでした。\n") + target + "\n"));
  EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(ToolTableTest, WorkbookHasOneBoldHeadedSheetWithWidthsByLongestValue) {
  const QString path = in_dir(QStringLiteral("w.xlsx"));
  // The longest values have 3, 10 and 50 characters; the widths expected for them below are about
  // 8, 16 and 60. The fourth column is empty in both rows.
  const TableRows table{
      {std::string("abc"), std::string("0123456789"), std::string(50, 'x'), std::monostate{}},
      {12LL, 2.5, std::string("=danger"), std::monostate{}},
  };
  // Excel allows 31 characters in a sheet name, so these 40 have to be cut.
  const QString title = QString(40, QChar(u'表'));
  write_xlsx(path, table, title);
  const XlsxWorkbook book = read_xlsx(path.toStdString());
  ASSERT_EQ(book.sheets.size(), 1u);
  const XlsxSheet& s = book.sheets[0];
  EXPECT_EQ(QString::fromStdString(s.name), title.left(31));
  EXPECT_TRUE(book.style(*s.cell(1, 1)).bold);
  EXPECT_FALSE(book.style(*s.cell(2, 1)).bold);
  // A missing number becomes 0 here and fails the comparison instead of being dereferenced.
  EXPECT_EQ(s.number(2, 1).value_or(0), 12);
  EXPECT_EQ(s.number(2, 2).value_or(0), 2.5);
  EXPECT_EQ(s.text(2, 3), "=danger") << "a workbook text stays as it is";
  EXPECT_FALSE(s.any_formula);
  // The at() calls below throw for an absent column, so presence is asserted first.
  ASSERT_TRUE(s.column_widths.count(1) && s.column_widths.count(2) && s.column_widths.count(3));
  EXPECT_NEAR(s.column_widths.at(1), 8, 0.75);
  EXPECT_NEAR(s.column_widths.at(2), 16, 0.75);
  EXPECT_NEAR(s.column_widths.at(3), 60, 0.75);

  // An empty title falls back to a fixed sheet name, and the same path is written over.
  write_xlsx(path, table, QString());
  EXPECT_EQ(read_xlsx(path.toStdString()).sheets[0].name, "Sheet");
}

TEST(ToolCommon, BaseNameAndPointLists) {
  EXPECT_EQ(base_name(QStringLiteral("/a/b/plan.dxf")), QStringLiteral("plan"));
  EXPECT_EQ(base_name(QStringLiteral("/a/b/plan.v2.dxf")), QStringLiteral("plan.v2"));
  EXPECT_EQ(base_name(QString()), QString());
  // One non-finite coordinate drops the whole point; the others keep their order.
  EXPECT_EQ(xy_list(PointList{{1, 2}, {NAN, 0}, {3, INFINITY}, {4, 5}}), (PointList{{1, 2}, {4, 5}}));
  EXPECT_EQ(xy_list(QPolygonF({QPointF(1, 1), QPointF(2, 2)})), (PointList{{1, 1}, {2, 2}}));
}

}  // namespace
}  // namespace korvane
