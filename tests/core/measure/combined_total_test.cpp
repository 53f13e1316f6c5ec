#include "core/measure/combined_total.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/manual_table.h"
#include "core/measure/measure_table.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::agreement_rect;
using testing::install_area_agreement;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProjectInfo site(double area, double bcr = 0.0, double far = 0.0) {
  ProjectInfo info;
  info.site_area_m2 = area;
  info.allowed_bcr = bcr;
  info.allowed_far = far;
  return info;
}

std::shared_ptr<ManualShape> manual_square(long long id, double x, double side, int group = 0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, 0}, {x + side, 0}, {x + side, side}, {x, side}};
  s->closed = true;
  s->group_id = group;
  s->compute_area();
  return s;
}

// --- Agreement with the tables --------------------------------------------

TEST(CombinedTotal, AreasEqualTheTablesInEveryRoundingMode) {
  // Measure table 32.23 / 32.24 / 32.23; manual: 6 m² minus the deducting
  // shape of 4 m² + a half circle of r 1 m (1.5707 m² at 1° steps).
  struct Case {
    const char* mode;
    double measured, manual;
  };
  for (const Case& c : {Case{"truncate", 32.23, 0.43}, Case{"ceil", 32.24, 0.42}, Case{"round", 32.23, 0.43}}) {
    SCOPED_TRACE(c.mode);
    CanvasModel canvas;
    const auto a = install_area_agreement(canvas);
    const MeasureTable table = build_measure_table(a.figures(), canvas, {1e-06, c.mode});
    const CombinedTotals t = compute_combined_totals(a.figures(), canvas, site(0), c.mode);
    EXPECT_NEAR(t.measured_area_m2, c.measured, 1e-9);
    EXPECT_NEAR(t.measured_area_m2, table.total, 1e-9);
    EXPECT_NEAR(t.manual_area_m2, c.manual, 1e-9);
    EXPECT_NEAR(t.total_area_m2, c.measured + c.manual, 1e-9);
    EXPECT_TRUE(has(combined_summed_text(t), "面積: " + _fmt_round(c.measured + c.manual, 2, true) + " m²"));
    EXPECT_TRUE(has(combined_breakdown_text(t), "面積合計: " + _fmt_round(c.measured + c.manual, 2, true) + " m²"));
    // Lengths: the table's perimeter; manual outlines 10 m + 8 m with the
    // half circle's edge along its arc (π m for its 2 m chord); distance
    // 3 m − 0.8 m deducted.
    EXPECT_NEAR(t.measured_length_m, table.perimeter_mm / 1000.0, 1e-9);
    EXPECT_NEAR(t.manual_length_m, 16.0 + std::numbers::pi, 1e-9);
    EXPECT_NEAR(t.distance_m, 2.2, 1e-9);
    EXPECT_EQ(t.distance_groups_counted, 2);
    EXPECT_EQ(t.distance_groups_excluded, 1);
    EXPECT_TRUE(has(combined_breakdown_text(t), "(2グループ  除外1)"));
    // ×3 on 基準階 (9 + 4 m²): 21.57 (truncate) − 2.34 + 13 × 3, manual 0.43.
    ASSERT_TRUE(t.repeat_total_m2.has_value());
    EXPECT_NEAR(*t.repeat_total_m2, table.repeat_total + c.manual, 1e-9);
    if (std::string(c.mode) == "truncate") EXPECT_NEAR(*t.repeat_total_m2, 58.66, 1e-9);
  }
}

TEST(CombinedTotal, TruncatedRowsAreSummedAsTheTableShowsThem) {
  // 1.239 + 2.349: truncated rows 1.23 + 2.34 = 3.57, rounded 3.59.
  for (auto [mode, want] : {std::pair{"truncate", 3.57}, std::pair{"round", 3.59}, std::pair{"ceil", 3.59}}) {
    CanvasModel canvas;
    EntityList ents = {agreement_rect(1, 0, 0, 1000, 1239, 0), agreement_rect(2, 2000, 0, 1000, 2349, 0)};
    canvas.set_entities(ents);
    const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), mode);
    EXPECT_NEAR(t.total_area_m2, want, 1e-9) << mode;
    EXPECT_NEAR(build_measure_table(ents, canvas, {1e-06, mode}).total, want, 1e-9) << mode;
    EXPECT_TRUE(has(combined_breakdown_text(t), "📐 計測面積: " + _fmt_round(want, 2) + " m²")) << mode;
  }
}

TEST(CombinedTotal, FloorsTakeEachFigureWithItsOwnZoneFactor) {
  CanvasModel canvas;
  const auto a = install_area_agreement(canvas);
  const FloorSummary s = calc_floor_summary(a.figures(), canvas, "truncate");
  ASSERT_EQ(s.floors.size(), 2u);
  // Floor 1: 1階 12.34 + 1.23 + 8 (excluded left out) less the deducting
  // 吹抜 2.34, as the table totals them: the rows as the table lists them.
  EXPECT_EQ(s.floors[0].floor, 1);
  EXPECT_NEAR(s.floors[0].area_m2, 21.57 - 2.34, 1e-9);
  ASSERT_EQ(s.floors[0].groups.size(), 2u);
  EXPECT_EQ(s.floors[0].groups[1].first, "吹抜");
  EXPECT_NEAR(s.floors[0].groups[1].second, -2.34, 1e-9);
  EXPECT_NEAR(calc_floor_summary(a.figures(), canvas, "ceil").floors[0].area_m2, 21.59 - 2.35, 1e-9);
  // Floor 2: the straddling figure at factor 1.5 (9 m², as in the table)
  // and 4 m² in zone B.
  EXPECT_EQ(s.floors[1].floor, 2);
  EXPECT_NEAR(s.floors[1].area_m2, 13.0, 1e-9);
  const MeasureTable table = build_measure_table({a.straddle}, canvas, {1e-06, "round"});
  EXPECT_NEAR(table.total, 9.0, 1e-9);
  EXPECT_NEAR(s.total_floor_area_m2(), 21.57 - 2.34 + 13.0, 1e-9);
}

TEST(CombinedTotal, TsuboAndFloorsFollowTheListRounding) {
  // 42.11 m² is 12.7383 坪; a floor of 4.500 × 1.900 m less 100 mm² is
  // listed 8.54 under 切捨て like its row, not the 8.5499 of the sum.
  struct Case {
    const char* mode;
    const char* tsubo;
    const char* floor;
  };
  for (const Case& c : {Case{"truncate", "(12.73 坪)", "1F: 8.54 m²"}, Case{"ceil", "(12.74 坪)", "1F: 8.55 m²"},
                        Case{"round", "(12.74 坪)", "1F: 8.55 m²"}}) {
    SCOPED_TRACE(c.mode);
    CanvasModel canvas;
    EntityList ents = {agreement_rect(1, 0, 0, 4211, 10000, 0)};
    canvas.set_entities(ents);
    canvas._measure_groups = {MeasureGroup{0, "床", 1}};
    const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), c.mode);
    EXPECT_TRUE(has(combined_summed_text(t), "42.11 m²　" + std::string(c.tsubo)));
    EXPECT_TRUE(has(combined_breakdown_text(t), c.tsubo));

    ents = {agreement_rect(1, 0, 0, 4500, 1900, 0), agreement_rect(2, 0, 3000, 1000, 1000, 1)};
    ents[0]->area = 4500.0 * 1900.0 - 100.0;
    canvas.set_entities(ents);
    canvas._measure_groups = {MeasureGroup{0, "床", 1}, MeasureGroup{1, "二階", 2}};
    const std::string b = combined_breakdown_text(compute_combined_totals(ents, canvas, site(0), c.mode));
    EXPECT_TRUE(has(b, c.floor)) << b;
  }
}

// Three rooms of 1.584, 1.613 and 1.584 m² under 切捨て: listed in m² they
// are 1.58 + 1.61 + 1.58 = 4.77 m², whose conversion is 1.44 坪; listed in
// 坪 they are 0.47 + 0.48 + 0.47 = 1.42 坪. A table in 坪 totals its own
// rows, and the panel beside it shows that same 1.42; without a 坪 table the
// panel converts the m² total, as the workbooks' 坪換算 lines do.
TEST(CombinedTotal, TsuboBesideATsuboTableIsTheSumOfItsRows) {
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1584, 1000, 0), agreement_rect(2, 2000, 0, 1613, 1000, 0),
                     agreement_rect(3, 4000, 0, 1584, 1000, 0)};
  canvas.set_entities(ents);
  const MeasureTable tsubo_table = build_measure_table(ents, canvas, {AREA_UNITS[3].factor, "truncate"});
  EXPECT_NEAR(tsubo_table.total, 1.42, 1e-9);
  double rows = 0.0;
  for (const MeasureTableRow& r : tsubo_table.rows) rows += r.kind == MeasureRowKind::Figure ? r.area : 0.0;
  EXPECT_NEAR(rows, tsubo_table.total, 1e-9);

  CombinedTotals t = compute_combined_totals(ents, canvas, site(0), "truncate");
  EXPECT_NEAR(t.total_area_m2, 4.77, 1e-9);
  EXPECT_NEAR(combined_total_tsubo(t), 1.44, 1e-9);
  EXPECT_TRUE(has(combined_summed_text(t), "面積: 4.77 m²　(1.44 坪)")) << combined_summed_text(t);

  t.measured_listed_in_tsubo = true;
  EXPECT_NEAR(combined_measured_tsubo(t), tsubo_table.total, 1e-9);
  EXPECT_NEAR(combined_total_tsubo(t), tsubo_table.total, 1e-9);
  EXPECT_TRUE(has(combined_summed_text(t), "面積: 4.77 m²　(1.42 坪)")) << combined_summed_text(t);
  const std::string b = combined_breakdown_text(t);
  EXPECT_TRUE(has(b, "📐 計測面積: 4.77 m²　<span style='color:#aaa;'>(1.42 坪)")) << b;
  EXPECT_TRUE(has(b, "面積合計: 4.77 m²　(1.42 坪)")) << b;

  // With traced shapes listed in m², the whole is the sum of the two parts'
  // 坪 as the panel lists them: 1.42 + 3.02 (10 m² ÷ 3.305785 = 3.0250…).
  canvas._manual_shapes = {manual_square(10, 9000, 1000 * std::sqrt(10.0))};
  canvas._manual_shapes[0]->area = 10e6;
  t = compute_combined_totals(ents, canvas, site(0), "truncate");
  t.measured_listed_in_tsubo = true;
  EXPECT_NEAR(combined_manual_tsubo(t), 3.02, 1e-9);
  EXPECT_NEAR(combined_total_tsubo(t), 1.42 + 3.02, 1e-9);
  const std::string both = combined_breakdown_text(t);
  EXPECT_TRUE(has(both, "(3.02 坪)")) << both;
  EXPECT_TRUE(has(both, "面積合計: 14.77 m²　(4.44 坪)")) << both;
  // Both tables in 坪: each part is its table's total.
  t.manual_listed_in_tsubo = true;
  EXPECT_NEAR(combined_manual_tsubo(t), build_manual_table(canvas, {3, "truncate"}).total, 1e-9);
}

// --- Floors ------------------------------------------------------------------

TEST(CombinedTotal, FloorLabelsOrderAndTotalFloorArea) {
  EXPECT_EQ(floor_label(0), "0F");
  EXPECT_EQ(floor_label(2), "2F");
  EXPECT_EQ(floor_label(-1), "B1F");
  EXPECT_EQ(floor_label(-2), "B2F");

  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 1000, 0), agreement_rect(2, 2000, 0, 2000, 1000, 1),
                     agreement_rect(3, 5000, 0, 3000, 1000, 7),  // group 7 is not in the list
                     agreement_rect(4, 9000, 0, 500, 1000, 2)};
  canvas.set_entities(ents);
  canvas._measure_groups = {MeasureGroup{0, "地上", 1}, MeasureGroup{1, "地下", -1}, MeasureGroup{2, "吹抜", 1, true}};
  const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), "truncate");
  // The deduct group subtracts 0.5; the out-of-list figure adds 3, never deducted.
  EXPECT_NEAR(t.total_area_m2, 1.0 + 2.0 + 3.0 - 0.5, 1e-9);
  ASSERT_EQ(t.floors.floors.size(), 2u);
  // The out-of-list figure is on no floor; the void is taken off its floor.
  EXPECT_NEAR(t.floors.total_floor_area_m2(), 1.0 + 2.0 - 0.5, 1e-9);
  const std::string b = combined_breakdown_text(t);
  ASSERT_TRUE(has(b, "B1F: 2.00 m²") && has(b, "1F: 0.50 m²"));
  EXPECT_LT(b.find("B1F"), b.find("　🏢 1F"));
  // 2.5 m² is 0.7562 坪: listed down to 0.75 under 切捨て, as the workbooks do.
  EXPECT_TRUE(has(b, "延べ面積: 2.50 m² (0.75 坪)"));
  EXPECT_TRUE(has(b, "　📐 地上: 1.00 m² (1個)"));
  EXPECT_TRUE(has(b, "　📐 地下: 2.00 m² (1個)"));
  EXPECT_TRUE(has(b, "　📐 吹抜: 0.50 m² (1個)"));  // positive although deducting
  EXPECT_FALSE(has(b, "📐 計測面積"));

  canvas._measure_groups[1].floor = 1;
  const std::string one = combined_breakdown_text(compute_combined_totals(ents, canvas, site(0), "truncate"));
  EXPECT_TRUE(has(one, "　🏢 1F: 2.50 m²"));
  EXPECT_FALSE(has(one, "延べ面積"));
}

// --- Legal check -------------------------------------------------------------

FloorSummary floor_one(double m2) {
  FloorSummary s;
  s.floors.push_back(FloorRecord{1, m2, {{"1階", m2}}});
  return s;
}

TEST(CombinedTotal, LegalCheckComparesTheUnroundedRatio) {
  struct Case {
    double building, allowed;
    const char* shown;
    bool ok;
  };
  const Case cases[] = {
      {60.04, 60, "60.00%", false},  // shown rounded down, but over the limit
      {60.00, 60, "60.00%", true},   // equal to the limit
      {61.27, 60, "61.20%", false},
      {80.00, 0, "80.00%", true},  // no limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.building);
    const auto lc = legal_check(floor_one(c.building), 0.0, site(100, c.allowed, 0));
    ASSERT_TRUE(lc.has_value());
    EXPECT_NEAR(lc->coverage.ratio, c.building, 1e-9);
    EXPECT_EQ(_fmt_round(lc->coverage.shown, 2) + "%", c.shown);
    EXPECT_EQ(lc->coverage.ok, c.ok);
  }
  EXPECT_FALSE(legal_check(floor_one(50), 50, site(0, 60, 200)).has_value());
}

TEST(CombinedTotal, CheckLinesAndOverLimitNotice) {
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 61270, 0)};  // 61.27 m² on floor 1
  canvas.set_entities(ents);
  CombinedTotals t = compute_combined_totals(ents, canvas, site(100, 60, 0), "truncate");
  const std::string summed = combined_summed_text(t);
  const std::string breakdown = combined_breakdown_text(t);
  EXPECT_TRUE(has(summed, "敷地面積: 100.00 m²"));
  EXPECT_TRUE(has(summed, "font-weight:bold;'>建蔽率: 61.20% (指定60%) NG</span>"));
  EXPECT_TRUE(has(summed, "容積率: 61.20% OK"));  // no limit, no bracket
  EXPECT_TRUE(has(summed, "⚠ 建蔽率61.3%超過"));
  EXPECT_TRUE(has(breakdown, "敷地: 100.00 m²"));
  EXPECT_TRUE(has(breakdown, "color:#f44336;'>建蔽率: 61.20% (指定60%) NG"));
  EXPECT_FALSE(has(breakdown, "超過"));

  // 60.04 % against 60: shown 60.00 %, NG in the record and the notice.
  ents[0]->area = 1000.0 * 60040.0;
  t = compute_combined_totals(ents, canvas, site(100, 60, 0), "truncate");
  ASSERT_TRUE(t.floors.legal);
  EXPECT_FALSE(t.floors.legal->coverage.ok);
  EXPECT_TRUE(has(combined_summed_text(t), "建蔽率: 60.00% (指定60%) NG"));
  EXPECT_TRUE(has(combined_summed_text(t), "⚠ 建蔽率60.0%超過"));

  // Site area 0: no check lines at all.
  t = compute_combined_totals(ents, canvas, site(0, 60, 0), "truncate");
  EXPECT_FALSE(has(combined_summed_text(t), "法規チェック"));
  EXPECT_FALSE(has(combined_breakdown_text(t), "法規チェック"));
}

TEST(CombinedTotal, RatiosFallBackToTheTotalArea) {
  // All groups on floor 2: coverage from T (manual and deduct included),
  // floor-area ratio from the floor sum, the void taken off as in T.
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 10000, 0), agreement_rect(2, 2000, 0, 1000, 2000, 1)};
  canvas.set_entities(ents);
  canvas._measure_groups = {MeasureGroup{0, "2階", 2}, MeasureGroup{1, "2階吹抜", 2, true}};
  canvas._manual_shapes = {manual_square(0, 10000, 2000)};  // 4 m²
  CombinedTotals t = compute_combined_totals(ents, canvas, site(100), "truncate");
  ASSERT_TRUE(t.floors.legal);
  EXPECT_NEAR(t.floors.legal->coverage.ratio, 10.0 - 2.0 + 4.0, 1e-9);
  EXPECT_NEAR(t.floors.legal->floor_area_ratio.ratio, 10.0 - 2.0, 1e-9);

  // Only manual shapes: the summary is empty, both ratios from T.
  t = compute_combined_totals({}, canvas, site(100), "truncate");
  EXPECT_TRUE(t.floors.floors.empty());
  EXPECT_NEAR(t.floors.legal->coverage.ratio, 4.0, 1e-9);
  EXPECT_NEAR(t.floors.legal->floor_area_ratio.ratio, 4.0, 1e-9);
  EXPECT_TRUE(has(combined_breakdown_text(t), "📌 手動面積: 4.00 m²　"));

  // Nothing measured: the summed view shows only the no-data text, the
  // breakdown the check lines at 0.00 % OK.
  canvas._manual_shapes.clear();
  t = compute_combined_totals({}, canvas, site(100, 60, 200), "truncate");
  EXPECT_EQ(combined_summed_text(t), "<span style='color:#888;'>計測データなし</span>");
  const std::string b = combined_breakdown_text(t);
  EXPECT_TRUE(has(b, "建蔽率: 0.00% (指定60%) OK"));
  EXPECT_TRUE(has(b, "容積率: 0.00% (指定200%) OK"));
  EXPECT_FALSE(has(b, "計測データなし"));
}

// --- Views -------------------------------------------------------------------

TEST(CombinedTotal, EmptyStates) {
  CanvasModel canvas;
  CombinedTotals t = compute_combined_totals({}, canvas, site(0), "truncate");
  EXPECT_EQ(combined_summed_text(t), "<span style='color:#888;'>計測データなし</span>");
  EXPECT_EQ(combined_breakdown_text(t), "<span style='color:#888;'>計測データなし</span>");

  auto empty_group = std::make_shared<DistanceGroup>();
  empty_group->name = "距離1";
  canvas._dist_groups = {empty_group};
  t = compute_combined_totals({}, canvas, site(0), "truncate");
  EXPECT_EQ(combined_summed_text(t), "");
  EXPECT_EQ(combined_breakdown_text(t), "<span style='color:#888;'>計測データなし</span>");
}

TEST(CombinedTotal, DeductGroupLowersTheAreaButAddsItsPerimeter) {
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 1000, 0), agreement_rect(2, 2000, 0, 2000, 2000, 1)};
  canvas.set_entities(ents);
  canvas._measure_groups = {MeasureGroup{0, "床", 1}, MeasureGroup{1, "控除", 1, true}};
  const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), "truncate");
  EXPECT_NEAR(t.total_area_m2, -3.0, 1e-9);
  EXPECT_NEAR(t.measured_length_m, 4.0 + 8.0, 1e-9);
  const std::string s = combined_summed_text(t);
  // The area leads the panel; the perimeters follow as the length total.
  EXPECT_TRUE(has(s, "m合計: 12.00 m"));
  EXPECT_FALSE(has(s, "総合計"));
  EXPECT_TRUE(has(s, "(計測辺 12.00m)"));
  EXPECT_TRUE(has(s, "面積: -3.00 m²"));
  EXPECT_LT(s.find("面積: -3.00"), s.find("m合計"));
  EXPECT_FALSE(has(s, "繰り返し込み"));

  // Equal areas cancel: an area of exactly 0 shows no area line.
  ents[0]->points = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
  ents[0]->area = 4'000'000.0;
  const CombinedTotals zero = compute_combined_totals(ents, canvas, site(0), "truncate");
  EXPECT_FALSE(has(combined_summed_text(zero), "面積:"));
  EXPECT_FALSE(has(combined_breakdown_text(zero), "面積合計"));
}

TEST(CombinedTotal, TinyManualLengthIsHiddenAndExcludedCountsOnlyInCount) {
  CanvasModel canvas;
  auto tiny = std::make_shared<ManualShape>(0);
  tiny->vertices = {{0, 0}, {0.4, 0}, {0.4, 0.1}};  // outline ≈ 0.91 mm
  tiny->closed = true;
  tiny->compute_area();
  canvas._manual_shapes = {tiny};
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 1000, 0), agreement_rect(2, 2000, 0, 1000, 1000, 0)};
  ents[1]->subtract = true;
  canvas.set_entities(ents);
  const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), "truncate");
  const std::string b = combined_breakdown_text(t);
  EXPECT_FALSE(has(b, "手動辺合計"));
  EXPECT_FALSE(has(combined_summed_text(t), "手動辺"));
  EXPECT_TRUE(has(b, "📐 辺合計: 4.00 m　<span style='color:#aaa;'>(2個)</span>"));
}

TEST(CombinedTotal, RepetitionCountsTheListRoundedSubtotalThreeTimes) {
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 1239, 0), agreement_rect(2, 2000, 0, 1000, 2349, 1)};
  canvas.set_entities(ents);
  canvas._measure_groups = {MeasureGroup{0, "基準階", 1, false, 3}, MeasureGroup{1, "控除", 1, true, 3}};
  const CombinedTotals t = compute_combined_totals(ents, canvas, site(0), "truncate");
  ASSERT_TRUE(t.repeat_total_m2.has_value());
  EXPECT_NEAR(*t.repeat_total_m2, 1.23 * 3 - 2.34 * 3, 1e-9);
  EXPECT_TRUE(has(combined_summed_text(t), "繰り返し込み: -3.33 m²"));
  EXPECT_FALSE(has(combined_breakdown_text(t), "繰り返し込み"));
}

TEST(CombinedTotal, GroupNamesAreShownAsText) {
  CanvasModel canvas;
  EntityList ents = {agreement_rect(1, 0, 0, 1000, 1000, 0), agreement_rect(2, 2000, 0, 1000, 1000, 1)};
  canvas.set_entities(ents);
  canvas._measure_groups = {MeasureGroup{0, "<b>A&B</b>", 1}, MeasureGroup{1, "B", 1}};
  const std::string b = combined_breakdown_text(compute_combined_totals(ents, canvas, site(0), "truncate"));
  EXPECT_TRUE(has(b, "&lt;b&gt;A&amp;B&lt;/b&gt;: 1.00 m²"));
}

}  // namespace
}  // namespace korvane
