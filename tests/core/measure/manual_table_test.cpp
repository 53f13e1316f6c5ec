/*
 * Checks the table of hand-traced shapes: its header, shape and subtotal rows, and the total and
 * edge-sum texts derived from it. Tests fill the canvas's `_manual_groups` and `_manual_shapes`,
 * build a table for a unit and rounding mode, and filter its rows by kind. Coordinates are in
 * millimetres, so a 1000 × 3000 rectangle is 3 m². Shape areas are rounded per row before they are
 * summed, which is why several expected totals differ from the rounded exact sum.
 */
#include "core/measure/manual_table.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/measure_table.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace korvane {
namespace {

// Indexes into the unit list, as the table options expect them; index 2, cm², is written as a
// literal where it is used.
constexpr int MM2 = 0, M2 = 1, TSUBO = 3;

// `compute_area` runs last so that the stored area belongs to the finished outline.
std::shared_ptr<ManualShape> rect_shape(long long id, double x, double y, double w, double h, int group = 0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  s->closed = true;
  s->group_id = group;
  s->compute_area();
  return s;
}

std::vector<std::string> texts_of(const ManualTable& t, ManualRowKind kind) {
  std::vector<std::string> out;
  for (const auto& r : t.rows)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// The pointers refer into `t.rows`, so the table must outlive them. Calls on a temporary table are
// valid only when the row is read within the same expression, as the rounding test does.
std::vector<const ManualTableRow*> shape_rows(const ManualTable& t) {
  std::vector<const ManualTableRow*> out;
  for (const auto& r : t.rows)
    if (r.kind == ManualRowKind::Shape) out.push_back(&r);
  return out;
}

ManualTable build(CanvasModel& c, int unit = M2, const std::string& mode = "truncate") {
  return build_manual_table(c, {unit, mode});
}

// An open shape gets no row and is not counted in `closed`. An excluded shape keeps its row and is
// counted there, giving 3, but adds neither area nor edges: 3 + 2 = 5 m² and 8 + 6 = 14 m.
TEST(ManualTable, OneGroupListsShapesWithoutHeadersAndSumsTheIncludedRows) {
  CanvasModel c;
  // 3 m² and 2 m², then an open shape and an excluded 1 m².
  auto a = rect_shape(0, 0, 0, 1000, 3000);
  auto b = rect_shape(1, 2000, 0, 1000, 2000);
  auto open = std::make_shared<ManualShape>(2);
  open->vertices = {{0, 0}, {10, 0}};
  auto excluded = rect_shape(3, 5000, 0, 1000, 1000);
  excluded->subtract = true;
  c._manual_shapes = {a, b, open, excluded};
  const ManualTable t = build(c);
  EXPECT_TRUE(texts_of(t, ManualRowKind::Header).empty());
  EXPECT_TRUE(texts_of(t, ManualRowKind::Subtotal).empty());
  const auto rows = shape_rows(t);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->shape, a);
  EXPECT_EQ(rows[0]->label, "A(1)");
  EXPECT_EQ(rows[0]->vertex_count, 4);
  EXPECT_EQ(rows[0]->area_text, "3.00 m2");
  EXPECT_TRUE(rows[2]->excluded);
  EXPECT_EQ(t.closed, 3);
  EXPECT_EQ(manual_total_text(t), "合計面積: 5.00 m2");
  // Perimeters 8 m and 6 m; the excluded shape does not count.
  EXPECT_EQ(manual_edge_text(t), "辺合計: 14.00 m");
}

// The edge sum tells two empty cases apart: a dash when no shape is closed, and 0.00 m when closed
// shapes exist but all are excluded.
TEST(ManualTable, NothingClosedGivesZeroInTheUnitAndNoEdgeSum) {
  CanvasModel c;
  const ManualTable t = build(c, MM2);
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(manual_total_text(t), "合計面積: 0.00 mm2");
  EXPECT_EQ(manual_edge_text(t), "辺合計: ―");
  // All shapes excluded: the edge sum reads 0.00.
  auto x = rect_shape(0, 0, 0, 1000, 1000);
  x->subtract = true;
  c._manual_shapes = {x};
  EXPECT_EQ(manual_edge_text(build(c)), "辺合計: 0.00 m");
}

// Header counts include excluded shapes while subtotal counts leave them out, hence 2 against 1
// for 一階. An empty group keeps its header but has no subtotal. A deducting subtotal is printed as
// positive 10.00 and taken off only in the total, 30 − 10 = 20. Repetition leaves the plain total
// at 30 + 10 = 40 and adds a second figure, 30 + 10 × 3 = 60.
TEST(ManualTable, SeveralGroupsGiveHeadersAndSubtotalsWithTheirMarks) {
  struct Case {
    const char* name;
    bool deduct;
    int repeat;
    std::vector<std::string> headers;
    std::vector<std::string> subtotals;
    std::string total;
  };
  const Case cases[] = {
      {"empty second group", false, 1, {"▼ 一階 (2個)", "▼ 二階 (0個)"}, {"  小計: 30.00 m2  (1個)"}, "合計面積: 30.00 m2"},
      {"deduct second group", true, 1, {"▼ 一階 (2個)", "▼ 二階  【差引−】 (1個)"},
       {"  小計: 30.00 m2  (1個)", "  小計: 10.00 m2  (1個)"}, "合計面積: 20.00 m2"},
      {"repeated second group", false, 3, {"▼ 一階 (2個)", "▼ 二階  【×3】 (1個)"},
       {"  小計: 30.00 m2  (1個)", "  小計: 10.00 m2  (1個)  ×3 = 30.00 m2"},
       "合計面積: 40.00 m2 ／ 繰り返し込み: 60.00 m2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CanvasModel c;
    c._manual_groups = {ManualGroup{0, "一階"}, ManualGroup{1, "二階", k.deduct, k.repeat}};
    auto big = rect_shape(0, 0, 0, 3000, 10000);  // 30 m²
    auto excluded = rect_shape(1, 5000, 0, 1000, 1000);
    excluded->subtract = true;
    c._manual_shapes = {big, excluded};
    // This 10 m² shape is what fills the second group, so the first case must go without it.
    if (std::string(k.name) != "empty second group") c._manual_shapes.push_back(rect_shape(2, 9000, 0, 1000, 10000, 1));
    const ManualTable t = build(c);
    EXPECT_EQ(texts_of(t, ManualRowKind::Header), k.headers);
    EXPECT_EQ(texts_of(t, ManualRowKind::Subtotal), k.subtotals);
    EXPECT_EQ(manual_total_text(t), k.total);
  }
}

// The only group with shapes is repeated, so 10 m² becomes 10 × 3 = 30 m² in both the subtotal and
// the total. The empty group contributes no subtotal row.
TEST(ManualTable, RepeatOnTheOnlyOtherGroupShowsTheRepeatInclusiveTotal) {
  CanvasModel c;
  c._manual_groups = {ManualGroup{0, "基準階", false, 3}, ManualGroup{1, "空"}};
  c._manual_shapes = {rect_shape(0, 0, 0, 1000, 10000)};
  const ManualTable t = build(c);
  ASSERT_EQ(texts_of(t, ManualRowKind::Subtotal).size(), 1u);
  const std::string sub = texts_of(t, ManualRowKind::Subtotal)[0];
  EXPECT_TRUE(sub.ends_with("  ×3 = 30.00 m2")) << sub;
  EXPECT_EQ(manual_total_text(t), "合計面積: 10.00 m2 ／ 繰り返し込み: 30.00 m2");
  // Without any closed shape the repeat part stays away.
  c._manual_shapes.clear();
  EXPECT_EQ(manual_total_text(build(c)), "合計面積: 0.00 m2");
}

// Rounding happens after conversion to the chosen unit, always to two decimals: 12.3456 m² is cut
// to 12.34 in m² but loses nothing as 123,456.00 cm².
TEST(ManualTable, RowsAreRoundedInTheChosenUnitByTheRoundingMode) {
  CanvasModel c;
  // 12.3456 m².
  c._manual_shapes = {rect_shape(0, 0, 0, 1000, 12345.6)};
  EXPECT_EQ(shape_rows(build(c, M2, "truncate"))[0]->area_text, "12.34 m2");
  EXPECT_EQ(shape_rows(build(c, M2, "ceil"))[0]->area_text, "12.35 m2");
  EXPECT_EQ(shape_rows(build(c, M2, "round"))[0]->area_text, "12.35 m2");
  EXPECT_EQ(shape_rows(build(c, M2, ""))[0]->area_text, "12.34 m2");
  EXPECT_EQ(shape_rows(build(c, MM2))[0]->area_text, "12,345,600.00 mm2");
  EXPECT_EQ(shape_rows(build(c, 2))[0]->area_text, "123,456.00 cm2");

  // One tsubo of real area, rounded in tsubo rather than in m².
  c._manual_shapes = {rect_shape(0, 0, 0, 1000, 3305.78512)};
  // Cutting to 3.30 m² first and converting afterwards would give 0.998 and list 0.99 坪, so 1.00
  // shows that the conversion comes first.
  const ManualTable t = build(c, TSUBO);
  EXPECT_EQ(shape_rows(t)[0]->area_text, "1.00 坪");
  EXPECT_EQ(manual_total_text(t), "合計面積: 1.00 坪");
}

// The factor 100 / 50 = 2 applies once to lengths and squared to areas: the 6 m outline becomes 12
// m and 2 m² becomes 8 m². The slope multiplier is √(1 + 0.4²) = 1.0770. It changes only the
// tooltip and the corrected figure beside the total, while the row and the plain total stay at
// 8.00.
TEST(ManualTable, ZoneFactorScalesAreaEdgesAndSlopeNote) {
  CanvasModel c;
  c._base_scale = 50.0;
  c._scale_zones = {ScaleZone{RectF{0, 0, 10000, 10000}, 100.0}};  // factor 2
  auto s = rect_shape(0, 1000, 1000, 1000, 2000);                  // 2 m² drawn, 8 m² real
  s->slope_ratio = 0.4;
  c._manual_shapes = {s};
  const ManualTable t = build(c);
  const auto rows = shape_rows(t);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->area_text, "8.00 m2");
  EXPECT_EQ(rows[0]->label, "A(1) 📐");
  // 8.00 × 1.0770 = 8.616, cut to 8.61 as the rows list it (切捨て).
  EXPECT_EQ(rows[0]->tooltip, "勾配補正: 8.00㎡ × 1.0770（4寸勾配（21.8°））= 8.61㎡");
  EXPECT_EQ(manual_edge_text(t), "辺合計: 12.00 m");
  EXPECT_EQ(manual_total_text(t), "合計面積: 8.00 m2 ／ 勾配補正後: 8.61 m²");
}

// Group id 7 matches neither group, so the shape is counted under the first one instead of being
// dropped.
TEST(ManualTable, StrayGroupIdsListUnderTheFirstGroupAndArcsCountTheirArea) {
  CanvasModel c;
  c._manual_groups = {ManualGroup{0, "一"}, ManualGroup{1, "二"}};
  // A 2000² square whose right edge bulges out as a half circle of r 1000.
  auto arc = std::make_shared<ManualShape>(0);
  arc->vertices = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
  // The key names the edge by its end vertices, (2000, 0) and (2000, 2000). The arc is centred on
  // that edge's middle and sweeps from 270° to 450°, half a turn.
  arc->arc_edges.set({1, 2}, ArcEdge{2000, 1000, 1000, 270, 450});
  arc->closed = true;
  arc->group_id = 7;
  arc->compute_area();
  c._manual_shapes = {arc};
  const ManualTable t = build(c, MM2);
  EXPECT_EQ(texts_of(t, ManualRowKind::Header),
            (std::vector<std::string>{"▼ 一 (1個)", "▼ 二 (0個)"}));
  // Two decimals in mm² are strict enough to tell the true arc from a polygon: a half circle of 1°
  // chords would be about 80 mm² smaller.
  const double exact = 4'000'000.0 + std::numbers::pi * 1'000'000.0 / 2.0;
  EXPECT_EQ(shape_rows(t)[0]->area_text, format_fixed(_truncate_area(exact, 2), 2, FixedStyle{.thousands = true}) + " mm2");
  // The edge sum runs along the arc: 6 m + π m.
  EXPECT_EQ(manual_edge_text(t), "辺合計: 9.14 m");
}

// A group's thickness adds a volume to the total text: 4 m² × 0.150 m = 0.600 m³. Without one the
// text ends after the area.
TEST(ManualTable, DormantAddOnsLeaveTheTotalPlainAndThicknessAddsAVolume) {
  CanvasModel c;
  c._manual_groups = {ManualGroup{0, "一"}};
  c._manual_shapes = {rect_shape(0, 0, 0, 2000, 2000)};
  EXPECT_EQ(manual_total_text(build(c)), "合計面積: 4.00 m2");
  c._manual_groups[0].thickness_mm = 150.0;
  EXPECT_EQ(manual_total_text(build(c)), "合計面積: 4.00 m2 ／ 体積: 0.600 m³");
}

// The total is 6 minus the rounded arc row, not the rounded difference. The exact difference is
// 0.4292 m², yet truncation gives 6 − 5.57 = 0.43 and ceiling gives 6 − 5.58 = 0.42, the reverse
// of rounding the difference itself.
TEST(ManualTableAgreement, FixtureRowsAndTotalsByRoundingMode) {
  CanvasModel c;
  const testing::AreaAgreement a = testing::install_area_agreement(c);
  // Counted 6 m²; deducted 4 + π/2 m²; an excluded 1 m².
  const double arc_m2 = 4.0 + std::numbers::pi / 2.0;
  struct Case {
    const char* mode;
    double arc_row;
    const char* total;
  } cases[] = {{"truncate", 5.57, "合計面積: 0.43 m2"}, {"ceil", 5.58, "合計面積: 0.42 m2"}, {"round", 5.57, "合計面積: 0.43 m2"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    const ManualTable t = build(c, M2, k.mode);
    EXPECT_EQ(manual_total_text(t), k.total);
    EXPECT_NEAR(t.total, 6.0 - k.arc_row, 1e-9);
    // Every listed shape, the excluded one too, must show the canvas's own area rounded in the
    // current mode.
    for (const ManualTableRow* r : shape_rows(t)) {
      EXPECT_DOUBLE_EQ(r->area, _truncate_area(c.get_manual_shape_area_m2(*r->shape), AREA_LIST_DP, k.mode));
    }
    // The canvas keeps the unrounded area whatever the mode; rounding belongs to the table.
    EXPECT_NEAR(c.get_manual_shape_area_m2(*a.manual_arc), arc_m2, 1e-9);
  }
}

}  // namespace
}  // namespace korvane
