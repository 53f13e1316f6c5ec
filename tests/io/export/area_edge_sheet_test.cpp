// The sheet 面積・辺長対応表, written and read back.
#include "core/formula/formula_builder.h"
#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using namespace testing_workbook;

// These tests export a small set of figures to a workbook, read it back, and check the edge-length
// sheet cell by cell. Each test fills an ExportArgs, calls export_and_read and picks the sheet by
// name through this helper, which returns a reference into the workbook, so the workbook has to
// outlive it. Headings stand in row 3 and data starts in row 4. Column 4 holds the area and edge n
// stands in column 4 + n, with the perimeter right after the last edge column. Input is in
// millimetres, the sheet in metres and square metres.
const XlsxSheet& edge_sheet(const XlsxWorkbook& wb) {
  const XlsxSheet* s = wb.sheet("面積・辺長対応表");
  EXPECT_NE(s, nullptr);
  return *s;
}

TEST(AreaEdgeSheet, NothingIncludedLeavesOneText) {
  ExportArgs a;
  auto x = rect(1, 0, 0, 1000, 1000);
  // Two different reasons for leaving a figure out: this one is marked as subtracted, the next is
  // not selected.
  x->subtract = true;
  auto off = rect(2, 2000, 0, 1000, 1000, 0);
  off->selected = false;
  a.entities = {x, off};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = edge_sheet(wb);
  EXPECT_EQ(s.text(1, 1), "Korvane — (selected entities have no area)");
  // The message is the sheet's sole cell, so no headings and no total row are written.
  EXPECT_EQ(s.cells.size(), 1u);
}

TEST(AreaEdgeSheet, RowsOfFiguresAndShapesWithTheirEdges) {
  ExportArgs a;
  // 35 effective edges; a 4000 × 3000 rectangle; a manual 2000 × 1000 rectangle.
  PointList ring;
  // Vertices on a circle of radius 1000 mm, so each side is 2000 × sin(π/35) ≈ 179.28 mm.
  for (int i = 0; i < 35; ++i) ring.push_back({1000 * std::cos(i * 2 * M_PI / 35), 1000 * std::sin(i * 2 * M_PI / 35)});
  auto many = std::make_shared<DrawingEntity>("LWPOLYLINE", 2);
  many->points = ring;
  many->area = FormulaBuilder::polygon_area(ring);
  many->selected = true;
  many->is_measured_region = true;
  auto room = rect(1, 0, 0, 4000, 3000);
  room->is_closed = true;  // as the reader copies it from a closed polyline
  a.entities = {room, many};
  a.manual_shapes = {rect_shape(0, 10000, 0, 2000, 1000)};
  a.manual_groups = {ManualGroup{0, "手動1"}};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = edge_sheet(wb);
  EXPECT_EQ(s.text(1, 1), "Korvane 面積・辺長対応表");
  EXPECT_NE(std::find(s.merges.begin(), s.merges.end(), "A1:AI1"), s.merges.end());  // perimeter column 35
  EXPECT_EQ(s.text(3, 5), "辺1(m)");
  // Edge columns stop at 30, in column 34, although the largest figure has 35 edges.
  EXPECT_EQ(s.text(3, 34), "辺30(m)");
  EXPECT_EQ(s.text(3, 35), "周長(m)");
  // The rectangle: four edges, the other columns empty.
  EXPECT_EQ(s.text(4, 2), "1-A");
  EXPECT_DOUBLE_EQ(*s.number(4, 4), 12.0);
  EXPECT_DOUBLE_EQ(*s.number(4, 5), 4.0);
  EXPECT_DOUBLE_EQ(*s.number(4, 8), 3.0);
  EXPECT_FALSE(s.number(4, 9));
  EXPECT_DOUBLE_EQ(*s.number(4, 35), 14.0);
  EXPECT_EQ(wb.style(*s.cell(4, 4)).num_format, "#,##0.00");
  EXPECT_EQ(wb.style(*s.cell(4, 2)).font_color, "1565C0");
  // 35 edges: 30 columns, the perimeter over all 35.
  const double side = 2000 * std::sin(M_PI / 35) / 1000;
  EXPECT_NEAR(*s.number(5, 34), side, 0.005);
  // The perimeter comes from unrounded sides: 35 × 0.17928 ≈ 6.275, while adding sides shown as
  // 0.18 would give 6.30 and miss the tolerance.
  EXPECT_NEAR(*s.number(5, 35), 35 * side, 0.005);
  // The manual shape after the figures.
  EXPECT_DOUBLE_EQ(*s.number(6, 1), 3.0);
  EXPECT_EQ(s.text(6, 2), "A(手動)");
  EXPECT_EQ(s.text(6, 3), "手動1");
  EXPECT_DOUBLE_EQ(*s.number(6, 4), 2.0);
  EXPECT_DOUBLE_EQ(*s.number(6, 35), 6.0);
  EXPECT_EQ(s.text(7, 2), "合計");
  // The total adds areas already rounded to two places, here 12.00 + 3.12 + 2.00 = 17.12 against
  // an exact 17.1247, hence the tolerance of 0.006.
  EXPECT_NEAR(*s.number(7, 4), 12.0 + 2.0 + FormulaBuilder::polygon_area(ring) / 1e6, 0.006);
}

// The total is the sum of the rows shown above it: 5.00 + 5.00 + 7.13 +
// 8.70 = 25.83 under 切捨て, never the 25.86 of the unrounded areas.
TEST(AreaEdgeSheet, TotalIsTheSumOfTheListedRows) {
  // The areas are 5.009, 5.009, 7.13874 and 8.704 m². Rounding up gives 5.01 + 5.01 + 7.14 + 8.71
  // = 25.87. Only truncation tells the two ways of totalling apart, since rounding the exact sum
  // 25.86074 gives the same 25.86 and 25.87 in the other modes.
  for (const auto& [mode, total] : {std::pair{"truncate", 25.83}, std::pair{"ceil", 25.87}, std::pair{"round", 25.86}}) {
    ExportArgs a;
    a.rounding = mode;
    a.entities = {rect(1, 0, 0, 2000, 2504.5), rect(2, 3000, 0, 2000, 2504.5), rect(3, 6000, 0, 2000, 3569.37),
                  rect(4, 9000, 0, 2000, 4352)};
    const XlsxWorkbook wb = export_and_read(a);
    const XlsxSheet& s = edge_sheet(wb);
    double rows = 0.0;
    for (int r = 4; r <= 7; ++r) rows += *s.number(r, 4);
    EXPECT_EQ(s.text(8, 2), "合計");
    EXPECT_DOUBLE_EQ(*s.number(8, 4), total) << mode;
    EXPECT_NEAR(*s.number(8, 4), rows, 1e-9) << mode;
  }
}

TEST(AreaEdgeSheet, ADeductingGroupIsMarkedAndTakenOffTheTotal) {
  // 居室 4 × 3 m less the deducting 吹抜 1 × 1.239 m (1.23 under 切捨て),
  // plus a manual 1 × 1 m: 12 − 1.23 + 1 = 11.77, as the table totals them.
  CanvasModel c;
  c._measure_groups = {MeasureGroup{0, "居室"}, MeasureGroup{1, "吹抜", 1, true}};
  ExportArgs a;
  // The last argument puts the second figure in group 1, the deducting one.
  a.entities = {rect(1, 0, 0, 4000, 3000), rect(2, 5000, 0, 1000, 1239, 1)};
  a.names = {{0, "居室"}, {1, "吹抜"}};
  a.manual_shapes = {rect_shape(0, 20000, 0, 1000, 1000, 0)};
  c.set_entities(a.entities);
  c._manual_shapes = a.manual_shapes;
  a.canvas = &c;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = edge_sheet(wb);
  EXPECT_EQ(s.text(5, 3), "吹抜  【差引−】");
  EXPECT_DOUBLE_EQ(*s.number(5, 4), 1.23);  // the row itself stays positive
  const int total = s.find_row(2, "合計");
  // Stops the test before a failed lookup is used as a row number.
  ASSERT_GT(total, 0);
  EXPECT_DOUBLE_EQ(*s.number(total, 4), 11.77);
}

TEST(AreaEdgeSheet, HatchRingsTakeOneRowEach) {
  auto h = std::make_shared<DrawingEntity>("HATCH", 1);
  h->points = {{0, 0},       {3000, 0},   {3000, 3000}, {0, 3000},    {500, 500},   {1000, 500},
               {1000, 1000}, {500, 1000}, {2000, 2000}, {2500, 2000}, {2500, 2500}, {2000, 2500}};
  // Ring ends are running totals into the one point list: points 0–3 are the outer ring, 4–7 and
  // 8–11 the holes.
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 8, 12};
  h->extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  // Net area: 3 × 3 m less two holes of 0.5 × 0.5 m, 9 − 0.25 − 0.25 = 8.5 m².
  h->area = 8.5e6;
  h->selected = true;
  ExportArgs a;
  a.entities = {h};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = edge_sheet(wb);
  EXPECT_EQ(s.text(4, 2), "1-A 外周");
  EXPECT_EQ(s.text(5, 2), "1-A 穴1（控除）");
  EXPECT_EQ(s.text(6, 2), "1-A 穴2（控除）");
  EXPECT_EQ(wb.style(*s.cell(5, 2)).font_color, "C00000");
  EXPECT_DOUBLE_EQ(*s.number(4, 4), 8.5);
  // The outer row already carries the net area, so hole rows leave number and area blank and show
  // only their edges and perimeter.
  EXPECT_FALSE(s.number(5, 4));
  EXPECT_FALSE(s.number(5, 1));
  EXPECT_DOUBLE_EQ(*s.number(4, 9), 12.0);  // the outer ring's own perimeter
  EXPECT_DOUBLE_EQ(*s.number(5, 9), 2.0);
  EXPECT_EQ(s.text(7, 2), "合計");
}

// Runs DXF text through the real reader, so that the closed flag reaches the exporter from the
// drawing and is not set by hand.
TEST(AreaEdgeSheet, AnOpenPolylineOfTheDrawingHasOneEdgeLess) {
  // Two LWPOLYLINEs of the same three vertices: open and closed (flag 70 = 1).
  const std::string text =
      "0\nSECTION\n2\nENTITIES\n"
      "0\nLWPOLYLINE\n5\n30\n8\n0\n90\n3\n70\n0\n10\n0\n20\n0\n10\n3000\n20\n0\n10\n3000\n20\n4000\n"
      "0\nLWPOLYLINE\n5\n40\n8\n0\n90\n3\n70\n1\n10\n0\n20\n0\n10\n3000\n20\n0\n10\n3000\n20\n4000\n"
      "0\nENDSEC\n0\nEOF\n";
  auto doc = dxf::Document::read_string(text);
  ConversionRun run(doc);
  EntityList figs = DXFParser::_convert_modelspace(run);
  ASSERT_EQ(figs.size(), 2u);
  for (const EntityPtr& e : figs) {
    // Both figures get the area of the 3 × 4 m right triangle, 6 m², so they differ only in being
    // open or closed.
    e->area = 6e6;
    e->selected = true;
  }
  EXPECT_EQ(ExcelExporter::_source_closed(*figs[0]), false);
  EXPECT_EQ(ExcelExporter::_source_closed(*figs[1]), true);
  ExportArgs a;
  a.entities = figs;
  a.dp = 3;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = edge_sheet(wb);
  // The closed triangle sets the column count for both rows, which puts the perimeter in column 5
  // + 3 = 8.
  EXPECT_EQ(s.text(3, 8), "周長(m)");  // three edge columns
  EXPECT_DOUBLE_EQ(*s.number(4, 5), 3.0);
  EXPECT_DOUBLE_EQ(*s.number(4, 6), 4.0);
  EXPECT_FALSE(s.number(4, 7));
  // The open line adds 3 + 4 = 7, while the closed one also counts the 5 m side back to its start,
  // giving 12.
  EXPECT_DOUBLE_EQ(*s.number(4, 8), 7.0);
  EXPECT_DOUBLE_EQ(*s.number(5, 7), 5.0);
  EXPECT_DOUBLE_EQ(*s.number(5, 8), 12.0);
  EXPECT_EQ(wb.style(*s.cell(4, 8)).num_format, "#,##0.000");
}

}  // namespace
}  // namespace korvane
