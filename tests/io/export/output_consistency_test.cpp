// The workbook self-check on workbooks written here and read back, and once
// on the real area workbook; openpyxl reads the same cells where it is
// installed.
#include "io/export/output_consistency.h"

#include "io/export/workbook_writer.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

using testing_workbook::TempDir;

// A sheet with a title row that only says 面積, the header in row 3 and the
// given (label, area, shape) rows from row 4.
struct Row {
  std::string label;
  double area;
  std::string shape;
};

void fill_sheet(SheetModel& ws, const std::vector<Row>& rows) {
  ws.text(1, 1, "面積計算書");
  ws.text(3, 1, "No.");
  ws.text(3, 2, "図形No.");
  ws.text(3, 3, "グループ");
  ws.text(3, 4, "面積(m²)");
  ws.text(3, 5, "形状");
  int r = 4;
  for (const Row& row : rows) {
    ws.number(r, 1, r - 3);
    ws.text(r, 2, row.label);
    ws.number(r, 4, row.area);
    if (!row.shape.empty()) ws.text(r, 5, row.shape);
    ++r;
  }
}

XlsxWorkbook write_and_read(const WorkbookModel& book, const std::filesystem::path& path) {
  write_workbook(book, path);
  return read_xlsx(path);
}

std::string python_with_openpyxl() {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(py) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) return py;
  }
  return {};
}

TEST(OutputConsistency, AreaOfFigure1AAcrossSheets) {
  const struct {
    double a, b;
    bool agree;
  } cases[] = {{12.34, 12.345, true}, {100.0, 101.9, true}, {100.0, 102.1, false}, {0.50, 0.52, false}};
  TempDir dir;
  const std::string py = python_with_openpyxl();
  int n = 0;
  for (const auto& c : cases) {
    WorkbookModel book;
    fill_sheet(book.add_sheet("面積計算結果"), {{"1-A", c.a, ""}, {"1-B", 3.0, ""}});
    book.add_sheet("計算根拠");
    fill_sheet(book.add_sheet("座標求積表"), {{"1-A", c.b, ""}});
    const auto path = dir.file("case" + std::to_string(n++) + ".xlsx");
    const ConsistencyReport rep = check_workbook_consistency(write_and_read(book, path));
    ASSERT_EQ(rep.areas.size(), 2u) << c.a << " " << c.b;
    EXPECT_EQ(rep.areas[0].first, "面積計算結果");
    EXPECT_EQ(rep.issues.empty(), c.agree) << c.a << " vs " << c.b;
    if (!c.agree) {
      ASSERT_EQ(rep.issues.size(), 1u);
      EXPECT_EQ(rep.issues[0].rfind("図形番号 1-A の面積がタブ間で不一致: {'面積計算結果': ", 0), 0u) << rep.issues[0];
    }
    if (!py.empty()) {
      const auto script = dir.file("check.py");
      std::ofstream(script) << "import sys, openpyxl\n"
                               "wb = openpyxl.load_workbook(sys.argv[1])\n"
                               "assert wb['面積計算結果']['B4'].value == '1-A'\n"
                               "assert abs(wb['面積計算結果']['D4'].value - float(sys.argv[2])) < 1e-12\n"
                               "assert abs(wb['座標求積表']['D4'].value - float(sys.argv[3])) < 1e-12\n";
      EXPECT_EQ(std::system((py + " " + script.string() + " " + path.string() + " " + std::to_string(c.a) + " " +
                             std::to_string(c.b))
                                .c_str()),
                0);
    }
  }
  // The listed text of a mismatch, as the box shows it.
  WorkbookModel book;
  fill_sheet(book.add_sheet("面積計算結果"), {{"1-A", 12.34, ""}});
  fill_sheet(book.add_sheet("座標求積表"), {{"1-A", 13.0, ""}});
  const ConsistencyReport rep = check_workbook_consistency(write_and_read(book, dir.file("text.xlsx")));
  ASSERT_EQ(rep.issues.size(), 1u);
  EXPECT_EQ(rep.issues[0], "図形番号 1-A の面積がタブ間で不一致: {'面積計算結果': 12.34, '座標求積表': 13.0}");
}

TEST(OutputConsistency, RectangleDimensionsAgainstTheirArea) {
  const struct {
    std::string shape;
    int mismatches;
    double area;
  } cases[] = {{"長方形  3.640m × 2.730m", 0, 9.93},
               {"長方形  0.036m × 0.027m", 1, 9.93},
               {"長方形  3.640m × 3m", 0, 9.93},  // one decimal number only: skipped
               {"三角形", 0, 9.93},
               // Small rectangles whose cell holds the list-rounded area.
               {"長方形  0.100m × 0.150m", 0, 0.01},
               {"長方形  0.150m × 0.190m", 0, 0.02},
               {"長方形  0.100m × 0.150m", 0, 0.02},  // the same under 切上げ
               {"長方形  0.100m × 0.150m", 1, 0.05}};
  TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    WorkbookModel book;
    fill_sheet(book.add_sheet("面積計算結果"), {{"1-A", c.area, c.shape}});
    const ConsistencyReport rep = check_workbook_consistency(write_and_read(book, dir.file(std::to_string(n++) + ".xlsx")));
    EXPECT_EQ(rep.rect_mismatches, c.mismatches) << c.shape << " " << c.area;
    if (c.mismatches) {
      ASSERT_EQ(rep.issues.size(), 1u);
      EXPECT_EQ(rep.issues[0], "形状列の幅×高さが面積と不整合（紙面寸法の残り等）: 1行");
    }
  }
}

TEST(OutputConsistency, HeaderRowNeedsBothColumnsAndFirstMatchWins) {
  WorkbookModel book;
  SheetModel& ws = book.add_sheet("面積計算結果");
  ws.text(1, 1, "面積");  // a title that only says 面積
  ws.text(5, 2, " 図形 ");
  ws.text(5, 3, "面積(m²)");
  ws.text(5, 4, "面積(坪)");
  ws.text(5, 6, "形状");
  ws.text(7, 2, "1-A");
  TempDir dir;
  const XlsxWorkbook wb = write_and_read(book, dir.file("h.xlsx"));
  const SheetColumns c = _cols(*wb.sheet("面積計算結果"));
  EXPECT_EQ(c.header_row, 5);
  EXPECT_EQ(c.figure, 2);
  EXPECT_EQ(c.area, 3);
  EXPECT_EQ(c.shape, 6);
  EXPECT_EQ(_row_of_1A(*wb.sheet("面積計算結果"), 2, 5), 7);

  WorkbookModel none;
  none.add_sheet("面積計算結果").text(2, 1, "面積");
  const XlsxWorkbook wb2 = write_and_read(none, dir.file("n.xlsx"));
  const SheetColumns c2 = _cols(*wb2.sheet("面積計算結果"));
  EXPECT_FALSE(c2.figure);
  EXPECT_FALSE(c2.area);
  EXPECT_EQ(c2.header_row, 3);
}

// An excluded first figure carries the ✕ mark: no sheet records 1-A.
TEST(OutputConsistency, ExcludedFirstFigureRecordsNothing) {
  WorkbookModel book;
  fill_sheet(book.add_sheet("面積計算結果"), {{"✕1-A", 2.0, ""}, {"1-B", 3.0, ""}});
  TempDir dir;
  const ConsistencyReport rep = check_workbook_consistency(write_and_read(book, dir.file("x.xlsx")));
  EXPECT_TRUE(rep.areas.empty());
  EXPECT_TRUE(rep.issues.empty());
}

// Under sansa the coordinate table is a reference sheet under another name:
// only 面積計算結果, 面積・辺長対応表 and 面積照合 count.
TEST(OutputConsistency, SansaSheetSetExaminesOnlyItsOwnSheets) {
  WorkbookModel book;
  for (const std::string& name : ExcelExporter::sheet_names("sansa")) {
    SheetModel& ws = book.add_sheet(name);
    const double area = name == "（参考）座標求積表" ? 50.0 : 12.34;
    fill_sheet(ws, {{"1-A", area, "長方形  0.036m × 0.027m"}});
  }
  TempDir dir;
  const ConsistencyReport rep = check_workbook_consistency(write_and_read(book, dir.file("s.xlsx")));
  std::vector<std::string> names;
  for (const auto& [n, v] : rep.areas) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"面積計算結果", "面積・辺長対応表", "面積照合"}));
  EXPECT_EQ(rep.rect_mismatches, 1);  // 面積計算結果 only
}

// The real area workbook of a 3.64 m × 2.73 m room at 1/1 agrees with itself.
TEST(OutputConsistency, RealWorkbookOfAKnownRoomAgrees) {
  testing_workbook::ExportArgs a;
  a.entities = {testing_workbook::rect(1, 0, 0, 3640, 2730)};
  const XlsxWorkbook wb = testing_workbook::export_and_read(a);
  const ConsistencyReport rep = check_workbook_consistency(wb);
  ASSERT_FALSE(rep.areas.empty());
  EXPECT_EQ(rep.areas[0].first, "面積計算結果");
  EXPECT_DOUBLE_EQ(rep.areas[0].second, 9.93);  // 9.9372 truncated to the list's 2 decimals
  EXPECT_TRUE(rep.issues.empty());
}

}  // namespace
}  // namespace korvane
