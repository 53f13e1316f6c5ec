// The distance and manual workbooks written and read back.
#include "io/export/side_workbooks.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

using testing_workbook::dist_group;
using testing_workbook::rect_shape;
using testing_workbook::TempDir;

// Writes the book to disk and reads that file back, so the checks cover the writer as well as the
// model. A test that saves several books in one directory gives each its own name.
XlsxWorkbook round_trip(const WorkbookModel& book, TempDir& dir, const std::string& name = "book.xlsx") {
  const auto path = dir.file(name);
  write_workbook(book, path);
  return read_xlsx(path);
}

// Matches the range as written, such as "A1:D1"; a larger merge that covers it does not count.
bool merged(const XlsxSheet& ws, const std::string& range) {
  return std::find(ws.merges.begin(), ws.merges.end(), range) != ws.merges.end();
}

TEST(DistanceWorkbook, OneGroupOfThreeInMetres) {
  DistanceWorkbookInput in;
  in.groups = {dist_group("壁", {1234.5678, 2000.0, 500.25})};
  // The flag is set without a call to recompute_total, so the totals expected below rest on the
  // segments and not on a refreshed stored value.
  in.groups[0]->segments[1].subtract = true;  // listed, out of the total
  in.stamp = "2026年12月26日 21:05";
  TempDir dir;
  const XlsxWorkbook wb = round_trip(build_distance_workbook(in), dir);
  const XlsxSheet& ws = *wb.sheet("距離計測");
  EXPECT_EQ(ws.text(1, 1), "距離計測 集計表");
  EXPECT_TRUE(merged(ws, "A1:D1"));
  EXPECT_TRUE(merged(ws, "A2:D2"));
  EXPECT_EQ(ws.text(2, 1), "出力日時: 2026年12月26日 21:05\u3000／\u3000単位: m");
  EXPECT_EQ(ws.text(4, 1), "壁");
  EXPECT_TRUE(merged(ws, "A4:C4"));
  EXPECT_EQ(ws.text(5, 1), "No.");
  EXPECT_EQ(ws.text(5, 3), "m");
  EXPECT_EQ(ws.number(6, 1), 1.0);
  // 1234.5678 mm is 1.2345678 m, stored as a number already rounded to three decimals and not just
  // formatted that way.
  EXPECT_EQ(ws.number(6, 2), 1.235);
  EXPECT_EQ(ws.number(7, 2), 2.0);
  EXPECT_EQ(ws.number(8, 2), 0.5);  // 0.50025 at 3 decimals
  EXPECT_EQ(ws.text(9, 1), "合計");
  // The listed rows, 1.235 + 0.5, give the same 1.735, so this case cannot tell the two ways of
  // summing apart; the next test does.
  EXPECT_EQ(ws.number(9, 2), 1.735);  // 1.2345678 + 0.50025, rounded once
  // A null pointer means that no cell was written, which keeps row 10 blank between the group
  // totals and the grand total.
  EXPECT_EQ(ws.cell(10, 1), nullptr);
  EXPECT_EQ(ws.text(11, 1), "総合計");
  EXPECT_TRUE(merged(ws, "A11:B11"));
  EXPECT_EQ(ws.number(11, 3), 1.735);
  EXPECT_EQ(ws.text(11, 4), "m");
  // 15 pt is the format's default height: a row without a stored height has it.
  for (int r = 1; r <= 12; ++r) EXPECT_DOUBLE_EQ(ws.row_heights.count(r) ? ws.row_heights.at(r) : 15.0, 15.0) << r;
  EXPECT_EQ(ws.page.paper_size, 8);
  EXPECT_EQ(ws.page.orientation, "landscape");
  EXPECT_EQ(ws.page.fit_to_width, 1);
  // A fit height of 0 leaves the number of pages downwards open, while the width is held to one
  // page.
  EXPECT_EQ(ws.page.fit_to_height, 0);
  EXPECT_DOUBLE_EQ(ws.page.margin_header, 0.2);
  const XlsxStyle& len = wb.style(*ws.cell(6, 2));
  EXPECT_EQ(len.num_format, "#,##0.000");
  EXPECT_EQ(len.fill_color, "EBF5FB");
  EXPECT_EQ(len.border_bottom, "thin");
  EXPECT_EQ(len.border_bottom_color, "CCCCCC");
  EXPECT_EQ(len.font_name, "Yu Gothic");
  // Row 6 has a fill and row 7 has none: the data rows alternate.
  EXPECT_EQ(wb.style(*ws.cell(7, 2)).fill_pattern, "none");  // second data row
  EXPECT_EQ(wb.style(*ws.cell(9, 2)).border_bottom, "medium");
  EXPECT_EQ(wb.style(*ws.cell(11, 3)).font_color, "C0392B");

  // A second opinion from another xlsx reader, run just where this interpreter has openpyxl.
  // Elsewhere the test ends without it and does not fail.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0) {
    const auto script = dir.file("check.py");
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before Python starts. A failed assert there ends in a non-zero exit status.
    std::ofstream(script) << "import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1])['距離計測']\n"
                             "assert ws['C11'].value == 1.735, ws['C11'].value\n"
                             "assert ws['B6'].number_format == '#,##0.000'\n"
                             "assert ws.page_setup.paperSize in (8, '8')\n"
                             "assert ws.page_setup.orientation == 'landscape'\n";
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + dir.file("book.xlsx").string()).c_str()), 0);
  }
}

TEST(DistanceWorkbook, TotalsAreTheSumsOfTheListedRows) {
  // Each 1.0004 m row is listed as 1.000: the group's total is 3.000 (3.0012
  // rounded once would say 3.001), and the grand total adds the totals shown
  // (4.000, not 4.002).
  DistanceWorkbookInput in;
  in.groups = {dist_group("壁", {1000.4, 1000.4, 1000.4}), dist_group("巾木", {1000.4})};
  TempDir dir;
  const XlsxWorkbook wb = round_trip(build_distance_workbook(in), dir);
  const XlsxSheet& ws = *wb.sheet("距離計測");
  for (int r = 6; r <= 8; ++r) EXPECT_EQ(ws.number(r, 2), 1.0) << r;
  EXPECT_EQ(ws.text(9, 1), "合計");
  EXPECT_EQ(ws.number(9, 2), 3.0);
  // The second group's block starts four columns on, so its values are in column 6. It has one
  // segment, yet its total stands in row 9, level with that of the longest group.
  EXPECT_EQ(ws.number(9, 6), 1.0);
  EXPECT_EQ(ws.text(11, 1), "総合計");
  EXPECT_EQ(ws.number(11, 3), 4.0);
}

TEST(DistanceWorkbook, BandsOfEightGroupsAndTheGroupStates) {
  DistanceWorkbookInput in;
  // Lengths of 1 to 9 m make each group recognisable by its number. Nine groups are one more than
  // a band holds, which forces a second band.
  for (int i = 0; i < 9; ++i) in.groups.push_back(dist_group("G" + std::to_string(i + 1), {1000.0 * (i + 1)}));
  in.groups[1]->segments.clear();  // empty group
  in.groups[1]->total_mm = 0;
  in.groups[2]->subtract = true;   // excluded: 3 m out of the grand total
  in.groups[3]->deduct = true;     // deduct: 4 m subtracted
  // Two segments make the band's data rows 6 and 7, so all its totals fall in row 8.
  in.groups[4]->segments.push_back(in.groups[4]->segments[0]);  // G5: 5 m twice, the band's longest
  TempDir dir;
  const XlsxWorkbook wb = round_trip(build_distance_workbook(in), dir);
  const XlsxSheet& ws = *wb.sheet("距離計測");
  // Eight blocks of four columns, three used and one as a gap, make 32 columns, and column 32 is
  // AF.
  EXPECT_TRUE(merged(ws, "A1:AF1"));
  EXPECT_EQ(ws.text(4, 5), "G2");
  EXPECT_EQ(ws.text(4, 9), "【除外】G3");
  EXPECT_EQ(ws.text(4, 13), "【差引−】G4");
  // The empty group: bordered blanks down to the band's longest group, total 0.
  EXPECT_EQ(wb.style(*ws.cell(6, 5)).border_bottom, "thin");
  EXPECT_EQ(ws.number(8, 6), 0.0);
  EXPECT_EQ(ws.text(8, 5), "合計");
  // The fifth block starts at column 4 × 4 + 1 = 17, and its values are one to the right, in 18.
  EXPECT_EQ(ws.number(8, 18), 10.0);  // G5
  // Second band: one block in A–C from row 4 + 4 + 2.
  EXPECT_EQ(ws.text(10, 1), "G9");
  EXPECT_TRUE(merged(ws, "A10:C10"));
  // Row 10 is the title, 11 the column heads, 12 the single segment and 13 the total. Row 14 stays
  // blank, which puts the grand total in row 15.
  EXPECT_EQ(ws.number(12, 2), 9.0);
  // 1 + 0 + 10 + 6 + 7 + 8 + 9 − 4 = 37 m; the excluded 3 m left out.
  EXPECT_EQ(ws.text(15, 1), "総合計");
  EXPECT_EQ(ws.number(15, 3), 37.0);

  in.decimals = 0;
  in.unit_index = 0;
  const XlsxWorkbook mm = round_trip(build_distance_workbook(in), dir, "mm.xlsx");
  // With no decimals the format must also lose its decimal point, and the length is in mm, 1000
  // and not 1.
  EXPECT_EQ(mm.style(*mm.sheet("距離計測")->cell(6, 2)).num_format, "#,##0");
  EXPECT_EQ(mm.sheet("距離計測")->number(6, 2), 1000.0);
}

TEST(DistanceWorkbook, ZoneFactorsGiveRealSize) {
  DistanceWorkbookInput in;
  in.groups = {dist_group("壁", {1000.0, 250.0})};
  // The factor is asked for per segment: 1000 mm is doubled to 2 m and 250 mm stays 0.25 m, so the
  // total is 2.25 m and one group can mix factors.
  in.factor = [](const DistanceSegment& s) { return s.dist_mm > 500 ? 2.0 : 1.0; };
  TempDir dir;
  const XlsxWorkbook wb = round_trip(build_distance_workbook(in), dir);
  const XlsxSheet& ws = *wb.sheet("距離計測");
  EXPECT_EQ(ws.number(6, 2), 2.0);
  EXPECT_EQ(ws.number(8, 2), 2.25);
}

TEST(ManualWorkbook, RowsTotalAndUnits) {
  ManualWorkbookInput in;
  auto a = rect_shape(0, 0, 0, 1000, 1000);
  auto b = rect_shape(1, 2000, 0, 1000, 1000);
  b->subtract = true;
  auto open = rect_shape(2, 5000, 0, 1000, 1000);
  open->closed = false;
  in.shapes = {a, b};
  in.stamp = "2026年12月26日 21:05";
  TempDir dir;
  const XlsxWorkbook wb = round_trip(build_manual_workbook(in), dir);
  const XlsxSheet& ws = *wb.sheet("手動計測");
  EXPECT_EQ(ws.text(1, 1), "手動計測 集計表");
  EXPECT_TRUE(merged(ws, "A1:E1"));
  EXPECT_EQ(ws.text(4, 3), "面積(m2)");
  // The letter and number follow the shape's id, which counts from 0: id 0 is A(図形1), and id 5
  // further down is F(図形6), though it is the sole row there.
  EXPECT_EQ(ws.text(5, 1), "A(図形1)");
  EXPECT_EQ(ws.number(5, 2), 4.0);
  EXPECT_EQ(ws.number(5, 3), 1.0);
  EXPECT_EQ(ws.text(5, 4), "+");
  // The sign is U+2212, the true minus, and not the ASCII hyphen, so a search for "-" would not
  // find it.
  EXPECT_EQ(ws.text(6, 4), "\u2212");
  EXPECT_EQ(wb.style(*ws.cell(6, 4)).font_color, "FF0000");
  EXPECT_EQ(wb.style(*ws.cell(5, 4)).font_color, "008000");
  // Corners are in drawing millimetres at one decimal, whatever the area's unit.
  EXPECT_EQ(ws.text(5, 5), "(0.0,0.0)  (1000.0,0.0)  (1000.0,1000.0)  (0.0,1000.0)");
  // Shapes take rows 5 and 6 and row 7 is left blank, so the total is in row 8.
  EXPECT_EQ(ws.text(8, 1), "合計");
  EXPECT_EQ(ws.number(8, 3), 1.0);  // the excluded shape left out
  EXPECT_EQ(wb.style(*ws.cell(8, 3)).num_format, "#,##0.0000");
  EXPECT_EQ(wb.style(*ws.cell(5, 3)).fill_color, "EBF5FB");

  // A zone of factor 2: four times the drawing area; 坪 with 2 decimals.
  in.area_m2 = [](const ManualShape& s) { return s.area * 4.0 / 1e6; };
  in.shapes = {a};
  in.unit_index = 3;
  in.decimals = 2;
  const XlsxWorkbook t = round_trip(build_manual_workbook(in), dir, "t.xlsx");
  EXPECT_EQ(t.sheet("手動計測")->number(5, 3), 1.21);  // 4 m² × 0.3025
  auto big = rect_shape(5, 0, 0, 10000, 10000);  // 100 m²
  // With the callback emptied, the shape's own area is used again: 100 m² × 0.3025 = 30.25.
  in.area_m2 = {};
  in.shapes = {big};
  const XlsxWorkbook h = round_trip(build_manual_workbook(in), dir, "h.xlsx");
  EXPECT_EQ(h.sheet("手動計測")->number(5, 3), 30.25);
  EXPECT_EQ(h.sheet("手動計測")->text(5, 1), "F(図形6)");
  in.decimals = 0;
  in.unit_index = 0;
  const XlsxWorkbook z = round_trip(build_manual_workbook(in), dir, "z.xlsx");
  EXPECT_EQ(z.style(*z.sheet("手動計測")->cell(5, 3)).num_format, "#,##0");
  // Unit 0 is mm², so 10000 × 10000 appears in full.
  EXPECT_EQ(z.sheet("手動計測")->number(5, 3), 100000000.0);
}

TEST(ManualWorkbook, RowsFollowTheRoundingModeAndTheTotalIsTheirSum) {
  // Two shapes of 1000 × 1236 mm (1.236 m²) at two places: each row as the
  // manual table lists it, the total the sum of the rows (2.472 rounded
  // once would read otherwise in two of the modes).
  struct Case {
    const char* mode;
    double row, total;
  };
  // Rounding the exact sum of 2.472 once would give 2.47 for "truncate" and "round", against 2.46
  // and 2.48 from the rows. For "ceil" both ways give 2.48.
  const Case cases[] = {{"truncate", 1.23, 2.46}, {"round", 1.24, 2.48}, {"ceil", 1.24, 2.48}};
  TempDir dir;
  for (const Case& c : cases) {
    // Adds the mode to each failure message, since the checks below are the same for all three.
    SCOPED_TRACE(c.mode);
    ManualWorkbookInput in;
    in.shapes = {rect_shape(0, 0, 0, 1000, 1236), rect_shape(1, 2000, 0, 1000, 1236)};
    in.decimals = 2;
    in.rounding_mode = c.mode;
    const XlsxWorkbook wb = round_trip(build_manual_workbook(in), dir, std::string(c.mode) + ".xlsx");
    const XlsxSheet& ws = *wb.sheet("手動計測");
    EXPECT_EQ(ws.number(5, 3), c.row);
    EXPECT_EQ(ws.number(6, 3), c.row);
    EXPECT_EQ(ws.text(8, 1), "合計");
    EXPECT_EQ(ws.number(8, 3), c.total);
  }
}

}  // namespace
}  // namespace korvane
