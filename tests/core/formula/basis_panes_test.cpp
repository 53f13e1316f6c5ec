/*
 * Builds the area list, calculation basis and distance panes from small drawings and compares
 * whole lines of their text, column padding included. Inputs go into one structure and one call
 * returns the panes together with the check list and its summary. The recurring rule is that
 * totals are sums of the rounded rows a reader sees, with deduct groups subtracted and excluded
 * figures left out. Later tests hold the panes against the measure table and the combined total,
 * so the same area cannot read differently in two places.
 */
#include "core/formula/basis_panes.h"

#include "core/figures/manual_shape.h"
#include "core/formula/basis_text.h"
#include "core/formula/formula_builder.h"
#include "core/measure/combined_total.h"
#include "core/measure/measure_table.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The whole line must match, so a shifted column fails as surely as a wrong number.
bool has_line(const std::string& text, const std::string& line) {
  const auto ls = lines_of(text);
  return std::find(ls.begin(), ls.end(), line) != ls.end();
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  // The search goes on behind each hit, so overlapping hits count once. The part must not be
  // empty, or the position would never advance.
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
  return n;
}

// Sizes are in millimetres and the area in mm², so 1000 by 4000 is listed as 4.00 m². Tests pass
// different x values to keep rectangles apart.
EntityPtr rect(long long id, double x, double w, double h, int group = 0, std::string layer = "A-ROOM") {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, 0}, {x + w, 0}, {x + w, h}, {x, h}};
  e->area = w * h;
  e->centroid = {x + w / 2, h / 2};
  e->measure_group = group;
  e->layer = std::move(layer);
  // The formula is made from the points and the area, so both must be set before it.
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// Each pane says in its own words that it has no data, yet the copy text is empty, so these
// notices are never copied as if they were results.
TEST(BasisPanes, NothingMeasured) {
  const BasisPanes p = build_basis_panes(BasisPaneInput{});
  EXPECT_EQ(p.area_list, "※ 面積データなし");
  EXPECT_EQ(p.basis, "※ 計算根拠を持つ図形がありません。");
  EXPECT_EQ(p.distances, "※ 距離計測データなし");
  EXPECT_TRUE(p.items.empty());
  EXPECT_EQ(basis_copy_text(p), "");
}

TEST(BasisPanes, OneGroupOneFigureHasNoSubtotalAndTotalsAreTheRowsShown) {
  BasisPaneInput in;
  in.entities = {rect(1, 0, 1000, 4000)};
  BasisPanes p = build_basis_panes(in);
  // With a single group and a single figure a subtotal would only repeat the total, so none is
  // printed.
  EXPECT_EQ(count_of(p.area_list, "小計"), 0);
  EXPECT_TRUE(has_line(p.area_list, "  1-A   A-ROOM                     4.00  長方形  1.000m × 4.000m")) << p.area_list;
  EXPECT_TRUE(has_line(p.area_list, " 合計面積 = 4.00 m²"));
  EXPECT_TRUE(has_line(p.area_list, " 4.00 m² ÷ 3.305785 = 1.21 坪"));
  EXPECT_TRUE(has_line(p.basis, "  [1-A] 長方形  1.000m × 4.000m  レイヤー: A-ROOM"));
  EXPECT_TRUE(has_line(p.basis, "      辺長 = 1.0000 / 4.0000 / 1.0000 / 4.0000 m（周長 10.0000 m）"));
  EXPECT_TRUE(has_line(p.basis, " 計測モード 辺合計 = 10.0000 m（辺の内訳は「距離計測」タブ）"));

  // A second, empty group gives every slot its subtotal.
  in.measure_groups.push_back(MeasureGroup{1, "グループ2"});
  p = build_basis_panes(in);
  // The label is set right in 16 characters and the area in 14, so subtotals stand under the area
  // column.
  EXPECT_TRUE(has_line(p.area_list, std::string(8, ' ') + rjust("小計", 16) + " " + rjust("4.00", 14) + "  (1個)"))
      << p.area_list;
  EXPECT_TRUE(has_line(p.basis, "  小計 = 4.0000 m²  (1個)"));
  EXPECT_TRUE(has_line(p.basis, "■ グループ1（計測モード）"));
}

TEST(BasisPanes, SubtotalsAddTheRoundedRowsAndDeductGroupsSubtract) {
  // 1.239 and 2.349 m² list 1.23 and 2.34 under truncation: the subtotal is
  // their sum 3.57, never the rounded sum 3.58.
  BasisPaneInput in;
  in.entities = {rect(1, 0, 1000, 1239), rect(2, 2000, 1000, 2349), rect(3, 4000, 1000, 1000, 1)};
  in.measure_groups = {MeasureGroup{0, "居室"}, MeasureGroup{1, "吹抜", 1, true}};
  in.dp = 2;
  const BasisPanes p = build_basis_panes(in);
  EXPECT_NE(p.area_list.find("小計           3.57  (2個)"), std::string::npos) << p.area_list;
  EXPECT_TRUE(has_line(p.area_list, "■ 吹抜  【差引−】"));
  // The deduct group's 1.00 is taken from the subtotal: 3.57 − 1.00 = 2.57.
  EXPECT_TRUE(has_line(p.area_list, " 合計面積 = 2.57 m²"));
  // 2.57 / 3.305785 is about 0.777, and the converted figure is truncated like the areas, giving
  // 0.77 and not 0.78.
  EXPECT_TRUE(has_line(p.area_list, " 2.57 m² ÷ 3.305785 = 0.77 坪"));
  EXPECT_TRUE(has_line(p.basis, "■ 吹抜（計測モード）  【差引−】"));
  EXPECT_TRUE(has_line(p.basis, "  小計 = 3.57 m²  (2個)"));
  EXPECT_TRUE(has_line(p.basis, " 合計面積 = 2.57 m²"));
}

TEST(BasisPanes, ExcludedFiguresAreListedApart) {
  BasisPaneInput in;
  EntityPtr x = rect(2, 2000, 1000, 2000, 1);
  // Two flags are set: the first takes the figure out of the total, the second marks that this was
  // done automatically, which adds the note about an inner hole.
  x->subtract = true;
  x->_auto_subtracted = true;
  in.entities = {rect(1, 0, 1000, 1000), x};
  in.measure_groups = {MeasureGroup{0, "A"}, MeasureGroup{1, "B"}};
  const BasisPanes p = build_basis_panes(in);
  // The group has no counted figure left, but its subtotal still appears and names the one
  // excluded.
  EXPECT_NE(p.area_list.find("0.00  (0個・✕1件除外)"), std::string::npos) << p.area_list;
  EXPECT_NE(p.area_list.find(" （✕除外・合計に含まず・自動=内部の穴）"), std::string::npos);
  EXPECT_TRUE(has_line(p.area_list, " ※ 除外(−): 1件・計 2.00 m²（上記合計に含まず・内訳は各グループの ✕除外 行）"));
  EXPECT_TRUE(has_line(p.area_list, " 合計面積 = 1.00 m²"));
  EXPECT_TRUE(has_line(p.basis, "■ 除外(−)図形（合計に含まず）"));
  EXPECT_TRUE(has_line(p.basis, "      面積 = 2.0000 m² ← 除外(−)・合計に含まず"));
  EXPECT_NE(p.basis.find("（自動=内部の穴として除外）"), std::string::npos);
  EXPECT_EQ(p.verify_ents.size(), 1u);  // excluded figures are not checked
}

TEST(BasisPanes, SeventeenEdgesListSixteen) {
  PointList ring;
  for (int i = 0; i < 17; ++i) ring.push_back({1000 * std::cos(i * 2 * M_PI / 17), 1000 * std::sin(i * 2 * M_PI / 17)});
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  e->points = ring;
  e->area = FormulaBuilder::polygon_area(ring);
  BasisPaneInput in;
  in.entities = {e};
  const BasisPanes p = build_basis_panes(in);
  // The side of a regular polygon with 17 corners and radius 1 m is 2 · sin(π/17), about 0.3675 m.
  const double side = 2000 * std::sin(M_PI / 17) / 1000;
  // One side is missing from the list, but the perimeter still adds all 17, about 6.2475 m, so the
  // sum stays right although the listing is cut.
  EXPECT_EQ(count_of(p.basis, format_fixed(side, 4)), 16);
  EXPECT_NE(p.basis.find(" …(全17辺) m（周長 " + format_fixed(17 * side, 4) + " m）"), std::string::npos) << p.basis;
  EXPECT_NE(p.area_list.find("17角形"), std::string::npos);
}

// The total is 3.0 − 0.8 = 2.2 m: the deduct group is subtracted, and the excluded 1.0 m is
// neither added nor subtracted though its group is still listed.
TEST(BasisPanes, DistancesLeaveOutExcludedAndSubtractDeductGroups) {
  CanvasModel c;
  testing::install_area_agreement(c);
  BasisPaneInput in;
  in.dist_groups = c._dist_groups;
  const BasisPanes p = build_basis_panes(in);
  EXPECT_TRUE(has_line(p.distances, "■ 壁A  合計: 3.0000 m  (2区間)")) << p.distances;
  EXPECT_TRUE(has_line(p.distances, "■ 【除外】壁B  合計: 1.0000 m  (1区間)"));
  EXPECT_TRUE(has_line(p.distances, "■ 【差引−】開口  合計: 0.8000 m  (1区間)"));
  EXPECT_TRUE(has_line(p.distances, " 距離合計      2.2000 m"));
  EXPECT_TRUE(has_line(p.distances, " m合計   = 2.2000 m"));
  EXPECT_TRUE(has_line(p.distances, "  " + ljust("1", 5) + " " + ljust("壁A-A", 20) + " " + rjust("3.0000", 12)))
      << p.distances;
  EXPECT_FALSE(has_line(p.distances, " " + repeat_text("─", 21)));  // one sum line only
}

TEST(BasisPanes, RealSizeDistancesAreACopy) {
  CanvasModel c;
  c._base_scale = 1.0;
  // The zone covers both segments and has twice the base scale, so lengths double. The 500 mm
  // segment is flagged and stays out of the total, which therefore becomes 2000 and not 3000.
  c._scale_zones = {ScaleZone{RectF{-10000, -10000, 20000, 20000}, 2.0}};
  auto g = std::make_shared<DistanceGroup>();
  g->segments = {DistanceSegment{{0, 0}, {1000, 0}, 1000.0}, DistanceSegment{{0, 0}, {500, 0}, 500.0, true}};
  g->total_mm = 1000.0;
  c._dist_groups = {g};
  const DistanceGroupList real = real_size_distance_groups(c);
  ASSERT_EQ(real.size(), 1u);
  EXPECT_EQ(real[0]->segments[0].dist_mm, 2000.0);
  EXPECT_EQ(real[0]->total_mm, 2000.0);
  // The drawing's own group must keep its measured lengths; if it were changed in place, a second
  // call would double them again.
  EXPECT_EQ(g->segments[0].dist_mm, 1000.0);
  EXPECT_EQ(g->total_mm, 1000.0);
  c._scale_zones.clear();
  // Without zones the very same group pointer comes back, so a caller cannot count on owning a
  // private copy.
  EXPECT_EQ(real_size_distance_groups(c)[0], g);
}

// The rows and totals of the area list are those of the measure table and
// of the combined total (manual rows), in every rounding mode.
TEST(BasisPanes, AreaListAgreesWithTheTables) {
  // All modes are run because a pane that rounds by a rule of its own might agree with the tables
  // in one mode by chance.
  for (const char* mode : {"truncate", "ceil", "round"}) {
    SCOPED_TRACE(mode);
    CanvasModel c;
    const testing::AreaAgreement a = testing::install_area_agreement(c);
    BasisPaneInput in;
    in.entities = a.figures();
    in.manual_shapes = c._manual_shapes;
    in.measure_groups = c._measure_groups;
    in.manual_groups = c._manual_groups;
    in.canvas = &c;
    in.rounding_mode = mode;
    const BasisPanes p = build_basis_panes(in);
    const MeasureTable table = build_measure_table(a.figures(), c, {1e-06, mode});
    const CombinedTotals totals = compute_combined_totals(a.figures(), c, ProjectInfo{}, mode);
    for (const MeasureTableRow& row : table.rows) {
      // Other kinds of row in the table have no figure and so no line of their own to look for.
      if (row.kind != MeasureRowKind::Figure) continue;
      SCOPED_TRACE(row.label);
      const std::string label = row.excluded ? row.label : row.label;
      const auto ls = lines_of(p.area_list);
      // The label is padded to five characters before the search, which keeps a short label from
      // matching a longer one that begins the same way.
      const auto it = std::find_if(ls.begin(), ls.end(), [&](const std::string& l) { return l.starts_with("  " + ljust(label, 5)); });
      ASSERT_NE(it, ls.end()) << p.area_list;
      // Layer and area must stand side by side in their columns, with the very text the table
      // shows and not merely an equal number.
      EXPECT_NE(it->find(" " + ljust(row.figure->layer, 16) + " " + rjust(row.area_text, 14) + "  "), std::string::npos)
          << *it;
    }
    // The measured total comes from the table, while the manual total and the grand total below
    // come from the combined calculation, so the pane is tied to both sources.
    EXPECT_TRUE(has_line(p.area_list, " 【計測モード】 = " + format_fixed(table.total, 2) + " m²  (6図形)")) << p.area_list;
    EXPECT_TRUE(has_line(p.area_list, " 【手動計測】   = " + format_fixed(totals.manual_area_m2, 2) + " m²  (2図形)"));
    EXPECT_TRUE(has_line(p.area_list, " 合計面積 = " + format_fixed(totals.total_area_m2, 2) + " m²"));
    EXPECT_NE(p.area_list.find("■ 吹抜  【差引−】"), std::string::npos);
    EXPECT_NE(p.area_list.find("■ 手動控除  【差引−】"), std::string::npos);
    // The add-on sections of the fixture's ×3 group.
    EXPECT_NE(p.area_list.find(" 【繰り返し（×N）】"), std::string::npos);
  }
}

// The basis tab under each rounding mode: a rectangle 1 cm² short of
// 4.5 × 1.9 m (8.549962 m²) reads 8.5499 wherever it is shown when
// truncated, so no "4.500m × 1.900m" (8.5500) stands beside it; a traced
// 4.5 × 1.9 m shape with 0.0001 mm of noise keeps its formula in every mode.
TEST(BasisPanes, BasisTabShowsEachAreaByTheRoundingMode) {
  const struct {
    const char* mode;
    const char* short_area;
    bool short_has_sides;
  } cases[] = {{"truncate", "8.5499", false}, {"round", "8.5500", true}, {"ceil", "8.5500", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto shape = std::make_shared<ManualShape>(1);
    shape->vertices = {{0, 0}, {4500 - 0.0001, 0}, {4500, 1900}, {0, 1900}};
    shape->closed = true;
    // The area follows from the vertices of the closed outline, so it is computed after both are
    // set.
    shape->compute_area();
    shape->label = "M1";
    BasisPaneInput in;
    // This is the short rectangle: 4499.98 × 1900 = 8549962 mm², while 4499.98 mm itself still
    // shows as 4.500 m.
    in.entities = {rect(1, 0, 4499.98, 1900)};
    in.manual_shapes = {shape};
    in.rounding_mode = c.mode;
    const BasisPanes p = build_basis_panes(in);
    EXPECT_TRUE(has_line(p.basis, std::string("      面積 = ") + c.short_area + " m²")) << p.basis;
    // The sides may be shown only if their product gives the printed area: 4.500 × 1.900 is
    // 8.5500, which fits under "round" and "ceil" but not beside 8.5499.
    EXPECT_EQ(p.basis.find("長方形  4.500m × 1.900m") != std::string::npos, c.short_has_sides) << p.basis;
    EXPECT_NE(p.basis.find("面積 = 4.500 × 1.900 = 8.5500 m²"), std::string::npos) << p.basis;
    EXPECT_TRUE(has_line(p.basis, "    面積 = 8.5500 m²")) << p.basis;
    // The same rule holds in the area list. Only the rectangle can be counted here, as the count
    // falls to zero when its sides are withheld.
    EXPECT_EQ(count_of(p.area_list, "4.500m × 1.900m"), c.short_has_sides ? 1 : 0) << p.area_list;
  }
}

TEST(BasisPanes, CheckListCoversFiguresAndShapes) {
  CanvasModel c;
  const testing::AreaAgreement a = testing::install_area_agreement(c);
  BasisPaneInput in;
  in.entities = a.figures();
  in.manual_shapes = c._manual_shapes;
  in.canvas = &c;
  const BasisPanes p = build_basis_panes(in);
  // Six counted figures, the separator, two counted shapes.
  ASSERT_EQ(p.verify_ents.size(), 6u);
  // The separator takes a place in the items, so shapes start at index 7, but it is no result: the
  // summary counts 6 + 2 = 8.
  ASSERT_EQ(p.items.size(), 9u);
  EXPECT_TRUE(p.items[6].separator);
  EXPECT_EQ(p.items[6].text, "── 手動計測 ──");
  // The position leads from an item back to its figure. Shapes and other items without a figure
  // must be told apart by -1 before it is used as an index.
  EXPECT_EQ(p.items[0].figure_pos, 0);
  EXPECT_EQ(p.items[7].figure_pos, -1);
  EXPECT_TRUE(p.items[0].text.starts_with("✅   1  ◎")) << p.items[0].text;
  EXPECT_NE(p.items[0].text.find("面積: 12.3401 m²"), std::string::npos) << p.items[0].text;
  EXPECT_TRUE(p.items[7].text.starts_with("✅   A  ")) << p.items[7].text;
  EXPECT_EQ(p.summary.total, 8);
  EXPECT_FALSE(p.precision_detail.empty());
}

}  // namespace
}  // namespace korvane
