// The sheet 座標求積表, written and read back.
#include "core/platform/app_version.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace korvane {
namespace {

using namespace testing_workbook;

// A sheet that is not found is recorded as a failure and replaced by an empty one, so the caller
// still gets a valid reference. The empty sheet is static because the reference outlives the call.
const XlsxSheet& coord_sheet(const XlsxWorkbook& wb, const std::string& name = "座標求積表") {
  const XlsxSheet* s = wb.sheet(name);
  EXPECT_NE(s, nullptr) << name;
  static const XlsxSheet none;
  return s ? *s : none;
}

// Compares the range as text, so callers must spell it as the reader does, from top left to bottom
// right, as in "A1:G1".
bool has_merge(const XlsxSheet& s, const std::string& range) {
  return std::find(s.merges.begin(), s.merges.end(), range) != s.merges.end();
}

// The first row at or after `from` whose column A starts with `prefix`; 0
// when none.
int row_starting(const XlsxSheet& s, const std::string& prefix, int from = 1) {
  for (int r = from; r <= s.max_row; ++r) {
    // A prefix is enough to match, so a short label also matches longer ones: "■ 1-G" would find
    // "■ 1-GR". Callers add what follows the label where that matters.
    if (s.text(r, 1).starts_with(prefix)) return r;
  }
  return 0;
}

// A closed polyline through `pts` with its area from the points.
EntityPtr polygon(long long id, PointList pts) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  double twice = 0.0;
  for (std::size_t k = 0; k < pts.size(); ++k) {
    const PointF& a = pts[k];
    // The index wraps, so the last point pairs with the first and the closing edge is summed
    // although the points do not repeat the start.
    const PointF& b = pts[(k + 1) % pts.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  e->points = std::move(pts);
  // The sum is negative for points stored clockwise; the absolute value makes the area independent
  // of direction. In a self-crossing outline, lobes of opposite direction cancel before this step,
  // so such a figure needs its area set by the test.
  e->area = std::fabs(twice) / 2.0;
  e->selected = true;
  return e;
}

// A star of `n` corners on radii 3000 and 2600 alternately around
// (cx, cy); every corner turns, so all are effective vertices. Its area is
// the sum of the n triangles at the centre.
EntityPtr star(long long id, int n, double cx = 0.0, double cy = 0.0) {
  PointList pts;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * k / n;
    const double r = k % 2 ? 3000.0 : 2600.0;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return polygon(id, std::move(pts));
}

TEST(CoordinateSheet, AClockwiseFigureIsTabledCounterClockwise) {
  // An L of 8 m², stored clockwise, with a point half-way along its left
  // edge that is no corner.
  auto l = polygon(1, {{0, 0}, {0, 1500}, {0, 3000}, {2000, 3000}, {2000, 1000}, {4000, 1000}, {4000, 0}});
  // 2000 × 3000 for the upright part plus 2000 × 1000 for the foot, in mm².
  ASSERT_DOUBLE_EQ(l->area, 8'000'000.0);
  // The three methods must give the same sheet contents; only the sheet's name and place change.
  // With gauss it is the third sheet under its plain name, otherwise the fifth with the prefix
  // （参考）.
  for (const std::string method : {"gauss", "sansa", "heron"}) {
    SCOPED_TRACE(method);
    ExportArgs a;
    a.entities = {l};
    a.method = method;
    const XlsxWorkbook wb = export_and_read(a);
    const std::string name = method == "gauss" ? "座標求積表" : "（参考）座標求積表";
    EXPECT_EQ(wb.sheet_names()[method == "gauss" ? 2 : 4], name);
    const XlsxSheet& s = coord_sheet(wb, name);
    EXPECT_EQ(s.text(1, 1), "座標求積表");
    EXPECT_TRUE(has_merge(s, "A1:G1"));
    EXPECT_EQ(s.text(2, 1), "プリセット");
    EXPECT_EQ(s.text(2, 2), "建築確認");
    EXPECT_EQ(s.text(4, 2), "plan.dxf");
    EXPECT_EQ(s.text(7, 2), "図形No./グループ");
    // Summary: six effective vertices, stored clockwise.
    EXPECT_EQ(s.text(8, 1), "1-A");
    EXPECT_DOUBLE_EQ(*s.number(8, 3), 8.0);
    EXPECT_EQ(wb.style(*s.cell(8, 3)).num_format, "#,##0.0000");
    // Seven points are stored, but (0, 1500) lies on the straight edge from (0, 0) to (0, 3000)
    // and drops out of the count and of the table.
    EXPECT_DOUBLE_EQ(*s.number(8, 4), 6.0);
    EXPECT_EQ(s.text(8, 5), "CW");
    EXPECT_TRUE(s.text(8, 6).starts_with("◎")) << s.text(8, 6);

    const int title = s.find_row(1, "■ 1-A  [0]  面積: 8.0000 m²  ← P1,P2...は下記頂点番号");
    ASSERT_GT(title, 0);
    EXPECT_TRUE(has_merge(s, "A" + std::to_string(title) + ":G" + std::to_string(title)));
    const int head = title + 1;
    EXPECT_EQ(s.text(head, 1), "頂点番号");
    EXPECT_EQ(s.text(head, 2), "X座標");
    EXPECT_EQ(s.text(head, 5), "辺長");
    // A null cell, not merely an empty one, shows that the table ends at the fifth column.
    EXPECT_EQ(s.cell(head, 6), nullptr);
    // P1 is the last corner of the stored order; the list runs
    // counter-clockwise from there.
    const PointF ccw[] = {{4000, 0}, {4000, 1000}, {2000, 1000}, {2000, 3000}, {0, 3000}, {0, 0}};
    double sum = 0.0;
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      const PointF& p = ccw[k];
      const PointF& q = ccw[(k + 1) % 6];
      EXPECT_EQ(s.text(head + 1 + k, 1), "P" + std::to_string(k + 1));
      EXPECT_DOUBLE_EQ(*s.number(head + 1 + k, 2), p.x);
      EXPECT_DOUBLE_EQ(*s.number(head + 1 + k, 3), p.y);
      // Each row holds its own cross product with the next vertex; for P1 this is 4000 × 1000 −
      // 4000 × 0 = 4,000,000. The six add up to 4 + 2 + 4 + 6 + 0 + 0 million, positive because
      // the list runs counter-clockwise.
      EXPECT_DOUBLE_EQ(*s.number(head + 1 + k, 4), p.x * q.y - q.x * p.y);
      EXPECT_DOUBLE_EQ(*s.number(head + 1 + k, 5), std::hypot(q.x - p.x, q.y - p.y));
      sum += p.x * q.y - q.x * p.y;
    }
    EXPECT_EQ(wb.style(*s.cell(head + 1, 4)).num_format, "#,##0.0000");
    EXPECT_EQ(wb.style(*s.cell(head + 1, 2)).num_format, "#,##0.000");
    EXPECT_EQ(wb.style(*s.cell(head + 1, 1)).fill_color, "EBF5FB");
    EXPECT_EQ(wb.style(*s.cell(head + 2, 1)).fill_color, "");
    EXPECT_TRUE(wb.style(*s.cell(head + 1, 3)).all_borders());
    const int sum_row = head + 7;
    EXPECT_EQ(s.text(sum_row, 1), "合計");
    EXPECT_DOUBLE_EQ(*s.number(sum_row, 4), 16'000'000.0);
    EXPECT_DOUBLE_EQ(sum, 16'000'000.0);
    EXPECT_EQ(s.text(sum_row + 1, 1), "面積 = |16000000.0000| / 2 = 8000000.0000 mm²  →  8.0000 m²");
    EXPECT_TRUE(has_merge(s, "A" + std::to_string(sum_row + 1) + ":E" + std::to_string(sum_row + 1)));
    const double widths[] = {12, 20, 16, 14, 14, 22, 14};
    for (int c = 0; c < 7; ++c) EXPECT_NEAR(s.column_widths.at(c + 1), widths[c], 0.75) << c;
  }
}

// Of the seven inputs, the two marked subtract and the deleted one must leave no row, so the
// summary holds two figures and two manual shapes in rows 8 to 11.
TEST(CoordinateSheet, SummaryRowsTotalsAndManualShapes) {
  auto kept = rect(1, 0, 0, 1234.5, 1000);
  auto excluded = rect(2, 5000, 0, 1000, 1000);
  excluded->subtract = true;
  auto deleted = rect(3, 9000, 0, 1000, 1000);
  deleted->deleted = true;
  auto second = rect(4, 0, 5000, 2000, 3000, 1);
  ExportArgs a;
  a.entities = {kept, excluded, deleted, second};
  a.names = {{0, "1階"}, {1, "2階"}};
  auto m1 = rect_shape(0, 20000, 0, 1000, 500, 0);
  m1->label.clear();  // numbered by its position
  auto m2 = rect_shape(1, 30000, 0, 2000, 500, 2);  // no such manual group
  m2->label = "庇";
  auto m3 = rect_shape(2, 40000, 0, 1000, 1000, 0);
  m3->subtract = true;
  a.manual_shapes = {m1, m2, m3};
  a.manual_groups = {ManualGroup{}};
  a.manual_groups[0].name = "手動A";
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  const int head = s.find_row(1, "No.");
  ASSERT_EQ(head, 7);
  const char* heads[] = {"No.", "図形No./グループ", "面積 (m²)", "頂点数", "巡回", "照合（記載座標から再計算）", "形状"};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(s.text(head, c + 1), heads[c]);
    EXPECT_EQ(wb.style(*s.cell(head, c + 1)).fill_color, "1F4E79");
  }
  // Two figures, then two manual rows; the excluded and deleted ones are absent.
  EXPECT_EQ(s.text(8, 1), "1-A");
  EXPECT_EQ(s.text(8, 2), "1階");
  EXPECT_DOUBLE_EQ(*s.number(8, 3), 1.2345);
  EXPECT_EQ(s.text(8, 5), "CCW");
  EXPECT_TRUE(s.text(8, 7).starts_with("長方形")) << s.text(8, 7);
  EXPECT_EQ(s.text(9, 2), "2階");
  EXPECT_DOUBLE_EQ(*s.number(9, 3), 6.0);
  EXPECT_EQ(wb.style(*s.cell(8, 2)).fill_color, "EBF5FB");
  EXPECT_EQ(wb.style(*s.cell(9, 2)).fill_color, "");
  EXPECT_EQ(s.text(10, 1), "M1");
  EXPECT_EQ(s.text(10, 2), "手動A");
  EXPECT_DOUBLE_EQ(*s.number(10, 3), 0.5);
  EXPECT_DOUBLE_EQ(*s.number(10, 4), 4.0);
  EXPECT_EQ(s.text(10, 5), "手動");
  EXPECT_EQ(s.text(10, 6), "-");
  EXPECT_EQ(s.text(10, 7), "4角形(手動)");
  EXPECT_EQ(wb.style(*s.cell(10, 2)).fill_color, "EBF5FB");  // 2 figures + 0 is even
  EXPECT_EQ(s.text(11, 1), "庇");
  // Group 2 has no entry among the manual groups, so the name falls back to グループ and the index
  // plus one.
  EXPECT_EQ(s.text(11, 2), "グループ3");
  // A blank row parts the list from the total, which puts the total in row 13 for four listed
  // rows.
  EXPECT_EQ(s.text(12, 1), "");
  // Total of the rows as listed (four places by the list rounding) and its
  // tsubo listed the same way.
  const double total = 1.2345 + 6.0 + 0.5 + 1.0;
  EXPECT_EQ(s.text(13, 2), "合計面積");
  // 1.2345 + 6 + 0.5 + 1 = 8.7345, the figure the tsubo line quotes. The tolerance allows for the
  // order in which the doubles are added.
  EXPECT_NEAR(*s.number(13, 3), total, 1e-12);
  EXPECT_EQ(wb.style(*s.cell(13, 3)).fill_color, "D6E4F0");
  EXPECT_EQ(s.text(13, 4), "m²");
  EXPECT_EQ(s.text(14, 2), "坪換算");
  EXPECT_DOUBLE_EQ(*s.number(14, 3), 2.6421);  // 2.642186… cut to four places
  EXPECT_EQ(s.text(14, 4), "坪 (8.7345 ÷ 3.305785)");
  // Manual shapes get no detail block; both figures do.
  EXPECT_GT(row_starting(s, "■ 1-A  [1階]"), 0);
  EXPECT_GT(row_starting(s, "■ 1-B  [2階]"), 0);
  EXPECT_EQ(row_starting(s, "■ M1"), 0);
  EXPECT_EQ(row_starting(s, "■ 1-C"), 0);
  EXPECT_EQ(s.find_row(1, "署名欄"), 0);
}

TEST(CoordinateSheet, ADeductingGroupIsMarkedAndTakenOffTheTotal) {
  // 居室 4 × 3 m, the deducting 吹抜 1 × 1 m, the manual deducting 開口 2 × 0.5 m
  // and a counted manual 1 × 1 m: 12 − 1 + 1 − 1 = 11 m², as the table totals them.
  CanvasModel c;
  c._measure_groups = {MeasureGroup{0, "居室"}, MeasureGroup{1, "吹抜", 1, true}};
  c._manual_groups = {ManualGroup{0, "手動"}, ManualGroup{1, "開口", true}};
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 4000, 3000), rect(2, 5000, 0, 1000, 1000, 1)};
  a.names = {{0, "居室"}, {1, "吹抜"}};
  a.manual_shapes = {rect_shape(0, 20000, 0, 1000, 1000, 0), rect_shape(1, 30000, 0, 2000, 500, 1)};
  a.manual_groups = c._manual_groups;
  c.set_entities(a.entities);
  c._manual_shapes = a.manual_shapes;
  // `names` carries only the group names; the deducting flag of 吹抜 sits in the canvas's measure
  // groups, so the export needs this pointer to learn of it.
  a.canvas = &c;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  EXPECT_EQ(s.text(8, 2), "居室");
  EXPECT_EQ(s.text(9, 2), "吹抜  【差引−】");
  EXPECT_DOUBLE_EQ(*s.number(9, 3), 1.0);  // the row itself stays positive
  EXPECT_EQ(s.text(11, 2), "開口  【差引−】");
  const int total = s.find_row(2, "合計面積");
  ASSERT_GT(total, 0);
  EXPECT_DOUBLE_EQ(*s.number(total, 3), 11.0);
  EXPECT_EQ(s.text(total + 1, 4), "坪 (11.0000 ÷ 3.305785)");
}

TEST(CoordinateSheet, ZoneFactorScalesTheRealAreaNotTheTable) {
  CanvasModel c;
  c._base_scale = 1.0;
  // The factor applies to lengths, so areas grow by its square: 1000 × 500 mm is 0.5 m² on the
  // drawing and 0.5 × 2² = 2.0 m² in reality. The whole rectangle lies inside the zone.
  c._scale_zones = {ScaleZone{RectF{-1000, -1000, 4000, 4000}, 2.0}};
  ExportArgs a;
  a.entities = {rect(1, 0, 0, 1000, 500)};
  c.set_entities(a.entities);
  a.canvas = &c;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  EXPECT_DOUBLE_EQ(*s.number(8, 3), 2.0);  // 0.5 m² drawn at half size
  const int title = row_starting(s, "■ 1-A");
  ASSERT_GT(title, 0);
  EXPECT_TRUE(s.text(title, 1).find("面積: 2.0000 m²") != std::string::npos) << s.text(title, 1);
  EXPECT_DOUBLE_EQ(*s.number(title + 3, 2), 1000.0);  // P2 in drawing units
  // The head, four vertices and the sum come between the title and this line. Its left side stays
  // in drawing units, 500,000 mm², and only the final m² value includes the zone factor.
  EXPECT_EQ(s.text(title + 7, 1), "面積 = |1000000.0000| / 2 = 500000.0000 mm²  →  2.0000 m²");
}

TEST(CoordinateSheet, FiveHundredVerticesAreTabledFiveHundredOneAreNot) {
  ExportArgs a;
  a.entities = {star(1, 500), star(2, 501, 10000, 0)};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  EXPECT_DOUBLE_EQ(*s.number(8, 4), 500.0);
  EXPECT_DOUBLE_EQ(*s.number(9, 4), 501.0);
  const int title = row_starting(s, "■ 1-A  [0]");
  ASSERT_GT(title, 0);
  EXPECT_EQ(s.text(title + 1 + 500, 1), "P500");
  const int sum_row = title + 2 + 500;
  EXPECT_EQ(s.text(sum_row, 1), "合計");
  // Twice the star's area: 500 triangles of 3000 · 2600 · sin(2π/500).
  const double twice = 500 * 3000.0 * 2600.0 * std::sin(2 * std::numbers::pi / 500);
  EXPECT_NEAR(*s.number(sum_row, 4), twice, 1e-3);
  const int omitted = s.find_row(1, "■ 1-B: 0 — 頂点数501（省略）");
  ASSERT_GT(omitted, 0);
  EXPECT_TRUE(wb.style(*s.cell(omitted, 1)).italic);
  EXPECT_EQ(wb.style(*s.cell(omitted, 1)).font_color, "999999");
  // The omission line is the last row: it takes the place of the whole block, while the figure
  // keeps its summary row.
  EXPECT_EQ(s.max_row, omitted);
}

TEST(CoordinateSheet, OnlyTheFirst200FiguresGetDetailBlocks) {
  ExportArgs a;
  for (int i = 0; i < 201; ++i) a.entities.push_back(rect(i + 1, i * 2000.0, 0, 1000, 1000));
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  // Every figure has its summary row; the 201st ("1-GS") has no block.
  EXPECT_EQ(s.text(8 + 200, 1), "1-GS");
  // Rows 8 to 208 hold the figures and 209 is blank, so the total of 201 squares of 1 m² is in row
  // 210.
  EXPECT_NEAR(*s.number(8 + 201 + 1, 3), 201.0, 1e-9);
  const int note = s.find_row(1, "※ 図形数が201個のため、座標詳細は先頭200件のみ出力");
  ASSERT_GT(note, 0);
  EXPECT_EQ(wb.style(*s.cell(note, 1)).font_color, "FF6600");
  EXPECT_TRUE(wb.style(*s.cell(note, 1)).italic);
  // The spaces after the label keep it from matching a longer one. The search starts at the note,
  // since the blocks come below it.
  EXPECT_GT(row_starting(s, "■ 1-GR  ", note), 0);
  EXPECT_EQ(row_starting(s, "■ 1-GS", note), 0);
}

TEST(CoordinateSheet, VertexModesGiveFiveOrSixColumns) {
  struct Case {
    int mode;
    int cols;
  };
  // Only mode 2 adds a column, 測点番号 in second place, which pushes everything after it one to the
  // right. Counting back from the last column lets one set of checks serve both widths.
  for (const Case c : {Case{0, 5}, Case{1, 5}, Case{2, 6}, Case{3, 5}}) {
    SCOPED_TRACE(c.mode);
    ExportArgs a;
    a.entities = {rect(1, 0, 0, 2000, 1000)};
    a.vertex_mode_override = c.mode;
    const XlsxWorkbook wb = export_and_read(a);
    const XlsxSheet& s = coord_sheet(wb);
    const int head = s.find_row(1, "頂点番号");
    ASSERT_GT(head, 0);
    EXPECT_EQ(s.text(head, c.cols), "辺長");
    EXPECT_EQ(s.cell(head, c.cols + 1), nullptr);
    const int area_col = c.cols - 1;
    EXPECT_EQ(s.text(head, area_col), "倍面積");
    EXPECT_EQ(wb.style(*s.cell(head + 1, area_col)).num_format, "#,##0.0000");
    EXPECT_EQ(wb.style(*s.cell(head + 1, area_col - 1)).num_format, "#,##0.000");
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.text(head + 1 + k, 1), "P" + std::to_string(k + 1));
    if (c.cols == 6) {
      EXPECT_EQ(s.text(head, 2), "測点番号");
      // The cell must exist before its style is read: it is written with a border and no text.
      ASSERT_NE(s.cell(head + 1, 2), nullptr);
      EXPECT_EQ(s.text(head + 1, 2), "");
      EXPECT_TRUE(wb.style(*s.cell(head + 1, 2)).all_borders());
    }
    EXPECT_DOUBLE_EQ(*s.number(head + 5, area_col), 4'000'000.0);
    // Builds the merged range of the formula row, from column A to the last table column: E for
    // five columns, F for six.
    const std::string formula = "A" + std::to_string(head + 6) + ":" + std::string(1, static_cast<char>('A' + c.cols - 1)) +
                                std::to_string(head + 6);
    EXPECT_TRUE(has_merge(s, formula)) << formula;
  }
}

TEST(CoordinateSheet, AHatchWithTwoHolesRingByRing) {
  auto h = std::make_shared<DrawingEntity>("HATCH", 1);
  h->points = {{0, 0},       {6000, 0},    {6000, 6000}, {0, 6000},                  // outer, 36 m²
               {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000},               // hole, 1 m²
               {3000, 3000}, {5000, 3000}, {5000, 5000}, {3000, 5000}};              // hole, 4 m²
  // The ends are exclusive and count from the start of the flat point list: points 0 to 3 are the
  // outline, 4 to 7 and 8 to 11 the holes. The hole flags below follow the same ring order.
  h->extra_mut().hatch_ring_ends = std::vector<int>{4, 8, 12};
  h->extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  h->area = 31e6;
  h->selected = true;
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    ExportArgs a;
    a.entities = {h};
    a.vertex_mode_override = mode;
    const XlsxWorkbook wb = export_and_read(a);
    const XlsxSheet& s = coord_sheet(wb);
    EXPECT_DOUBLE_EQ(*s.number(8, 4), 12.0);
    EXPECT_EQ(s.text(8, 5), "輪郭3（穴2）");
    const int title = s.find_row(
        1, "■ 1-A  [0]  面積: 31.0000 m²  ← P1,P2...は下記頂点番号（輪郭 3・穴 2＝外周から穴を控除）");
    ASSERT_GT(title, 0);
    EXPECT_TRUE(has_merge(s, "A" + std::to_string(title) + ":G" + std::to_string(title)));
    const int cols = mode == 2 ? 6 : 5;
    const char last = static_cast<char>('A' + cols - 1);
    struct Ring {
      std::string head;
      std::string first_label;
      std::string formula;
      std::string fill;
    };
    // Point numbers run on from ring to ring, hence P1, P5 and P9. The double area and area of
    // each ring stay positive; a hole is taken off only in the final line.
    const Ring rings[] = {
        {"◆ 外周  頂点 4", "P1", "外周の面積 = |72000000.0000| / 2 = 36000000.0000 mm²", "DDEBF7"},
        {"◆ 穴1（控除）  頂点 4", "P5", "穴1（控除）の面積 = |2000000.0000| / 2 = 1000000.0000 mm²", "FCE4D6"},
        {"◆ 穴2（控除）  頂点 4", "P9", "穴2（控除）の面積 = |8000000.0000| / 2 = 4000000.0000 mm²", "FCE4D6"},
    };
    int from = title;
    for (const Ring& r : rings) {
      SCOPED_TRACE(r.head);
      const int at = s.find_row(1, r.head);
      // Demanding a row below the previous heading also checks that the rings come in order, since
      // `from` moves on at the end of each pass.
      ASSERT_GT(at, from);
      EXPECT_EQ(wb.style(*s.cell(at, 1)).fill_color, r.fill);
      EXPECT_TRUE(has_merge(s, "A" + std::to_string(at) + ":" + last + std::to_string(at)));
      EXPECT_EQ(s.text(at + 1, 1), "頂点番号");
      EXPECT_EQ(s.text(at + 2, 1), r.first_label);
      EXPECT_EQ(s.text(at + 6, 1), "小計");
      EXPECT_EQ(s.text(at + 7, 1), r.formula);
      from = at;
    }
    // `from` now holds the heading of the last ring, whose own formula is seven rows below; the
    // combined line follows directly.
    EXPECT_EQ(s.text(from + 8, 1),
              "面積 = 外周 36000000.0000 − 穴1（控除） 1000000.0000 − 穴2（控除） 4000000.0000 = 31000000.0000 mm²  →  "
              "31.0000 m²");
  }
}

TEST(CoordinateSheet, SelfCrossingAndUnreadableVertices) {
  // A bow tie: edges 0 and 2 cross.
  auto bow = polygon(1, {{0, 0}, {2000, 2000}, {2000, 0}, {0, 2000}});
  // The signed sum of this bow tie cancels to 0, so the helper's area is replaced by the covered
  // one: two triangles of base 2000 and height 1000, 1,000,000 mm² each.
  bow->area = 2'000'000.0;
  auto broken = rect(2, 5000, 0, 1000, 1000);
  // The NaN point goes in as the third of five, so leaving it out must also close the gap in the
  // numbering: the table runs from P1 to P4.
  broken->points.insert(broken->points.begin() + 2, PointF{std::numeric_limits<double>::quiet_NaN(), 0.0});
  ExportArgs a;
  a.entities = {bow, broken};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = coord_sheet(wb);
  const int title = row_starting(s, "■ 1-A");
  ASSERT_GT(title, 0);
  EXPECT_EQ(s.text(title + 1, 1), "⚠ 自己交差検出: 1箇所");
  EXPECT_EQ(wb.style(*s.cell(title + 1, 1)).font_color, "FF0000");
  EXPECT_EQ(s.text(title + 2, 1), "頂点番号");
  // The unreadable point is left out of the table of the second figure.
  EXPECT_EQ(s.text(9, 5), "?");
  const int second = row_starting(s, "■ 1-B");
  ASSERT_GT(second, 0);
  EXPECT_EQ(s.text(second + 1 + 4, 1), "P4");
  EXPECT_EQ(s.text(second + 1 + 5, 1), "合計");
  EXPECT_DOUBLE_EQ(*s.number(second + 1 + 5, 4), 2'000'000.0);
}

TEST(CoordinateSheet, PresetsDecideTheHeaderAndSignature) {
  ProjectInfo info;
  info.project_name = "○○邸";
  info.surveyor = "山田 太郎";
  info.company = "山田測量";
  info.registration_number = "第12345号";
  info.checker = "佐藤";
  info.source_map = "";
  struct Case {
    std::optional<std::string> key;
    std::string name;
    bool survey_rows;
    bool check_rows;
    bool signature;
    bool survey_only;
  };
  // An unknown key and no key at all both lead to 建築確認, which adds no extra header rows and no
  // signature.
  const Case cases[] = {
      {"survey", "測量成果品", true, false, true, true},
      {"kancho", "官庁営繕", true, false, true, false},
      {"minkan", "民間設計", false, true, false, false},
      {"no-such-preset", "建築確認", false, false, false, false},
      {std::nullopt, "建築確認", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.key.value_or("(none)"));
    ExportArgs a;
    a.entities = {rect(1, 0, 0, 1000, 1000)};
    a.info = &info;
    a.preset_key = c.key;
    const XlsxWorkbook wb = export_and_read(a);
    const XlsxSheet& s = coord_sheet(wb);
    EXPECT_EQ(s.text(2, 2), c.name);
    EXPECT_EQ(s.text(3, 2), "○○邸");
    EXPECT_EQ(wb.style(*s.cell(2, 1)).font_color, "666666");
    const std::string stamp = s.text(5, 2);
    // The clock decides the text, so only its length in bytes is compared; a month written without
    // its leading zero would come out one byte short.
    EXPECT_EQ(stamp.size(), std::string("2026年12月26日 21:30").size()) << stamp;
    EXPECT_EQ(s.find_row(1, "測量士") > 0, c.survey_rows);
    EXPECT_EQ(s.find_row(1, "座標系") > 0, c.survey_rows);
    EXPECT_EQ(s.find_row(1, "確認者") > 0, c.check_rows);
    if (c.check_rows) EXPECT_EQ(s.text(s.find_row(1, "確認者"), 2), "佐藤");
    // The list head moves down from row 7 by the extra header rows: six for 測量成果品 and 官庁営繕, two
    // for 民間設計.
    EXPECT_EQ(s.find_row(1, "No."), c.survey_rows ? 13 : c.check_rows ? 9 : 7);
    const int sign = s.find_row(1, "署名欄");
    EXPECT_EQ(sign > 0, c.signature);
    if (!c.signature) continue;
    EXPECT_TRUE(has_merge(s, "A" + std::to_string(sign) + ":D" + std::to_string(sign)));
    EXPECT_EQ(s.text(sign + 1, 1), "署名");
    EXPECT_EQ(s.text(sign + 1, 2), std::string(24, '_'));
    EXPECT_EQ(s.text(sign + 2, 2), "山田 太郎");
    EXPECT_EQ(s.text(sign + 3, 2), "山田測量");
    EXPECT_EQ(s.text(sign + 4, 1), "日付");
    EXPECT_EQ(s.text(sign + 4, 2), stamp.substr(0, stamp.find(' ')));  // no survey date: the export date
    EXPECT_EQ(s.find_row(1, "登録番号") > 0, c.survey_only);
    if (c.survey_only) {
      EXPECT_EQ(s.text(sign + 5, 2), "第12345号");
      EXPECT_EQ(s.text(sign + 6, 1), "使用ソフト・機器");
      EXPECT_EQ(s.text(sign + 6, 2), std::string("Korvane v") + APP_VERSION + "（座標求積法・図面読取）");
      EXPECT_EQ(s.find_row(1, "元図情報"), 0);
      // The block ends two rows later than in the other signed preset: one row for the
      // registration number and one for the software.
      EXPECT_EQ(s.max_row, sign + 6);
    } else {
      EXPECT_EQ(s.max_row, sign + 4);
    }
  }
}

}  // namespace
}  // namespace korvane
