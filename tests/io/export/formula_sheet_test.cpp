// The calculation-basis sheet, written and read back.
#include "core/formula/calc_method.h"
#include "core/formula/formula_builder.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using namespace testing_workbook;

// Attaches the calculation record built from the figure's own points and area. It changes the
// entity it is given and returns the same pointer, so it can wrap a rect in place.
EntityPtr with_record(EntityPtr e) {
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// The area has to be set before the record is built, because the record takes it as input.
EntityPtr polygon(long long id, PointList pts, std::string type = "LWPOLYLINE") {
  auto e = std::make_shared<DrawingEntity>(std::move(type), id);
  e->points = std::move(pts);
  e->area = FormulaBuilder::polygon_area(e->points);
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// Matches by prefix because the triangle methods append their name to the title. The detailed
// reference sheet begins with （参考） and so isn't picked up. The reference returned belongs to wb,
// which must outlive it.
const XlsxSheet& basis_sheet(const XlsxWorkbook& wb) {
  for (const XlsxSheet& s : wb.sheets) {
    if (s.name.starts_with("計算根拠")) return s;
  }
  ADD_FAILURE() << "no calculation-basis sheet";
  return wb.sheets.front();
}

// Rows whose column B reads exactly `text`.
int row_of_b(const XlsxSheet& s, const std::string& text) { return s.find_row(2, text); }

// Applies the method to the figures before exporting them. The arguments are copied, but the
// entities in them are shared, so changes made to the figures are visible to the caller too.
XlsxWorkbook export_method(ExportArgs a) {
  apply_calc_method(a.entities, a.method);
  return export_and_read(a);
}

// The gauss sheet is plain text lines in two columns, without vertex or triangle tables. It pairs
// a rectangle, written as width times height, with a pentagon, written by the coordinate method.
TEST(FormulaSheet, GaussWritesPlainLinesAndKeepsTheNarrowColumns) {
  ExportArgs a;
  a.entities = {with_record(rect(1, 0, 0, 2500.4, 1000)), polygon(2, {{0, 0}, {4000, 0}, {5000, 2000}, {2000, 4000}, {0, 2000}})};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = basis_sheet(wb);
  EXPECT_EQ(s.text(1, 1), "計算根拠");
  EXPECT_EQ(s.text(3, 1), "■ 加算図形");
  EXPECT_EQ(s.text(5, 1), "1-A (0)");
  // 3 decimals would show 2.500 × 1.000 = 2.5000, not the area: 4 decimals.
  EXPECT_GT(row_of_b(s, "幅 = 2.5004 m, 高さ = 1.0000 m"), 0);
  EXPECT_GT(row_of_b(s, "→ 2.5004 × 1.0000 = 2.5004 m²"), 0);
  // A line that begins with "=" is kept as text with an apostrophe.
  const double pent = FormulaBuilder::polygon_area(a.entities[1]->points) / 1e6;
  EXPECT_GT(row_of_b(s, "'= " + _fmt_round(pent, 4) + " m² (座標法)"), 0);
  EXPECT_NEAR(s.column_widths.at(1), 20.0, 0.75);
  EXPECT_NEAR(s.column_widths.at(2), 50.0, 0.75);
  EXPECT_EQ(s.column_widths.count(3), 0u);
  EXPECT_EQ(s.find_row(1, "頂点"), 0);
  const int total = s.find_row(1, "合計面積 = " + _fmt_round(2.5004 + pent, 4) + " m²");
  ASSERT_GT(total, 0);
  EXPECT_TRUE(wb.style(*s.cell(total, 1)).bold);
  EXPECT_EQ(wb.style(*s.cell(total, 1)).fill_color, "D6E4F0");
  const XlsxStyle& key = wb.style(*s.cell(5, 1));
  EXPECT_EQ(key.font_color, "2E74B5");
  EXPECT_EQ(key.border_bottom, "thin");
  EXPECT_EQ(key.border_bottom_color, "CCCCCC");
  EXPECT_EQ(key.border_top, "");
}

// Seen from P1 the fan gives triangles of 2, −2, 4 and 8 m², which add up to the 12 m² of the L.
// The negative one lies outside at the notch and must be marked as a deduction, with a minus sign
// and in red.
TEST(FormulaSheet, SansaOnAConcaveFigureDeductsItsOutsideTriangles) {
  ExportArgs a;
  // An L whose fan from P1 = (4000, 0) runs outside at the notch.
  a.entities = {polygon(1, {{4000, 0}, {4000, 2000}, {2000, 2000}, {2000, 4000}, {0, 4000}, {0, 0}})};
  a.method = "sansa";
  const XlsxWorkbook wb = export_method(a);
  const XlsxSheet& s = basis_sheet(wb);
  EXPECT_EQ(s.name, "計算根拠 — 三斜求積法");
  const int vhead = s.find_row(1, "頂点");
  ASSERT_GT(vhead, 0);
  EXPECT_EQ(s.text(vhead, 2), "X (m)");
  EXPECT_EQ(s.text(vhead + 1, 1), "P1");
  EXPECT_DOUBLE_EQ(*s.number(vhead + 1, 2), 4.0);
  EXPECT_EQ(wb.style(*s.cell(vhead + 1, 2)).num_format, "0.000");
  const int thead = s.find_row(1, "△");
  ASSERT_GT(thead, 0);
  EXPECT_EQ(s.text(thead, 5), "面積 (m²)");
  // Table cells and their header: thin lines in 999999 on all four sides.
  for (int r : {thead, thead + 1}) {
    const XlsxStyle& cell = wb.style(*s.cell(r, 5));
    EXPECT_TRUE(cell.all_borders("thin")) << r;
    EXPECT_TRUE(cell.all_border_colors("999999")) << r;
    EXPECT_EQ(cell.size, 9) << r;
  }
  bool deducted = false;
  double sum = 0.0;
  // Triangle rows have a number in column A and the total row has text there, so the missing
  // number ends the loop.
  for (int r = thead + 1; s.number(r, 1); ++r) {
    const double area = *s.number(r, 5);
    sum += area;
    if (s.text(r, 6) == "控除（凹部）") {
      deducted = true;
      EXPECT_LT(area, 0);
      EXPECT_EQ(wb.style(*s.cell(r, 5)).font_color, "C0392B");
    }
  }
  EXPECT_TRUE(deducted);
  const int total = s.find_row(1, "合計（各行の和）");
  ASSERT_GT(total, 0);
  // The total must be the sum of the rows as written, so that it can be checked by hand. It may
  // stray slightly from 12, while the adopted area below it is exact and a third row shows the
  // difference.
  EXPECT_NEAR(*s.number(total, 5), sum, 1e-9);
  EXPECT_NEAR(sum, 12.0, 0.002);
  EXPECT_EQ(s.text(total + 1, 1), "採用面積（座標求積法）");
  EXPECT_DOUBLE_EQ(*s.number(total + 1, 5), 12.0);
  EXPECT_EQ(s.text(total + 2, 1), "差（合計 − 採用面積）");
  // The three parts of the format serve positive, negative and zero values, so a real difference
  // always shows its sign.
  EXPECT_EQ(wb.style(*s.cell(total + 2, 5)).num_format, "+0.0000;-0.0000;0.0000");
  EXPECT_NE(std::find(s.merges.begin(), s.merges.end(), "A" + std::to_string(total) + ":D" + std::to_string(total)),
            s.merges.end());
  EXPECT_NEAR(s.column_widths.at(1), 20.0, 0.75);
  EXPECT_NEAR(s.column_widths.at(2), 18.0, 0.75);
  for (int c = 3; c <= 7; ++c) EXPECT_NEAR(s.column_widths.at(c), 12.0, 0.75);
  EXPECT_NEAR(s.column_widths.at(8), 26.0, 0.75);
  EXPECT_GT(row_of_b(s, "計算方法: " + FormulaBuilder::TRI_METHOD_LABEL.at("sansa")), 0);
}

// Pairs a rectangle, which splits into two triangles, with a ring of 501 points, too many for a
// table. The ring gets a line that points to the coordinate table instead.
TEST(FormulaSheet, HeronTablesAndTheOmittedTable) {
  PointList ring;
  for (int i = 0; i < 501; ++i) ring.push_back({1000 * std::cos(i * 2 * M_PI / 501), 1000 * std::sin(i * 2 * M_PI / 501)});
  ExportArgs a;
  a.entities = {with_record(rect(1, 0, 0, 4000, 3000)), polygon(2, ring)};
  a.method = "heron";
  const XlsxWorkbook wb = export_method(a);
  const XlsxSheet& s = basis_sheet(wb);
  const int thead = s.find_row(1, "△");
  ASSERT_GT(thead, 0);
  EXPECT_EQ(s.text(thead, 6), "s (m)");
  EXPECT_EQ(s.text(thead, 8), "備考");
  EXPECT_EQ(wb.style(*s.cell(thead + 1, 6)).num_format, "0.0000");
  // The 3-4-5 triangles give exactly 6 m² each.
  EXPECT_DOUBLE_EQ(*s.number(thead + 1, 7), 6.0);
  EXPECT_DOUBLE_EQ(*s.number(thead + 2, 7), 6.0);
  EXPECT_GT(row_of_b(s, "頂点数が 501 のため、三角形ごとの内訳は省略（座標求積表を参照）"), 0);
  EXPECT_EQ(s.find_row(1, "△"), thead);  // one table only
}

// Asks for the triangle method on figures that must not be split into triangles. Two are
// recognised by entity type, the third by the name in its formula record. With no table written,
// column B keeps its wide setting for text lines.
TEST(FormulaSheet, CirclesHatchesAndMixedFiguresKeepTheCoordinateMethod) {
  auto circle = with_record(rect(1, 0, 0, 1000, 1000));
  circle->entity_type = "CIRCLE";
  auto hatch = with_record(rect(2, 2000, 0, 1000, 1000));
  hatch->entity_type = "HATCH";
  auto mixed = with_record(rect(3, 4000, 0, 1000, 1000));
  mixed->formula->formula_name = "混合閉図形面積（LINE×3+ARC×1）1°近似＋シューレース公式";
  ExportArgs a;
  a.entities = {circle, hatch, mixed};
  a.method = "sansa";
  const XlsxWorkbook wb = export_method(a);
  const XlsxSheet& s = basis_sheet(wb);
  EXPECT_EQ(s.find_row(1, "△"), 0);
  EXPECT_NEAR(s.column_widths.at(2), 50.0, 0.75);
}

// The first export has no figures and must still write the zero total and its conversion. The
// second combines a deduct group, an excluded figure and a manual shape, so the two subtotals and
// the grand total can be told apart.
TEST(FormulaSheet, NothingMeasuredAndDeductGroups) {
  ExportArgs empty;
  const XlsxWorkbook wb0 = export_and_read(empty);
  const XlsxSheet& s = basis_sheet(wb0);
  EXPECT_GT(s.find_row(1, "合計面積 = 0.0000 m²"), 0);
  const int tsubo = s.find_row(1, "坪換算");
  ASSERT_GT(tsubo, 0);
  EXPECT_EQ(s.text(tsubo, 2), "0.0000 m² ÷ 3.305785 = 0.0000 坪");

  // A deduct group is taken off here as in every total, its block marked;
  // excluded figures follow apart.
  CanvasModel c;
  c._measure_groups = {MeasureGroup{0, "居室"}, MeasureGroup{1, "吹抜", 1, true}};
  ExportArgs a;
  auto x = with_record(rect(3, 9000, 0, 1000, 2000));
  x->subtract = true;
  a.entities = {with_record(rect(1, 0, 0, 4000, 3000)), with_record(rect(2, 5000, 0, 1000, 1000, 1)), x};
  a.names = {{0, "居室"}, {1, "吹抜"}};
  auto shape = rect_shape(0, 20000, 0, 2000, 1000);
  a.manual_shapes = {shape};
  a.manual_groups = c._manual_groups;
  c.set_entities(a.entities);
  a.canvas = &c;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& t = basis_sheet(wb);
  EXPECT_GT(t.find_row(1, "計測モード 小計"), 0);
  // 12 − 1 = 11 m² from the measured figures; the manual shape adds 2 m² for 13 m² in all. The
  // excluded 2 m² figure enters neither sum.
  EXPECT_EQ(t.text(t.find_row(1, "計測モード 小計"), 2), "11.0000 m²");
  EXPECT_EQ(t.text(t.find_row(1, "手動計測 小計"), 2), "2.0000 m²");
  EXPECT_GT(t.find_row(1, "合計面積 = 13.0000 m²"), 0);
  EXPECT_GT(t.find_row(1, "1-B (吹抜)  【差引−】"), 0);
  EXPECT_GT(t.find_row(1, "■ 加算図形（手動計測）"), 0);
  EXPECT_GT(t.find_row(1, "[A] (グループ1)"), 0);
  EXPECT_GT(t.find_row(1, "■ 除外(−)図形（合計に含まず）"), 0);
  const int ex = t.find_row(2, "0  2.0000 m²（除外・合計に含まず・手動）");
  EXPECT_GT(ex, 0);
}

// Lowers the row limit so that 40 figures overflow it, without building a sheet of real maximum
// size. The detail must stop early enough for the note and the totals to fit within the limit.
TEST(FormulaSheet, DetailStopsBeforeTheRowLimitWithANote) {
  ExportArgs a;
  for (int i = 0; i < 40; ++i) a.entities.push_back(with_record(rect(i + 1, i * 2000.0, 0, 1000, 1000)));
  a.method = "sansa";
  ExcelExporter::_row_limit = 200;
  const XlsxWorkbook wb = export_method(a);
  // The limit is static, so it is put back straight after the export, ahead of the assertions that
  // could end the test early.
  ExcelExporter::_row_limit = XLSX_MAX_ROWS;
  const XlsxSheet& s = basis_sheet(wb);
  int note = 0;
  std::string text;
  for (int r = 1; r <= s.max_row && !note; ++r) {
    if (s.text(r, 1).starts_with("※ 行数が上限に達するため、")) note = r, text = s.text(r, 1);
  }
  ASSERT_GT(note, 0);
  EXPECT_LE(s.max_row, 200);
  EXPECT_TRUE(text.ends_with("件目以降の図形の詳細は省略")) << text;
  // The totals still count every figure.
  EXPECT_GT(s.find_row(1, "合計面積 = 40.0000 m²"), 0);
}

}  // namespace
}  // namespace korvane
