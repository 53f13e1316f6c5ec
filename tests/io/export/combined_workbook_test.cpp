// The combined-total workbook written and read back: sections, subtotals
// and totals equal the combined panel's sums and the tables' rows.
#include "io/export/combined_workbook.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"
#include "support/area_agreement_fixture.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

using testing_workbook::rect;
using testing_workbook::rect_shape;
using testing_workbook::TempDir;

// ws() dereferences the sheet lookup directly, so it may be used only once `book` holds a sheet
// named 統合集計. write() fills path and book; the directory lives in the same object as the path that
// points into it.
struct Written {
  TempDir dir;
  std::filesystem::path path;
  XlsxWorkbook book;
  const XlsxSheet& ws() const { return *book.sheet("統合集計"); }
  // Row of the first cell in column `col` that holds exactly `text`.
  int row_of(int col, const std::string& text) const { return ws().find_row(col, text); }
};

// The steps run in a fixed order: totals first, then row order and labels, both derived from the
// totals' measured rows rather than from `selected`, then build, save and read back. The one
// `mode` feeds the totals and the workbook, so rows and sums are rounded alike.
std::unique_ptr<Written> write(CanvasModel& canvas, const EntityList& selected, const std::string& mode = "truncate") {
  auto w = std::make_unique<Written>();
  CombinedWorkbookInput in;
  in.totals = compute_combined_totals(selected, canvas, ProjectInfo{}, mode);
  in.measured_rows = order_combined_rows(in.totals.measured_rows, selected);
  EntityList m;
  for (const auto& r : in.totals.measured_rows) m.push_back(r.figure);
  in.labels = build_figure_labels(m, [&canvas] { return canvas.figure_labels(); });
  in.measure_groups = canvas._measure_groups;
  in.rounding_mode = mode;
  w->path = w->dir.file("combined_result.xlsx");
  write_workbook(build_combined_workbook(in), w->path);
  w->book = read_xlsx(w->path);
  return w;
}

// Gives the figures measuring numbers in list order and leaves the counter at the next free one:
// three figures get 0, 1 and 2 and the counter becomes 3.
void install(CanvasModel& canvas, const EntityList& figures) {
  canvas.set_entities(figures);
  long long seq = 0;
  for (const EntityPtr& e : figures) e->extra_mut()._measure_seq = seq++;
  canvas._measure_seq_counter = seq;
}

TEST(CombinedWorkbook, AgreementDrawingEqualsThePanelAndTheTables) {
  CanvasModel canvas;
  const testing::AreaAgreement a = testing::install_area_agreement(canvas);
  const auto w = write(canvas, a.figures());
  const XlsxSheet& ws = w->ws();
  EXPECT_EQ(w->book.sheet_names(), std::vector<std::string>{"統合集計"});
  EXPECT_EQ(ws.text(1, 1), "統合面積集計");
  EXPECT_NE(std::find(ws.merges.begin(), ws.merges.end(), "A1:G1"), ws.merges.end());
  EXPECT_EQ(ws.text(3, 1), "【計測モード】");
  EXPECT_EQ(ws.text(4, 6), "面積(m²)");
  const XlsxStyle& h = w->book.style(*ws.cell(4, 1));
  EXPECT_EQ(h.fill_color, "2F5496");
  EXPECT_TRUE(h.bold);
  EXPECT_TRUE(h.all_borders());
  // Rows by group: 1階 (12.34, 1.23, 8.00, excluded 2.00), 吹抜 (2.34), 基準階 (9.00, 4.00).
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"1-A", "12.34"}, {"1-B", "1.23"}, {"1-C", "8.00"}, {"✕1-D", "2.00（除外・合計に含まず）"}};
  // Row 3 is the section title and row 4 the column heads, so data begins at row 5. The areas are
  // text cells, which lets 8.00 keep its two decimals and the excluded row carry its remark in the
  // same column.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(ws.text(5 + static_cast<int>(i), 3), rows[i].first);
    EXPECT_EQ(ws.text(5 + static_cast<int>(i), 6), rows[i].second);
    EXPECT_EQ(ws.cell(5 + static_cast<int>(i), 6)->kind, XlsxCell::Kind::Text);
  }
  EXPECT_EQ(w->book.style(*ws.cell(8, 6)).font_color, "808080");
  EXPECT_EQ(ws.text(9, 2), "1階 小計");
  EXPECT_EQ(ws.text(9, 6), "21.57");
  EXPECT_EQ(w->book.style(*ws.cell(9, 1)).fill_color, "DDDDDD");
  EXPECT_EQ(ws.text(10, 3), "1-E");
  EXPECT_EQ(ws.text(11, 2), "吹抜 小計");
  EXPECT_EQ(ws.text(11, 6), "-2.34");  // a deduct group lowers the totals
  EXPECT_EQ(ws.text(14, 2), "基準階 小計");
  EXPECT_EQ(ws.text(14, 6), "13.00");
  EXPECT_EQ(ws.text(15, 5), "合計");
  // The signed subtotals add up: 21.57 − 2.34 + 13.00.
  EXPECT_EQ(ws.text(15, 6), "32.23");  // the measure table's total
  const int manual = w->row_of(1, "【手動計測モード】");
  ASSERT_GT(manual, 0);
  EXPECT_EQ(ws.text(manual + 2, 4), "+6.00");
  // The row prints a plus sign although the subtotal takes 5.57 off, so the sign in a row does not
  // tell how the subtotal counts it.
  EXPECT_EQ(ws.text(manual + 3, 4), "+5.57");
  EXPECT_EQ(ws.text(manual + 4, 4), "✕1.00");
  EXPECT_EQ(ws.text(manual + 4, 5), "除外");
  EXPECT_EQ(ws.text(manual + 5, 3), "小計");
  EXPECT_EQ(ws.text(manual + 5, 4), "0.43");  // 6.00 − 5.57
  // Distances: 壁A with its excluded segment grey and out of the subtotal.
  const int sub = w->row_of(2, "壁A 小計");
  // find_row gives 0 when nothing matches; stopping here keeps the offsets below from reading
  // unrelated rows.
  ASSERT_GT(sub, 0);
  EXPECT_EQ(ws.text(sub, 4), "3.0000");
  EXPECT_EQ(ws.text(sub, 3), "2区間");
  EXPECT_EQ(ws.text(sub - 1, 4), "0.5000");
  EXPECT_EQ(w->book.style(*ws.cell(sub - 1, 4)).font_color, "808080");
  EXPECT_EQ(ws.text(w->row_of(2, "開口 小計"), 4), "-0.8000");
  const CombinedTotals t = compute_combined_totals(a.figures(), canvas, ProjectInfo{}, "truncate");
  const int msum = w->row_of(3, "m合計");
  ASSERT_GT(msum, 0);
  EXPECT_EQ(ws.text(msum, 4), _fmt_round(t.total_length_m, 4, true));
  // 32.23 + 0.43 = 32.66 m², the combined panel's 面積; 9.87 坪 (truncated).
  EXPECT_EQ(ws.text(msum + 2, 1), "統合合計: 32.66 m²\u3000(9.87 坪)");
  EXPECT_EQ(ws.text(msum + 3, 1), "m合計: " + _fmt_round(t.total_length_m, 4, true) + " m");

  // A second, independent reader checks the file when this Python has openpyxl; elsewhere the
  // block is skipped and the test rests on read_xlsx alone.
  if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0) {
    const auto script = w->dir.file("check.py");
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before Python opens it. A failed assert ends Python with a non-zero status, which
    // the check on system() reports.
    std::ofstream(script) << "import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1])['統合集計']\n"
                             "assert ws['F15'].value == '32.23', ws['F15'].value\n"
                             "assert ws['F11'].value == '-2.34'\n"
                             "assert 'A1:G1' in [str(m) for m in ws.merged_cells.ranges]\n"
                             "assert ws['A4'].fill.fgColor.rgb.endswith('2F5496')\n";
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script.string() + " " + w->path.string()).c_str()), 0);
  }
}

TEST(CombinedWorkbook, SubtotalsOnlyWithSeveralGroupsAndOnlyForCountedOnes) {
  {
    CanvasModel canvas;
    EntityList f = {rect(1, 0, 0, 1000, 1000, 0), rect(2, 2000, 0, 1000, 2000, 0)};
    install(canvas, f);
    const auto w = write(canvas, f);
    // Both figures are in group 0, so no row at all may carry a subtotal, and the total follows
    // directly in row 7: 1.00 + 2.00.
    for (int r = 1; r <= w->ws().max_row; ++r) EXPECT_EQ(w->ws().text(r, 2).find("小計"), std::string::npos) << r;
    EXPECT_EQ(w->ws().text(7, 6), "3.00");
  }
  CanvasModel canvas;
  canvas._measure_groups = {MeasureGroup{0, "グループ1", 1}, MeasureGroup{1, "グループ2", 1},
                            MeasureGroup{2, "グループ3", 1}};
  auto out = rect(3, 4000, 0, 1000, 1000, 1);
  out->subtract = true;
  EntityList f = {rect(1, 0, 0, 1000, 1000, 0), out, rect(2, 2000, 0, 1000, 2000, 2)};
  install(canvas, f);
  const auto w = write(canvas, f);
  const XlsxSheet& ws = w->ws();
  EXPECT_EQ(ws.text(5, 2), "グループ1");
  EXPECT_EQ(ws.text(6, 2), "グループ1 小計");
  EXPECT_EQ(ws.text(7, 2), "グループ2");  // only excluded: no subtotal follows
  EXPECT_EQ(ws.text(8, 2), "グループ3");
  EXPECT_EQ(ws.text(9, 2), "グループ3 小計");
  EXPECT_EQ(ws.text(9, 6), "2.00");
  EXPECT_EQ(ws.text(10, 6), "3.00");
}

TEST(CombinedWorkbook, TotalsAreSumsOfTheRowsShown) {
  CanvasModel canvas;
  canvas._measure_groups = {MeasureGroup{0, "A", 1}, MeasureGroup{1, "B", 1}};
  EntityList f = {rect(1, 0, 0, 1000, 12340.1, 0), rect(2, 2000, 0, 1000, 12340.1, 1)};  // 12.3401 m² each
  install(canvas, f);
  const auto w = write(canvas, f, "ceil");
  const XlsxSheet& ws = w->ws();
  // Each area is rounded up to 12.35 before adding, which gives 24.70. Rounding the raw sum
  // 24.6802 up once would give 24.69, which no longer matches the rows shown.
  EXPECT_EQ(ws.text(5, 6), "12.35");
  EXPECT_EQ(ws.text(7, 6), "12.35");
  EXPECT_EQ(ws.text(9, 5), "合計");
  EXPECT_EQ(ws.text(9, 6), "24.70");
  EXPECT_EQ(ws.text(w->row_of(3, "m合計") + 2, 1), "統合合計: 24.70 m²\u3000(7.48 坪)");  // 24.70 ÷ 3.305785, ceil
}

TEST(CombinedWorkbook, ManualShapesAloneGiveTheirSectionAndTheShapeLengths) {
  CanvasModel canvas;
  install(canvas, {});
  canvas._manual_shapes = {rect_shape(0, 0, 0, 2000, 3000)};  // 6 m², outline 10 m
  const auto w = write(canvas, {});
  const XlsxSheet& ws = w->ws();
  // With no measured figures their section is left out altogether, so the manual section moves up
  // to row 3.
  EXPECT_EQ(ws.text(3, 1), "【手動計測モード】");
  EXPECT_EQ(ws.text(5, 4), "+6.00");
  EXPECT_EQ(ws.text(6, 4), "6.00");
  EXPECT_EQ(ws.text(8, 1), "【距離計測 (m)】");
  EXPECT_EQ(w->book.style(*ws.cell(9, 1)).fill_color, "00838F");
  EXPECT_EQ(ws.text(10, 3), "辺合計");
  EXPECT_EQ(ws.text(10, 4), "10.0000");
  // The count stays at zero while the shape's outline, 2 × (2 + 3) m, still supplies the length:
  // manual shapes are not counted here.
  EXPECT_EQ(ws.text(10, 5), "0図形");
  EXPECT_EQ(ws.text(11, 3), "m合計");
  EXPECT_EQ(ws.text(11, 4), "10.0000");
  // 6.00 ÷ 3.305785 lies just above 1.815 and is cut to 1.81 in the default truncating mode.
  EXPECT_EQ(ws.text(13, 1), "統合合計: 6.00 m²\u3000(1.81 坪)");
  EXPECT_EQ(ws.text(14, 1), "m合計: 10.0000 m");
}

}  // namespace
}  // namespace korvane
