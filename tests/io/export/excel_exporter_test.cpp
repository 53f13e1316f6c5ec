/*
 * Checks exported area workbooks by writing real xlsx files and reading them back. A typical test
 * fills ExportArgs with figures, and with a CanvasModel where groups, zones or labels matter, gets
 * an XlsxWorkbook from export_and_read, then compares cells, styles and layout on the result
 * sheet. Lengths go in as millimetres and come out as metres and square metres. Positions are
 * either fixed rows counted from the top or offsets from a title found by its text, so adding a
 * row to the sheet moves many expectations at once. The last tests cover failed writes, cell
 * limits and the perimeter helper; the failure test sets a static hook on the exporter that has to
 * be cleared again.
 */
#include "core/format/number_format.h"
#include "core/tools/unfold.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace korvane {
namespace {

using namespace testing_workbook;

// The returned reference points into the workbook, so the workbook has to outlive it. Tests that
// pass a temporary, as in result_sheet(export_and_read(a)), therefore store a copy of the sheet by
// value; binding a reference there would leave it dangling after the statement.
const XlsxSheet& result_sheet(const XlsxWorkbook& wb) {
  const XlsxSheet* s = wb.sheet("面積計算結果");
  EXPECT_NE(s, nullptr);
  return *s;
}

// The number in column D of the row whose column C reads `label`.
std::optional<double> total_of(const XlsxSheet& s, const std::string& label, int label_col = 3) {
  // find_row gives 0 when nothing matches, which is no valid row because rows count from 1.
  // Passing that on as nullopt makes a missing label fail the comparison, even where the expected
  // total is 0.0.
  int row = s.find_row(label_col, label);
  if (row == 0) return std::nullopt;
  return s.number(row, label_col + 1);
}

// The sheet set depends on the calculation method. With gauss the coordinate table is a main sheet
// in third place; with the triangle methods it moves behind the comparison sheets and gets the
// （参考） prefix. The basis sheet carries the method in its name, and heron and kahan share one name.
// Comparing whole vectors checks order and number as well as spelling.
TEST(ExcelExporter, SheetSetsInOrderEachPrintedA4OnePageWide) {
  struct Case {
    std::string method;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"gauss", {"面積計算結果", "計算根拠", "座標求積表", "面積照合", "面積・辺長対応表", "（参考）計算根拠（詳細）"}},
      {"sansa",
       {"面積計算結果", "計算根拠 — 三斜求積法", "面積照合", "面積・辺長対応表", "（参考）座標求積表",
        "（参考）計算根拠（詳細）"}},
      {"heron",
       {"面積計算結果", "計算根拠 — ヘロンの公式", "面積照合", "面積・辺長対応表", "（参考）座標求積表",
        "（参考）計算根拠（詳細）"}},
      {"kahan",
       {"面積計算結果", "計算根拠 — ヘロンの公式", "面積照合", "面積・辺長対応表", "（参考）座標求積表",
        "（参考）計算根拠（詳細）"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ExportArgs a;
    a.entities = {rect(1, 0, 0, 4000, 3000)};
    a.method = c.method;
    const XlsxWorkbook wb = export_and_read(a);
    EXPECT_EQ(wb.sheet_names(), c.names);
    for (const XlsxSheet& s : wb.sheets) {
      SCOPED_TRACE(s.name);
      // 9 is the spreadsheet format's code for A4. Width 1 with height 0 means one page across and
      // as many pages down as the rows need, so a long figure list isn't shrunk to fit a single
      // page.
      EXPECT_EQ(s.page.paper_size, 9);
      EXPECT_EQ(s.page.orientation, s.name == "面積照合" ? "landscape" : "portrait");
      EXPECT_TRUE(s.page.fit_to_page);
      EXPECT_EQ(s.page.fit_to_width, 1);
      EXPECT_EQ(s.page.fit_to_height, 0);
      EXPECT_DOUBLE_EQ(s.page.margin_left, 0.6);
      EXPECT_DOUBLE_EQ(s.page.margin_right, 0.6);
      EXPECT_DOUBLE_EQ(s.page.margin_top, 0.7);
      EXPECT_DOUBLE_EQ(s.page.margin_bottom, 0.7);
      EXPECT_DOUBLE_EQ(s.page.margin_header, 0.3);
      EXPECT_DOUBLE_EQ(s.page.margin_footer, 0.3);
      EXPECT_TRUE(s.page.horizontal_centered);
      EXPECT_TRUE(s.page.header_text.empty());
      EXPECT_TRUE(s.page.footer_text.empty());
      EXPECT_FALSE(s.any_formula);
    }
  }
}

// An empty drawing still has to give a full workbook: the header stays on row 6, the row below it
// is blank, and the totals are written as 0.0 instead of being left out. The optional sections for
// distances and manual shapes must be absent, which shows as find_row returning 0.
TEST(ExcelExporter, NoFiguresGivesSixSheetsAndZeroTotals) {
  ExportArgs a;
  const XlsxWorkbook wb = export_and_read(a);
  ASSERT_EQ(wb.sheets.size(), 6u);
  const XlsxSheet& s = result_sheet(wb);
  EXPECT_EQ(s.text(6, 1), "No.");
  EXPECT_EQ(s.text(7, 1), "");
  EXPECT_EQ(total_of(s, "合計面積"), 0.0);
  EXPECT_EQ(total_of(s, "坪換算"), 0.0);
  EXPECT_EQ(s.text(s.find_row(3, "坪換算"), 5), "坪 (0.00 ÷ 3.305785)");
  EXPECT_EQ(s.find_row(1, "距離計測 集計"), 0);
  EXPECT_EQ(s.find_row(1, "手動計測 集計"), 0);
}

TEST(ExcelExporter, TitleInformationLinesAndHeaderRow) {
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 4000, 3000)};
  {
    // Without project information the title takes row 1, file, time and unit take rows 2 to 4, row
    // 5 is blank, and the header lands on row 6 with the first figure on row 7. Other tests here
    // rely on these row numbers.
    const XlsxSheet s = result_sheet(export_and_read(a));
    EXPECT_EQ(s.text(1, 1), "Korvane 面積計算結果");
    EXPECT_NE(std::find(s.merges.begin(), s.merges.end(), "A1:G1"), s.merges.end());
    EXPECT_EQ(s.text(2, 1), "元ファイル");
    EXPECT_EQ(s.text(2, 2), "plan.dxf");
    EXPECT_EQ(s.text(3, 1), "出力日時");
    // The time comes from the clock, so the test can check its pattern but not its value.
    EXPECT_TRUE(std::regex_match(s.text(3, 2), std::regex("20[0-9]{2}年[01][0-9]月[0-3][0-9]日 [0-2][0-9]:[0-5][0-9]")))
        << s.text(3, 2);
    EXPECT_EQ(s.text(4, 1), "面積単位");
    EXPECT_EQ(s.text(4, 2), "m²");
    EXPECT_EQ(s.text(6, 2), "図形No.");
    EXPECT_EQ(s.text(7, 2), "1-A");
  }
  // Three filled project fields push everything below them down by three: the source file moves
  // from row 2 to row 5 and the table header from row 6 to row 9. ExportArgs keeps a plain pointer
  // to info, so info has to live until the export is done.
  ProjectInfo info;
  info.project_name = "本町ビル";
  info.location = "大阪市";
  info.applicant = "=田中";  // a text that looks like a formula stays a text
  a.info = &info;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  EXPECT_EQ(s.text(2, 1), "物件名");
  EXPECT_EQ(s.text(2, 2), "本町ビル");
  EXPECT_TRUE(wb.style(*s.cell(2, 2)).bold);
  EXPECT_EQ(wb.style(*s.cell(2, 1)).font_color, "666666");
  EXPECT_EQ(s.text(3, 1), "所在地");
  EXPECT_EQ(s.text(4, 2), "=田中");
  EXPECT_FALSE(s.any_formula);
  EXPECT_EQ(s.text(5, 1), "元ファイル");
  EXPECT_EQ(s.text(9, 1), "No.");
  EXPECT_EQ(s.text(9, 4), "面積(m²)");
  EXPECT_EQ(s.text(9, 7), "形状");
}

// Runs each mode on two figures: one whose third decimal is 5, where the modes part, and one of
// exactly 100 m², where they must agree. The mode named other stands for an unknown setting and
// must act as truncate does, in the numbers and in the note.
TEST(ExcelExporter, ListAreasAndTotalsFollowTheRoundingMode) {
  struct Case {
    std::string mode;
    double list;    // 3 m × 4.115 m = 12.345 m²
    // The ceil row is the telling one: rounding 30.2500011 up at two decimals would give 30.26,
    // yet 30.25 is expected, so the tiny excess from the divisor must not count as a step.
    double tsubo;   // of a 100.00 m² total: 30.25 坪 exactly (100 × 121 ÷ 400);
                    // ÷ 3.305785 gives 30.2500011, on the step in every mode
  };
  const std::vector<Case> cases = {{"truncate", 12.34, 30.25}, {"ceil", 12.35, 30.25}, {"round", 12.35, 30.25},
                                   {"other", 12.34, 30.25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ExportArgs a;
    a.rounding = c.mode;
    a.entities = {rect(1, 0, 0, 3000, 4115)};
    const XlsxSheet s = result_sheet(export_and_read(a));
    EXPECT_EQ(s.number(7, 4), c.list);
    EXPECT_EQ(total_of(s, "合計面積"), c.list);

    a.entities = {rect(1, 0, 0, 10000, 10000)};
    const XlsxSheet t = result_sheet(export_and_read(a));
    EXPECT_EQ(total_of(t, "合計面積"), 100.0);
    EXPECT_EQ(total_of(t, "坪換算"), c.tsubo);
    EXPECT_EQ(t.text(t.find_row(3, "坪換算"), 5), "坪 (100.00 ÷ 3.305785)");
    // The rounding note has no label of its own to search for, so it is located as the row
    // straight after the one naming the calculation method.
    const int note = t.find_row(3, "計算根拠の方式") + 1;
    const std::string label = c.mode == "ceil" ? "切上げ" : c.mode == "round" ? "四捨五入" : "切捨て（建築基準法準拠）";
    EXPECT_EQ(t.text(note, 1), "※ 端数処理: 小数点以下第2位まで有効・第3位以下" + label);
  }
}

// Covers the look of the list and where a group name comes from. The name given for group 0 is
// trimmed of its blanks, and a figure whose group is unknown falls back to its layer name.
TEST(ExcelExporter, FigureListColumnsFormatsAndStyles) {
  CanvasModel canvas;
  auto a1 = rect(1, 0, 0, 4000, 3000);
  auto a2 = rect(2, 10000, 0, 2000, 2000);
  a2->layer = "部屋";
  a2->measure_group = 5;  // no such group: the layer names it
  canvas.entities = {a1, a2};
  ExportArgs a;
  a.entities = canvas.entities;
  a.names = {{0, " 1階 "}};
  a.canvas = &canvas;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  const std::vector<std::string> headers = {"No.", "図形No.", "グループ", "面積(m²)", "±", "周長(m)", "形状"};
  for (int c = 1; c <= 7; ++c) {
    EXPECT_EQ(s.text(6, c), headers[c - 1]);
    const XlsxStyle& h = wb.style(*s.cell(6, c));
    EXPECT_EQ(h.fill_color, "1F4E79");
    EXPECT_EQ(h.font_color, "FFFFFF");
    EXPECT_TRUE(h.bold);
    EXPECT_EQ(h.size, 11);
    EXPECT_EQ(h.h_align, "center");
    EXPECT_TRUE(h.all_borders());
  }
  // The first rectangle is 4 m by 3 m, so the area is 12 and the perimeter 2 × (4 + 3) = 14; the
  // second, 2 m square, has a perimeter of 8.
  EXPECT_EQ(s.number(7, 1), 1.0);
  EXPECT_EQ(s.text(7, 2), "1-A");
  EXPECT_EQ(s.text(7, 3), "1階");
  EXPECT_EQ(s.number(7, 4), 12.0);
  EXPECT_EQ(s.text(7, 5), "+");
  EXPECT_EQ(s.number(7, 6), 14.0);
  EXPECT_EQ(s.text(7, 7), "長方形  4.000m × 3.000m");
  EXPECT_EQ(s.text(8, 2), "1-B");
  EXPECT_EQ(s.text(8, 3), "部屋");
  EXPECT_EQ(s.number(8, 6), 8.0);
  EXPECT_EQ(wb.style(*s.cell(7, 4)).num_format, "#,##0.00");
  EXPECT_EQ(wb.style(*s.cell(7, 4)).h_align, "right");
  EXPECT_EQ(wb.style(*s.cell(7, 6)).num_format, "#,##0.000");
  EXPECT_EQ(wb.style(*s.cell(7, 5)).font_color, "008000");
  // Alternate fill on the first, third, … data row; borders on every cell.
  for (int c = 1; c <= 7; ++c) {
    EXPECT_EQ(wb.style(*s.cell(7, c)).fill_color, "EBF5FB");
    EXPECT_EQ(wb.style(*s.cell(8, c)).fill_pattern, "none");
    EXPECT_TRUE(wb.style(*s.cell(8, c)).all_borders());
  }
  // Two figures fill rows 7 and 8 and row 9 stays blank, hence row 10 for the total. Its value is
  // 12 + 4 = 16.
  const int total = s.find_row(3, "合計面積");
  EXPECT_EQ(total, 10);  // one empty row after the list
  const XlsxStyle& t = wb.style(*s.cell(total, 4));
  EXPECT_EQ(t.fill_color, "D6E4F0");
  EXPECT_EQ(t.font_color, "1F4E79");
  EXPECT_EQ(t.size, 12);
  EXPECT_EQ(s.number(total, 4), 16.0);
  // Column widths A to G.
  const std::vector<double> widths = {6, 14, 16, 16, 5, 12, 30};
  // Widths are compared with a tolerance of 0.75 because the width stored in a file can differ by
  // a fraction of a character from the one asked for.
  for (int c = 1; c <= 7; ++c) EXPECT_NEAR(s.column_widths.at(c), widths[c - 1], 0.75) << c;
  // Verification line and disclaimer.
  const int verify = s.find_row(1, "面積照合: 全2図形照合済み — 詳細は [面積照合] シート参照");
  EXPECT_GT(verify, total);
  EXPECT_EQ(s.row_heights.at(verify + 2), 60.0);
}

// An excluded figure keeps the label it has on the drawing. The main list therefore shows 1-A and
// 1-C while its running number goes 1, 2 without a gap, and 1-B turns up in the separate list,
// marked with ✕.
TEST(ExcelExporter, ExcludedFiguresListedApartWithTheirOwnLabel) {
  CanvasModel canvas;
  auto f1 = rect(1, 0, 0, 1000, 1000);
  auto f2 = rect(2, 2000, 0, 1000, 1000);
  auto f3 = rect(3, 4000, 0, 1000, 2000);
  f2->subtract = true;
  f2->area = 2'345'678.9;  // 2.3456789 m², listed unrounded
  f2->layer = "除外層";
  canvas.entities = {f1, f2, f3};
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  EXPECT_EQ(s.number(7, 1), 1.0);
  EXPECT_EQ(s.text(7, 2), "1-A");
  EXPECT_EQ(s.number(8, 1), 2.0);
  EXPECT_EQ(s.text(8, 2), "1-C");
  EXPECT_EQ(s.text(9, 2), "");
  // 1 + 2 = 3 m²; the excluded 2.3456789 m² must not enter the sum.
  EXPECT_EQ(total_of(s, "合計面積"), 3.0);
  const int head = s.find_row(2, "■ 除外(−)一覧（合計に含まず）");
  ASSERT_GT(head, 0);
  // One blank row parts the totals from the excluded list, and another follows the single excluded
  // row, which puts the method line at head + 3.
  EXPECT_EQ(head, s.find_row(3, "坪換算") + 2);
  EXPECT_EQ(s.text(head + 1, 2), "✕1-B");
  EXPECT_EQ(s.text(head + 1, 3), "除外層");
  EXPECT_EQ(s.number(head + 1, 4), 2.3456789);
  EXPECT_EQ(s.text(head + 1, 5), "m²（除外・合計に含まず）");
  EXPECT_EQ(wb.style(*s.cell(head + 1, 2)).font_color, "E67E22");
  EXPECT_EQ(s.text(head + 3, 3), "計算根拠の方式");
  EXPECT_EQ(s.text(head + 3, 4), "座標求積法（高精度・Kahan補償加算）");
}

// A deducted figure stays in the main list with a positive area and a minus in the ± column, and
// the total subtracts it. This differs from an excluded figure, which is left out of the total
// altogether.
TEST(ExcelExporter, DeductGroupsAreSubtractedAndAllDeductRoundsTowardZero) {
  CanvasModel canvas;
  canvas._measure_groups.push_back(MeasureGroup{1, "吹抜", 1, true});
  auto room = rect(1, 0, 0, 4000, 5000, 0);         // 20 m²
  auto hole = rect(2, 0, 0, 1000, 5555, 1);         // 5.555 m² → 5.55
  canvas.entities = {room, hole};
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  {
    const XlsxWorkbook wb = export_and_read(a);
    const XlsxSheet& s = result_sheet(wb);
    EXPECT_EQ(s.text(7, 5), "+");
    EXPECT_EQ(s.text(8, 5), "−");
    EXPECT_EQ(s.number(8, 4), 5.55);
    EXPECT_EQ(s.number(8, 1), 2.0);
    // The total is built from the rounded rows: 20 − 5.55 = 14.45. Subtracting the raw 5.555 first
    // would give 14.445, which truncates to 14.44 and would not match what a reader adds up from
    // the list.
    EXPECT_EQ(total_of(s, "合計面積"), 14.45);
  }
  // Only deducted figures: 1.23 + 2.34 subtracted; truncate cuts toward zero.
  auto d1 = rect(3, 0, 0, 1000, 1234, 1);
  auto d2 = rect(4, 0, 0, 1000, 2345, 1);
  // The exporter gets the figures twice, through the canvas and through the arguments, so both
  // have to be replaced together.
  canvas.entities = {d1, d2};
  a.entities = canvas.entities;
  const XlsxSheet s = result_sheet(export_and_read(a));
  EXPECT_EQ(total_of(s, "合計面積"), -3.57);
  // A floor would turn −1.0799… into −1.08; cutting toward zero keeps −1.07.
  EXPECT_EQ(total_of(s, "坪換算"), -1.07);  // −1.0799… toward zero
  EXPECT_EQ(s.text(s.find_row(3, "坪換算"), 5), "坪 (-3.57 ÷ 3.305785)");
}

// A zone's factor is its scale over the base scale, 100 ÷ 50 = 2. Lengths grow by the factor and
// areas by its square, so the 1 m square becomes 2 m by 2 m with 4 m² and a perimeter of 8 m. The
// figure beyond the zone keeps factor 1, which its 1.0 m² in the excluded list shows.
TEST(ExcelExporter, ZoneFactorsScaleAreasAndPerimeters) {
  CanvasModel canvas;
  canvas._base_scale = 50.0;
  ScaleZone z;
  z.rect = {0, 0, 5000, 5000};
  z.scale = 100.0;  // factor 2
  canvas._scale_zones = {z};
  auto inside = rect(1, 1000, 1000, 1000, 1000);  // 1 m² on paper → 4 m²
  auto outside = rect(2, 10000, 0, 1000, 1000);
  outside->subtract = true;
  canvas.entities = {inside, outside};
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  const XlsxSheet s = result_sheet(export_and_read(a));
  EXPECT_EQ(s.number(7, 4), 4.0);
  EXPECT_EQ(s.number(7, 6), 8.0);
  EXPECT_EQ(s.text(7, 7), "正方形  2.000m × 2.000m");
  EXPECT_EQ(total_of(s, "合計面積"), 4.0);
  const int head = s.find_row(2, "■ 除外(−)一覧（合計に含まず）");
  EXPECT_EQ(s.number(head + 1, 4), 1.0);
}

// Holds the sheet and the on-screen labels to the same result when figures lie in different zones.
// If one side changed how it picks or averages factors, the drawing and the export would show
// different areas for one figure.
TEST(ExcelExporter, SheetAgreesWithTheCanvasLabels) {
  CanvasModel canvas;
  canvas._base_scale = 50.0;
  // Left zone 1/100 (factor 2), right zone 1/150 (factor 3).
  canvas._scale_zones = {testing_addon::zone(0, 0, 1000, 2000, 100.0), testing_addon::zone(1000, 0, 1000, 2000, 150.0)};
  // Two corners lie at x = 500 in the left zone and two at x = 1500 in the right one, so the
  // factor is (2 + 2 + 3 + 3) ÷ 4 = 2.5 and the area 1 × 2.5² = 6.25.
  auto across = rect(1, 500, 500, 1000, 1000);   // 2 + 2 vertices: factor 2.5, 1 m² → 6.25 m²
  auto right = rect(2, 1200, 100, 500, 400);     // factor 3: 0.2 m² → 1.8 m²
  auto outside = rect(3, 5000, 0, 1000, 1000);   // factor 1
  canvas.entities = {across, right, outside};
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  const XlsxSheet s = result_sheet(export_and_read(a));
  const FigureLabelMap labels = canvas.figure_labels();
  const std::vector<double> expected = {6.25, 1.8, 1.0};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const DrawingEntity& e = *canvas.entities[static_cast<std::size_t>(i)];
    // Labels are looked up by the address of the entity, which works because the canvas and the
    // arguments share the same entity objects.
    EXPECT_EQ(s.text(7 + i, 2), labels.at(&e));
    EXPECT_EQ(s.number(7 + i, 4), expected[static_cast<std::size_t>(i)]);
    // The canvas shows four decimals where the sheet has two, so the expected areas are chosen to
    // be exact at two. Comparing just the start leaves room for more text after the unit.
    EXPECT_TRUE(canvas._area_label_text(e).starts_with(format_fixed(expected[static_cast<std::size_t>(i)], 4) + "m²"))
        << canvas._area_label_text(e);
  }
  EXPECT_EQ(s.number(7, 6), 10.0);  // 4 m of outline × 2.5
  EXPECT_EQ(s.text(7, 7), "正方形  2.500m × 2.500m");
  EXPECT_EQ(total_of(s, "合計面積"), 9.05);
}

// Sets four manual shapes side by side: a counted one, an excluded one, one in a deduct group and
// an open one. The first three get rows, but the excluded one changes no total, and the open one
// gets no row.
TEST(ExcelExporter, ManualShapesWithExcludedAndDeductedShapes) {
  CanvasModel canvas;
  canvas._manual_groups.push_back(ManualGroup{1, "控除", true});
  auto kept = rect_shape(0, 0, 0, 2000, 3000, 0);     // 6 m²
  auto off = rect_shape(1, 0, 0, 1000, 1000, 0);      // excluded
  off->subtract = true;
  // This shape belongs to the deduct group, and clearing its label makes the exporter supply a
  // substitute, expected below as M3.
  auto minus = rect_shape(2, 0, 0, 1000, 2000, 1);    // deducted 2 m²
  minus->label.clear();
  auto open = rect_shape(3, 0, 0, 5000, 5000, 0);
  open->closed = false;
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 10000, 1000)};  // 10 m²
  a.manual_shapes = {kept, off, minus, open};
  a.manual_groups = canvas._manual_groups;
  a.canvas = &canvas;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  const int title = s.find_row(1, "手動計測 集計");
  ASSERT_GT(title, 0);
  EXPECT_EQ(wb.style(*s.cell(title, 1)).fill_color, "E8D5B7");
  EXPECT_EQ(s.text(title + 1, 7), "頂点数");
  EXPECT_EQ(wb.style(*s.cell(title + 1, 1)).fill_color, "7B3F00");
  const int first = title + 2;
  EXPECT_EQ(s.text(first, 2), "A");
  EXPECT_EQ(s.text(first, 3), "グループ1");
  EXPECT_EQ(s.number(first, 4), 6.0);
  EXPECT_EQ(s.text(first, 5), "+");
  EXPECT_EQ(s.number(first, 6), 10.0);
  EXPECT_EQ(s.number(first, 7), 4.0);
  // Excluded and deducted shapes both show a minus, so the colour is what tells them apart: red
  // for excluded, green for deducted.
  EXPECT_EQ(s.text(first + 1, 5), "−");
  EXPECT_EQ(wb.style(*s.cell(first + 1, 5)).font_color, "FF0000");
  EXPECT_EQ(s.text(first + 2, 2), "M3");
  EXPECT_EQ(s.text(first + 2, 3), "控除");
  EXPECT_EQ(s.text(first + 2, 5), "−");
  EXPECT_EQ(wb.style(*s.cell(first + 2, 5)).font_color, "008000");
  EXPECT_EQ(s.text(first + 3, 2), "");  // the open shape is left out
  // 6 − 2 = 4 m² for the manual shapes, and with the 10 m² figure 14 m² overall. 14 ÷ 3.305785 is
  // just above 4.235, which truncates to 4.23.
  EXPECT_EQ(total_of(s, "手動計測 合計"), 4.0);
  EXPECT_EQ(total_of(s, "■ 総合計（計測＋手動）"), 14.0);
  EXPECT_EQ(total_of(s, "坪換算（総合計）"), _truncate_area(14.0 / 3.305785, 2));
}

// Thickness, slope and repeat count are settings of a measure group, and each adds its own section
// when set. The first export leaves them alone and expects no section, the second sets all three
// on the default group.
TEST(ExcelExporter, AddOnSectionsOnlyWithRows) {
  CanvasModel canvas;
  auto f = rect(1, 0, 0, 4000, 3000);
  canvas.entities = {f};
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  {
    const XlsxSheet s = result_sheet(export_and_read(a));
    // A misspelt title would also give 0 and pass, so these titles have to stay identical to the
    // ones searched for further down, including the full-width space.
    EXPECT_EQ(s.find_row(1, "体積（立米）集計"), 0);
    EXPECT_EQ(s.find_row(1, "勾配補正（実面積）集計\u3000実面積 = 水平面積 × √(1 + 勾配²)"), 0);
    EXPECT_EQ(s.find_row(1, "繰り返し（×N）集計\u3000繰り返し込み = グループ小計 × 回数"), 0);
  }
  canvas._measure_groups[0].thickness_mm = 150.0;
  canvas._measure_groups[0].slope_ratio = 0.4;
  canvas._measure_groups[0].repeat = 3;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  const int vol = s.find_row(1, "体積（立米）集計");
  ASSERT_GT(vol, 0);
  EXPECT_EQ(s.text(vol + 1, 5), "体積(m³)");
  EXPECT_EQ(s.number(vol + 2, 3), 12.0);
  EXPECT_EQ(s.number(vol + 2, 4), 150.0);
  EXPECT_EQ(wb.style(*s.cell(vol + 2, 4)).num_format, "#,##0.0");
  // 12 m² × 0.150 m = 1.8 m³.
  EXPECT_EQ(s.number(vol + 2, 5), 1.8);
  EXPECT_EQ(s.text(vol + 3, 4), "総体積(m³)");
  EXPECT_EQ(s.number(vol + 3, 5), 1.8);
  const int slope = s.find_row(1, "勾配補正（実面積）集計\u3000実面積 = 水平面積 × √(1 + 勾配²)");
  // A section with one group spans title, header, row, total and a blank row, so the next title
  // comes five rows later. The same count places the repeat section.
  ASSERT_EQ(slope, vol + 5);
  EXPECT_EQ(s.text(slope + 2, 4), "4寸勾配（21.8°）");
  EXPECT_EQ(s.number(slope + 2, 5), round_to_decimals(std::sqrt(1.16), 4));
  EXPECT_EQ(wb.style(*s.cell(slope + 2, 5)).num_format, "0.0000");
  // √(1 + 0.4²) = √1.16 ≈ 1.0770, so 12 m² of plan area becomes about 12.92 m² on the slope.
  EXPECT_EQ(s.number(slope + 2, 6), round_to_decimals(12.0 * std::sqrt(1.16), 2));
  const int rep = s.find_row(1, "繰り返し（×N）集計\u3000繰り返し込み = グループ小計 × 回数");
  ASSERT_EQ(rep, slope + 5);
  EXPECT_EQ(s.text(rep + 2, 1), "計測");
  EXPECT_EQ(s.number(rep + 2, 4), 12.0);
  EXPECT_EQ(s.number(rep + 2, 5), 3.0);
  EXPECT_EQ(s.number(rep + 2, 6), 36.0);
  EXPECT_EQ(s.number(rep + 3, 6), 36.0);
  EXPECT_EQ(wb.style(*s.cell(rep + 3, 6)).fill_color, "E3D9F2");
}

// Mixes a counted group with one excluded segment, a deduct group, an excluded group and an empty
// one. Rows follow in the order given, a group row first and then its segments, which is what the
// offsets from the title count on.
TEST(ExcelExporter, DistanceBlock) {
  ExportArgs a;
  {
    const XlsxSheet s = result_sheet(export_and_read(a));
    EXPECT_EQ(s.find_row(1, "距離計測 集計"), 0);
  }
  auto walls = dist_group("", {12349.0, 1000.0});
  walls->segments[1].subtract = true;
  walls->segments[1].label = "開口";
  // The group total is set by hand to leave out the excluded 1000 mm segment. The row still
  // reports two segments, since the count includes the excluded one.
  walls->total_mm = 12349.0;
  auto minus = dist_group("建具", {2000.0});
  minus->deduct = true;
  auto off = dist_group("参考", {500.0});
  off->subtract = true;
  auto empty = dist_group("空", {});
  a.dist_groups = {walls, empty, minus, off};
  a.perim_mm = 14000.0;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = result_sheet(wb);
  const int title = s.find_row(1, "距離計測 集計");
  ASSERT_GT(title, 0);
  EXPECT_EQ(s.text(title + 1, 2), "選択図形 辺合計");
  EXPECT_EQ(s.number(title + 1, 4), 14.0);
  // Lengths keep the three decimals their format shows (never 12.35 shown
  // as "12.350"), and the total is the sum of the rows above it.
  EXPECT_EQ(s.text(title + 2, 2), "計測1");
  EXPECT_EQ(s.number(title + 2, 4), 12.349);
  EXPECT_EQ(wb.style(*s.cell(title + 2, 4)).num_format, "#,##0.000");
  EXPECT_EQ(s.text(title + 2, 5), "m (2区間)");
  EXPECT_EQ(s.text(title + 3, 3), "1");
  EXPECT_EQ(s.number(title + 3, 4), 12.349);
  EXPECT_EQ(wb.style(*s.cell(title + 3, 4)).fill_color, "EBF5FB");
  EXPECT_EQ(s.text(title + 4, 3), "【除外】開口");
  EXPECT_EQ(wb.style(*s.cell(title + 4, 4)).font_color, "FF0000");
  EXPECT_EQ(s.text(title + 5, 2), "【差引−】建具");
  EXPECT_EQ(s.number(title + 5, 4), -2.0);
  // Offset 6 is taken by the segment of the deducted group and offset 8 by the segment of the
  // excluded one. The excluded group shows its 0.5 m, but the total passes over it.
  EXPECT_EQ(s.text(title + 7, 2), "【除外】参考");
  EXPECT_EQ(s.number(title + 7, 4), 0.5);
  EXPECT_EQ(s.text(title + 9, 2), "m 合計");
  EXPECT_EQ(s.number(title + 9, 4), 24.349);  // 14 + 12.349 − 2
  EXPECT_EQ(s.find_row(2, "空"), 0);
}

// An open profile yields an area and a closed one a volume. The open width of 0.25 + 0.25 = 0.5 m
// over 10 m gives 5 ㎡, and the closed section of 0.5 m² over 10 m gives 5 ㎥; the two are totalled
// apart.
TEST(ExcelExporter, SectionUnfoldingTotalsAreaAndVolume) {
  CanvasModel canvas;
  ProfileOptions open;
  open.width_source = "manual";
  ProfileOptions closed = open;
  closed.closed = true;
  closed.section_area_m2 = 0.5;
  auto p1 = std::make_shared<UnfoldRecord>(make_profile("PROF-001", "笠木", {{0.25}, {0.25}}, open));
  auto p2 = std::make_shared<UnfoldRecord>(make_profile("PROF-002", "梁", {{1.0}, {1.0}}, closed));
  CalcOptions run;
  run.run_length_m = 10.0;
  run.run_source = "manual";
  run.run_basis = "center";
  auto c1 = std::make_shared<UnfoldRecord>(make_unfold_calc("UC-001", *p1, run));
  auto c2 = std::make_shared<UnfoldRecord>(make_unfold_calc("UC-002", *p2, run));
  // A copy of the first calculation that points to a profile the canvas doesn't have. It must be
  // skipped without a trace; were it counted, the area would read 10.00 ㎡.
  auto lost = std::make_shared<UnfoldRecord>(*c1);
  lost->fields["profile_id"] = "PROF-404";
  canvas._unfold_profiles = {p1, p2};
  canvas._unfold_calcs = {c1, lost, c2};
  ExportArgs a;
  a.canvas = &canvas;
  const XlsxSheet s = result_sheet(export_and_read(a));
  const int title = s.find_row(1, "断面展開 求積（展開幅/断面積 × 延長）");
  ASSERT_GT(title, 0);
  const auto lines1 = calc_summary_lines(*c1, *p1);
  const auto lines2 = calc_summary_lines(*c2, *p2);
  EXPECT_EQ(s.text(title + 1, 1), lines1[0]);
  // The second calculation starts one blank row after the first, which also proves that the
  // skipped one between them leaves no gap.
  EXPECT_EQ(s.text(title + 1 + static_cast<int>(lines1.size()) + 1, 1), lines2[0]);
  const int total = s.find_row(2, "断面展開 合計");
  EXPECT_EQ(s.text(total, 4), "5.00 ㎡ / 5.00 ㎥");
}

// Group names can be given as a map from id to name or as the vector of groups itself. Both ways
// are exported and compared cell by cell.
TEST(ExcelExporter, GroupNamesAsListOrMapGiveTheSameWorkbook) {
  CanvasModel canvas;
  canvas._measure_groups.push_back(MeasureGroup{1, "2階"});
  auto f1 = rect(1, 0, 0, 1000, 1000, 0);
  auto f2 = rect(2, 0, 0, 2000, 1000, 1);
  canvas.entities = {f1, f2};
  TempDir dir;
  ExportArgs a;
  a.entities = canvas.entities;
  a.canvas = &canvas;
  a.names = {{0, "グループ1"}, {1, "2階"}};
  run_export(a, dir.file("map.xlsx"));
  // Calls the exporter directly to hand over the vector of groups. The remaining arguments have to
  // match what run_export passes, or the files would differ for a reason unrelated to names.
  ExcelExporter::export_(a.entities, dir.file("list.xlsx"), a.dxf_path, "mm2", a.dp, std::nullopt, nullptr,
                         std::nullopt, &a.dist_groups, 0.0, canvas._measure_groups, &a.manual_shapes,
                         &a.manual_groups, "gauss", "truncate", &canvas);
  const XlsxWorkbook m = read_xlsx(dir.file("map.xlsx"));
  const XlsxWorkbook l = read_xlsx(dir.file("list.xlsx"));
  ASSERT_EQ(m.sheet_names(), l.sheet_names());
  const XlsxSheet& ms = result_sheet(m);
  const XlsxSheet& ls = result_sheet(l);
  EXPECT_EQ(ms.text(8, 3), "2階");
  // With equal cell counts, finding every cell of one sheet in the other also proves that the
  // other has no extra cells.
  ASSERT_EQ(ms.cells.size(), ls.cells.size());
  const int time_row = ms.find_row(1, "出力日時");
  for (const auto& [pos, c] : ms.cells) {
    // The two exports can fall on either side of a minute, so the time cell is left out of the
    // comparison.
    if (pos == std::pair{time_row, 2}) continue;
    const XlsxCell* o = ls.cell(pos.first, pos.second);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(c.text, o->text);
    EXPECT_EQ(c.number, o->number);
    EXPECT_EQ(m.style(c).num_format, l.style(*o).num_format);
  }
}

// The second export has fewer figures than the first, so a row left over from the old file would
// show up in row 8.
TEST(ExcelExporter, SecondExportReplacesTheFirst) {
  TempDir dir;
  const auto path = dir.file("area_result.xlsx");
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 1000, 1000), rect(2, 0, 0, 2000, 1000)};
  run_export(a, path);
  a.entities = {rect(3, 0, 0, 5000, 1000)};
  run_export(a, path);
  const XlsxSheet s = result_sheet(read_xlsx(path));
  EXPECT_EQ(s.number(7, 4), 5.0);
  EXPECT_EQ(s.text(8, 2), "");
  EXPECT_EQ(total_of(s, "合計面積"), 5.0);
}

TEST(ExcelExporter, FailuresLeaveTheTargetAndSayWhy) {
  TempDir dir;
  const auto path = dir.file("area_result.xlsx");
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 1000, 1000)};
  run_export(a, path);
  const std::string before = file_bytes(path);
  // Guards the later comparison: two empty strings would be equal and prove nothing.
  ASSERT_FALSE(before.empty());

  // A sheet writer failing half-way: nothing reaches the target.
  ExcelExporter::_sheet_done_hook = [](const SheetModel& ws) {
    if (ws.name() == "面積照合") throw std::runtime_error("照合シートの作成に失敗");
  };
  a.entities = {rect(1, 0, 0, 9000, 9000)};
  EXPECT_THROW(run_export(a, path), std::runtime_error);
  // The hook is static and would make later exports in the same process throw. EXPECT_THROW
  // doesn't leave the test when it fails, so this reset is still reached.
  ExcelExporter::_sheet_done_hook = nullptr;
  EXPECT_EQ(file_bytes(path), before);

  // A missing folder fails with its own text, not the in-use message.
  try {
    run_export(a, dir.file("no_such_folder") / "x.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const WorkbookInUseError&) {
    ADD_FAILURE() << "reported as in use";
  } catch (const WorkbookWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("保存先のフォルダが見つかりません"), std::string::npos) << e.what();
  }

  // Access denied (even root may not create files in /sys).
  try {
    run_export(a, "/sys/korvane_area_result.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const WorkbookInUseError& e) {
    EXPECT_STREQ(e.what(), "ファイルが使用中です。\nExcelで開いている場合は閉じてから再度お試しください。");
  }
}

// An overlong text must fail the whole write, name the cell at fault and leave no file behind,
// rather than produce a workbook with the text missing.
TEST(WorkbookWriter, EveryFailedWriteFailsTheWorkbook) {
  TempDir dir;
  const auto path = dir.file("long.xlsx");
  WorkbookModel book;
  SheetModel& s = book.add_sheet("面積計算結果");
  s.text(1, 1, std::string(40'000, 'x'));  // beyond the format's 32,767 characters of a cell
  try {
    write_workbook(book, path);
    ADD_FAILURE() << "no error";
  } catch (const WorkbookWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("A1"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));

  // Rows and columns count from 1, so the maximum itself is still valid and one more is refused.
  // The range is checked as the cell is set, before any file is involved.
  SheetModel big("x");
  EXPECT_NO_THROW(big.text(XLSX_MAX_ROWS, 1, "last"));
  EXPECT_THROW(big.text(XLSX_MAX_ROWS + 1, 1, "beyond"), SheetRangeError);
  EXPECT_THROW(big.number(1, XLSX_MAX_COLS + 1, 1.0), SheetRangeError);
}

// The result is in metres and multiplied by the optional scale factor: 4 × 1 m = 4, and 8 with
// factor 2. A figure with a single point has no outline and gives nullopt, not zero.
TEST(ExcelExporter, ShapePerimeter) {
  auto sq = rect(1, 0, 0, 1000, 1000);
  EXPECT_EQ(ExcelExporter::_shape_perim(*sq), 4.0);
  EXPECT_EQ(ExcelExporter::_shape_perim(*sq, 2.0), 8.0);
  // A closing point closer than 0.1 is dropped; a farther one is an edge.
  auto closed = rect(2, 0, 0, 1000, 1000);
  closed->points.push_back({0.05, 0});
  EXPECT_NEAR(*ExcelExporter::_shape_perim(*closed), 4.0, 1e-4);
  DrawingEntity one("POINT", 3);
  one.points = {{0, 0}};
  EXPECT_EQ(ExcelExporter::_shape_perim(one), std::nullopt);
  // A hatch with a hole: both rings, no joining edge.
  DrawingEntity hatch("HATCH", 4);
  hatch.points = {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  // The ring ends are indices one past the last point of each ring, so points 0 to 3 form the
  // outer ring and 4 to 7 the hole. The two lists run in parallel, one entry per ring.
  hatch.extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  hatch.extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  hatch.area = 8'000'000;
  // 4 × 3 m outside plus 4 × 1 m around the hole make 16 m. Treating the points as one chain would
  // add the edges between the rings, such as the one from (0, 3000) to (1000, 1000).
  EXPECT_EQ(ExcelExporter::_shape_perim(hatch), 16.0);
}

}  // namespace
}  // namespace korvane
