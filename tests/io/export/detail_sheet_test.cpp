// The sheet （参考）計算根拠（詳細）, written and read back.
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "support/manual_shapes.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

using namespace testing_workbook;

const XlsxSheet& detail_sheet(const XlsxWorkbook& wb) {
  const XlsxSheet* s = wb.sheet("（参考）計算根拠（詳細）");
  EXPECT_NE(s, nullptr);
  return *s;
}

TEST(DetailSheet, TheShoelaceTermsOfARectangle) {
  auto r = rect(1, 0, 0, 10000, 5000);
  r->points.push_back({0, 0});  // a closing duplicate is listed once
  ExportArgs a;
  a.entities = {r};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = detail_sheet(wb);
  EXPECT_EQ(s.text(1, 1), "計算根拠（詳細版）");
  EXPECT_EQ(s.text(3, 1), "■ 図形 1-A  レイヤー: 0  面積: 50.0000 m²  周長: 30.000 m");
  EXPECT_EQ(s.text(4, 5), "Xᵢ(Yᵢ₊₁−Yᵢ₋₁)");
  const double terms[] = {0, 50'000'000, 50'000'000, 0};
  const double sums[] = {0, 50'000'000, 100'000'000, 100'000'000};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.text(5 + i, 1), "P" + std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(*s.number(5 + i, 5), terms[i]);
    EXPECT_DOUBLE_EQ(*s.number(5 + i, 6), sums[i]);
  }
  EXPECT_EQ(s.text(9, 1), "合計");
  EXPECT_DOUBLE_EQ(*s.number(9, 6), 100'000'000.0);
  EXPECT_EQ(wb.style(*s.cell(9, 6)).num_format, "#,##0.000");
  EXPECT_EQ(s.text(10, 1), "面積 = |倍面積| ÷ 2 ÷ 1,000,000 = 50.0000 m²");
  EXPECT_DOUBLE_EQ(*s.number(5, 4), 10.0);  // edge P1 → P2 in m
}

TEST(DetailSheet, ZoneFactorInTheHeaderOnlyAndTheRecalculationTable) {
  CanvasModel c;
  c._base_scale = 1.0;
  c._scale_zones = {ScaleZone{RectF{-1000, -1000, 4000, 4000}, 2.0}};
  ExportArgs a;
  auto arc = std::make_shared<DrawingEntity>("LINE+ARC", 9);
  for (int d = 0; d <= 180; ++d)
    arc->points.push_back({20000 + 1000 * std::cos(d * M_PI / 180), 1000 * std::sin(d * M_PI / 180)});
  arc->area = std::numbers::pi * 1e6 / 2;
  arc->is_composed = true;
  a.entities = {rect(1, 0, 0, 1000, 1000), rect(2, 5000, 0, 1000, 1000), arc};
  a.manual_shapes = {rect_shape(0, 8000, 0, 2000, 1000)};
  c.set_entities(a.entities);
  a.canvas = &c;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = detail_sheet(wb);
  // Factor 2: 4 m², perimeter 8 m in the header; the table stays in drawing units.
  EXPECT_TRUE(s.text(3, 1).ends_with("面積: 4.0000 m²  周長: 8.000 m")) << s.text(3, 1);
  EXPECT_DOUBLE_EQ(*s.number(5, 2), 0.0);
  EXPECT_DOUBLE_EQ(*s.number(6, 2), 1000.0);
  EXPECT_DOUBLE_EQ(*s.number(5, 4), 1.0);
  const int head = s.find_row(1, "■ 全図形 面積照合テーブル");
  ASSERT_GT(head, 0);
  const int r = head + 3;
  EXPECT_DOUBLE_EQ(*s.number(r, 4), 4.0);
  EXPECT_EQ(wb.style(*s.cell(r, 1)).fill_color, "D6E4F0");      // No. 1
  // The vertex table's cells and column headers: thin lines in CCCCCC on
  // four sides; the recalculation table keeps the shared automatic border.
  for (const XlsxCell* cell : {s.cell(4, 1), s.cell(5, 2), s.cell(6, 4)}) {
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(wb.style(*cell).all_borders("thin"));
    EXPECT_TRUE(wb.style(*cell).all_border_colors("CCCCCC"));
  }
  for (const XlsxCell* cell : {s.cell(r - 1, 1), s.cell(r, 1), s.cell(r + 1, 4)}) {
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(wb.style(*cell).all_borders("thin"));
    EXPECT_TRUE(wb.style(*cell).all_border_colors(""));
  }
  EXPECT_EQ(wb.style(*s.cell(r + 1, 1)).fill_color, "");         // No. 2
  EXPECT_EQ(s.text(r + 2, 6), "-");                               // the arc figure
  EXPECT_TRUE(s.number(r + 2, 8));
  EXPECT_EQ(s.text(r, 8), "-");
  EXPECT_DOUBLE_EQ(*s.number(r + 3, 1), 4.0);                     // the manual shape is No. 4
  EXPECT_EQ(s.text(r + 3, 2), "A(手動)");
  EXPECT_EQ(wb.style(*s.cell(r + 3, 1)).fill_color, "D6E4F0");
  EXPECT_EQ(wb.style(*s.cell(r, 9)).font_color, "2E7D32");
}

TEST(DetailSheet, HatchRingsContinueTheirNumbers) {
  auto h = std::make_shared<DrawingEntity>("HATCH", 1);
  h->points = {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  h->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  h->area = 8e6;
  ExportArgs a;
  a.entities = {h};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = detail_sheet(wb);
  EXPECT_EQ(s.text(4, 1), "◆ 外周（頂点 4）");
  const int hole = s.find_row(1, "◆ 穴1（控除）（頂点 4）");
  ASSERT_GT(hole, 0);
  EXPECT_EQ(s.text(hole + 2, 1), "P5");
  EXPECT_GT(s.find_row(1, "面積 = (外周 18,000,000.000 − 穴1（控除） 2,000,000.000) ÷ 2 ÷ 1,000,000 = 8.0000 m²（外周から穴を控除）"), 0);
}

TEST(DetailSheet, BlocksStopBeforeTheRowLimit) {
  ExportArgs a;
  for (int i = 0; i < 30; ++i) a.entities.push_back(rect(i + 1, i * 2000.0, 0, 1000, 1000));
  ExcelExporter::_row_limit = 150;
  const XlsxWorkbook wb = export_and_read(a);
  ExcelExporter::_row_limit = XLSX_MAX_ROWS;
  const XlsxSheet& s = detail_sheet(wb);
  int note = 0;
  for (int r = 1; r <= s.max_row && !note; ++r) {
    if (s.text(r, 1).starts_with("※ 行数が上限に達するため、")) note = r;
  }
  ASSERT_GT(note, 0);
  EXPECT_LE(s.max_row, 150);
  // The recalculation table keeps one row per figure.
  const int head = s.find_row(1, "■ 全図形 面積照合テーブル");
  ASSERT_GT(head, 0);
  EXPECT_DOUBLE_EQ(*s.number(head + 3 + 29, 1), 30.0);
}

// Texts of every cell of a sheet that begin with `head`.
std::vector<std::string> texts_starting(const XlsxSheet& s, const std::string& head) {
  std::vector<std::string> out;
  for (const auto& [at, cell] : s.cells) {
    if (cell.kind == XlsxCell::Kind::Text && cell.text.starts_with(head)) out.push_back(cell.text);
  }
  return out;
}

TEST(DetailSheet, AManualShapeWithAnArcEdgeListsItsSegmentInEverySheet) {
  const auto s = testing::arched_rect_shape(0);
  const double theta = testing::arched_theta();
  const double seg_m2 = testing::arched_segment_mm2() / 1e6;
  ASSERT_NEAR(s->area / 1e6, 8 + seg_m2, 1e-12);
  ExportArgs args;
  args.dp = 3;
  args.manual_shapes = {s};
  const XlsxWorkbook wb = export_and_read(args);

  // The detailed basis: the vertex table gives the chord polygon, the arc row its segment.
  const XlsxSheet& d = detail_sheet(wb);
  const std::vector<std::string> arcs = texts_starting(d, "弓形1（辺 P3→P4）");
  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_NE(arcs[0].find("弦 4.000 m  半径 2.500 m"), std::string::npos) << arcs[0];
  // The sheet's own four decimals, by the export's rounding (truncation): the
  // area shows as the list shows it, and the chord polygon (exactly 8 m²) and
  // the segment as shown add up to it.
  const std::string area = format_area(8 + seg_m2, 4, "truncate");
  const std::string segment = (*Decimal::parse(area) - Decimal::from_int(8)).str();
  EXPECT_LE(std::fabs(std::stod(segment) - seg_m2), 0.0001);
  const std::string sum = "面積 = |倍面積|×sf²÷2÷1e6 + Σ弓形 = 8.0000 + " + segment + " = " + area + " m²";
  EXPECT_EQ(texts_starting(d, "面積 = |倍面積|×sf²÷2÷1e6"), std::vector<std::string>{sum});
  // Its check passes with the arc correction, here and on the verification sheet.
  const int row = d.find_row(2, "A(手動)");
  ASSERT_GT(row, 0);
  EXPECT_EQ(d.text(row, 9), "◎ 弓形補正あり");
  const XlsxSheet* v = wb.sheet("面積照合");
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(texts_starting(*v, "◎ 弓形補正あり").empty());
  EXPECT_TRUE(texts_starting(*v, "△").empty());

  // The edge table counts the arc edge along the arc.
  const XlsxSheet* e = wb.sheet("面積・辺長対応表");
  ASSERT_NE(e, nullptr);
  const int er = e->find_row(2, "A(手動)");
  ASSERT_GT(er, 0);
  EXPECT_NEAR(*e->number(er, 7), 2.5 * theta, 0.0005);
  EXPECT_NEAR(*e->number(er, 5), 4.0, 1e-9);

  // The calculation-basis sheet adds the parts up to the area.
  bool found = false;
  for (const XlsxSheet& sheet : wb.sheets) {
    if (!sheet.name.starts_with("計算根拠")) continue;
    const std::string want = "面積 = 8.0000 + " + segment + " = " + area + " m²";
    found = !texts_starting(sheet, want).empty();
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace korvane
