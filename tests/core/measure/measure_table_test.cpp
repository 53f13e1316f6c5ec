/*
 * Drives build_measure_table on small in-memory drawings and compares the rows, totals and footer
 * texts it returns. Most tests install figures in a CanvasModel, adjust groups, overrides or flags
 * on that canvas, then call build() and look rows up by kind or by figure. Figures are shared
 * pointers, so a change made through the fixture's handle also reaches the canvas. A returned
 * table is a snapshot, which is why tests build again after each change. The agreement drawing has
 * three groups, plain, deducted and repeated three times, and its expected figures recur across
 * tests.
 */
#include "core/measure/measure_table.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/tools/override_keys.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing::AreaAgreement;
using testing::agreement_rect;
using testing::install_area_agreement;

// Keeps the table's row order, so an index into the result is the display position among rows of
// that kind. A kind that does not occur gives an empty list, which the tests use to prove that
// headers or subtotals are absent.
std::vector<std::string> texts_of(const MeasureTable& t, MeasureRowKind kind) {
  std::vector<std::string> out;
  for (const auto& r : t.rows)
    if (r.kind == kind) out.push_back(r.text);
  return out;
}

// Matches by pointer identity, not by entity id. The result points into t.rows, so the table has
// to stay alive while it is used. It is null for a figure that is not listed, so dereferencing it
// directly presumes the figure has a row.
const MeasureTableRow* row_of(const MeasureTable& t, const EntityPtr& e) {
  for (const auto& r : t.rows)
    if (r.kind == MeasureRowKind::Figure && r.figure == e) return &r;
  return nullptr;
}

// The unit is an index into AREA_UNITS and must be valid there: 0 leaves mm² as they are, 1 is m2
// and 3 is 坪. Only the factor reaches the table; the unit name is passed separately when the total
// text is made.
MeasureTable build(const EntityList& ents, CanvasModel& c, const std::string& mode = "truncate",
                   int unit = DEFAULT_AREA_UNIT) {
  return build_measure_table(ents, c, {AREA_UNITS[unit].factor, mode});
}

// A canvas with one default group and the given figures selected in order.
EntityList install_plain(CanvasModel& c, const EntityList& figs) {
  // Replaces whatever entities the canvas held, so a second call on the same canvas starts a new
  // drawing.
  c.set_entities(figs);
  long long seq = 0;
  for (const EntityPtr& e : figs) {
    e->selected = true;
    // The sequence number decides the figure number: the first figure passed gets 0 and is
    // labelled 1-A, the second gets 1 and is labelled 1-B.
    e->extra_mut()._measure_seq = seq++;
  }
  // Leaves the counter at the next unused number, for example 2 after two figures, so that a later
  // measurement would not reuse one.
  c._measure_seq_counter = seq;
  return figs;
}

// Guards the fixture itself. The other tests take its areas and scale factors for granted, so a
// failure here explains failures further down.
TEST(MeasureTableAgreement, FixtureAreasHoldByConstruction) {
  CanvasModel c;
  const AreaAgreement a = install_area_agreement(c);
  // The stored areas are the outlines' own areas.
  for (const EntityPtr& e : {a.f1, a.f2, a.f3, a.excluded, a.straddle, a.zone2}) {
    // The absolute value makes the check independent of the direction in which the outline is
    // drawn.
    EXPECT_NEAR(std::abs(_precision_shoelace(e->points)), e->area, 1e-6) << e->entity_id;
  }
  // These factors return in the perimeter expected by the next test, where the straddling figure
  // counts 8000 × 1.5 and the one in the second zone 4000 × 2.
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_entity(*a.straddle), 1.5);
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_entity(*a.zone2), 2.0);
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_entity(*a.f1), 1.0);
  EXPECT_DOUBLE_EQ(entity_perimeter_mm(*a.hatch), 16000.0);
}

// The table of the agreement drawing in every rounding mode: rows rounded
// one by one, subtotals and totals the sums of the rows as shown, the deduct
// group subtracted, the ×3 group tripled only in the repetition total.
TEST(MeasureTableAgreement, RowsSubtotalsAndTotalsPerRoundingMode) {
  // Worked for truncate: 12.34 + 1.23 + 8.00 = 21.57, with the excluded 2.00 left out; 21.57 −
  // 2.34 + 13.00 = 32.23. The repetition total adds two more rounds of the last group: 32.23 + 2 ×
  // 13.00 = 58.23. Round reaches the same 32.23 from different rows, so the row texts are needed
  // to tell the two modes apart.
  struct Case {
    const char* mode;
    std::vector<std::string> areas;  // figure rows in display order
    std::vector<std::string> subtotals;
    double total, repeat_total;
    const char* total_text;
  } cases[] = {
      {"truncate",
       {"12.34", "1.23", "8.00", "2.00", "2.34", "9.00", "4.00"},
       {"  小計: 21.57  (3個)", "  小計: 2.34  (1個)", "  小計: 13.00  (2個)  ×3 = 39.00"},
       32.23, 58.23,
       "合計面積: 32.23 m2  <span style='color:#888; font-size:10px;'>(除外: 1件)</span>  ／ 繰り返し込み: 58.23 m2"},
      {"ceil",
       {"12.35", "1.24", "8.00", "2.00", "2.35", "9.00", "4.00"},
       {"  小計: 21.59  (3個)", "  小計: 2.35  (1個)", "  小計: 13.00  (2個)  ×3 = 39.00"},
       32.24, 58.24,
       "合計面積: 32.24 m2  <span style='color:#888; font-size:10px;'>(除外: 1件)</span>  ／ 繰り返し込み: 58.24 m2"},
      {"round",
       {"12.34", "1.24", "8.00", "2.00", "2.35", "9.00", "4.00"},
       {"  小計: 21.58  (3個)", "  小計: 2.35  (1個)", "  小計: 13.00  (2個)  ×3 = 39.00"},
       32.23, 58.23,
       "合計面積: 32.23 m2  <span style='color:#888; font-size:10px;'>(除外: 1件)</span>  ／ 繰り返し込み: 58.23 m2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    // A new canvas and fixture for each mode keeps one case from affecting the next.
    CanvasModel c;
    const AreaAgreement a = install_area_agreement(c);
    EntityList sel = a.figures();
    std::reverse(sel.begin(), sel.end());  // the table orders by figure number
    const MeasureTable t = build(sel, c, k.mode);
    std::vector<std::string> areas, labels;
    double included_sum = 0.0;
    for (const auto& r : t.rows) {
      // Headers and subtotals are rows too, and would otherwise put their texts between the figure
      // rows.
      if (r.kind != MeasureRowKind::Figure) continue;
      areas.push_back(r.area_text);
      labels.push_back(r.label);
    }
    EXPECT_EQ(areas, k.areas);
    EXPECT_EQ(labels, (std::vector<std::string>{"1-A", "1-B", "1-C", "✕1-D", "1-E", "1-F", "1-G"}));
    // The header count includes the excluded figure, so the first group says 4 here while its
    // subtotal says 3.
    EXPECT_EQ(texts_of(t, MeasureRowKind::Header),
              (std::vector<std::string>{"▼ 1階 (4個)", "▼ 吹抜  【差引−】 (1個)", "▼ 基準階  【×3】 (2個)"}));
    EXPECT_EQ(texts_of(t, MeasureRowKind::Subtotal), k.subtotals);
    EXPECT_NEAR(t.total, k.total, 1e-9);
    EXPECT_NEAR(t.repeat_total, k.repeat_total, 1e-9);
    EXPECT_EQ(measure_total_text(t, "m2"), k.total_text);
    EXPECT_EQ(t.excluded, 1);
    // Listed counts the excluded figure as well: six included plus one excluded.
    EXPECT_EQ(t.listed, 7);
    // The perimeter of the included figures at real size; the deduct group
    // adds, the excluded figure does not.
    const double perim = 2 * (1000 + 12340.1) + 2 * (1000 + 1239) + 16000 + 2 * (1000 + 2349) + 8000 * 1.5 + 4000 * 2;
    EXPECT_NEAR(t.perimeter_mm, perim, 1e-6);
    // The sum is 26680.2 + 4478 + 16000 + 6698 + 12000 + 8000 = 73856.2 mm. It shows as 73.86 m
    // even under truncate, so the area rounding mode does not apply to it, and the repeated group
    // counts once.
    EXPECT_EQ(measure_perimeter_text(t), "選択図形 辺合計: 73.86 m");
    // With no thickness or slope set, these are empty optionals rather than zero, which is what
    // keeps them out of the total text.
    EXPECT_FALSE(t.volume_m3);
    EXPECT_FALSE(t.slope_area_m2);
    // The total is the signed sum of the shown rows.
    for (const auto& r : t.rows) {
      if (r.kind != MeasureRowKind::Figure || r.excluded) continue;
      // Group index 1 is the deduct group. r.area is the value after rounding, so this sum would
      // miss the total if the table added raw areas and rounded at the end.
      included_sum += (r.figure->measure_group == 1 ? -1 : 1) * r.area;
    }
    EXPECT_NEAR(included_sum, k.total, 1e-9);
  }
}

// Several cases sit on values that binary doubles cannot hold exactly. 0.29 × 100 comes out just
// under 29, so a bare floor would show 0.28; 1.1 × 100 comes out just over 110, so a bare ceil
// would show 1.11. The expected texts require the rounding to absorb such noise while still
// lifting a true 1.231 to 1.24.
TEST(MeasureTableRounding, RowAreasPerModeAndUnit) {
  struct Case {
    double area_mm2;
    int unit;
    const char* mode;
    const char* shown;
  } cases[] = {
      {1'239'990, 1, "truncate", "1.23"}, {1'231'000, 1, "ceil", "1.24"},  {1'235'000, 1, "round", "1.24"},
      {1'234'999, 1, "round", "1.23"},    {290'000, 1, "truncate", "0.29"}, {290'000, 1, "ceil", "0.29"},
      {290'000, 1, "round", "0.29"},      {1'100'000, 1, "ceil", "1.10"},   {4'350'000, 1, "truncate", "4.35"},
      {4'350'000, 1, "ceil", "4.35"},     {1'000'000, 3, "truncate", "0.30"}, {1'000'000, 3, "ceil", "0.31"},
      {1'000'000, 0, "truncate", "1,000,000.00"}, {1'000'000, 2, "truncate", "10,000.00"},
      {1'239'990, 1, "", "1.23"},  // an empty mode truncates
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.area_mm2) + " " + k.mode + " unit " + std::to_string(k.unit));
    CanvasModel c;
    // A width of 1000 and a height of area / 1000 give the wanted area, for example 1000 × 1239.99
    // = 1,239,990 mm².
    auto e = agreement_rect(1, 0, 0, 1000, k.area_mm2 / 1000, 0);
    install_plain(c, {e});
    const MeasureTable t = build({e}, c, k.mode, k.unit);
    // A single group produces neither header nor subtotal, so the figure is the only row and can
    // be read at index 0.
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].area_text, k.shown);
    // With one included row the total has to repeat that row's text, thousands separators
    // included.
    EXPECT_EQ(measure_total_text(t, AREA_UNITS[k.unit].name),
              std::string("合計面積: ") + k.shown + " " + AREA_UNITS[k.unit].name);
  }
  // 1,000,000 real mm² is 0.302500000363 坪 before the row rounding.
  EXPECT_DOUBLE_EQ(1'000'000 * AREA_UNITS[3].factor, 0.302500000363);
}

TEST(MeasureTableUnits, TsuboChangesAreasButNotVolumeSlopeOrPerimeter) {
  CanvasModel c;
  const AreaAgreement a = install_area_agreement(c);
  // Without a thickness and a slope on some group, the two optionals compared below would be empty
  // and there would be nothing to compare.
  c._measure_groups[0].thickness_mm = 100;
  c._measure_groups[0].slope_ratio = 0.5;
  const MeasureTable m2 = build(a.figures(), c, "truncate", 1);
  const MeasureTable tsubo = build(a.figures(), c, "truncate", 3);
  EXPECT_EQ(row_of(tsubo, a.f1)->area_text, "3.73");  // 12.3401 m² × 0.3025… = 3.7328…
  EXPECT_NE(m2.total, tsubo.total);
  // An ASSERT, because the lines below dereference the optionals and that is undefined when they
  // are empty.
  ASSERT_TRUE(m2.volume_m3 && tsubo.volume_m3 && m2.slope_area_m2 && tsubo.slope_area_m2);
  // Volume comes from the area in m², whatever unit is displayed. Deriving it from the rounded 坪
  // value would change the result with the chosen unit.
  EXPECT_DOUBLE_EQ(*m2.volume_m3, *tsubo.volume_m3);
  EXPECT_DOUBLE_EQ(*m2.slope_area_m2, *tsubo.slope_area_m2);
  EXPECT_DOUBLE_EQ(m2.perimeter_mm, tsubo.perimeter_mm);
}

// 10,000,000 and 2,500,000 mm² make 10.00 + 2.50 = 12.50 m². The same two figures are then counted
// under a plain group, a deduct group and no group at all.
TEST(MeasureTableGroups, OneGroupHasNoHeadersAndItsDeductStillCounts) {
  CanvasModel c;
  auto e1 = agreement_rect(1, 0, 0, 1000, 10000, 0);
  auto e2 = agreement_rect(2, 2000, 0, 1000, 2500, 0);
  install_plain(c, {e1, e2});
  MeasureTable t = build({e1, e2}, c);
  EXPECT_TRUE(texts_of(t, MeasureRowKind::Header).empty());
  EXPECT_TRUE(texts_of(t, MeasureRowKind::Subtotal).empty());
  EXPECT_NEAR(t.total, 12.5, 1e-12);
  c._measure_groups[0].deduct = true;
  t = build({e1, e2}, c);
  EXPECT_NEAR(t.total, -12.5, 1e-12);
  // The sign is kept in the text, and the repetition part is missing because nothing is repeated.
  EXPECT_EQ(measure_total_text(t, "m2"), "合計面積: -12.50 m2");
  // No group list at all: one unnamed bucket, counted.
  c._measure_groups.clear();
  // The deduct flag went away with the group list, so the same figures count as positive again.
  t = build({e1, e2}, c);
  EXPECT_TRUE(texts_of(t, MeasureRowKind::Header).empty());
  EXPECT_NEAR(t.total, 12.5, 1e-12);
}

TEST(MeasureTableGroups, OutOfListIndexGoesUnderTheFirstHeaderWithItsLayer) {
  CanvasModel c;
  const AreaAgreement a = install_area_agreement(c);
  // Valid indexes are 0 to 2 here, so 7 lies past the end and the −1 below lies before the start.
  // Both fall back to the first group for summing, while the row's group column shows the figure's
  // layer, or "0" when the layer is blank.
  a.f3->measure_group = 7;
  a.f3->layer = "  ";
  a.f2->measure_group = -1;
  const MeasureTable t = build(a.figures(), c);
  // Rows under "1階": f1, f2, hatch, excluded, then f3 in figure order.
  std::vector<std::string> first_group;
  bool in_first = false;
  for (const auto& r : t.rows) {
    // rfind with position 0 is a prefix test. The flag holds until the next header, so it covers
    // the figure rows that belong to the first one.
    if (r.kind == MeasureRowKind::Header) in_first = r.text.rfind("▼ 1階", 0) == 0;
    if (in_first && r.kind == MeasureRowKind::Figure) first_group.push_back(r.group);
  }
  EXPECT_EQ(first_group, (std::vector<std::string>{"1階", "A-ROOM", "1階", "1階", "0"}));
  EXPECT_EQ(texts_of(t, MeasureRowKind::Header)[0], "▼ 1階 (5個)");
  EXPECT_EQ(texts_of(t, MeasureRowKind::Subtotal)[0], "  小計: 23.91  (4個)");  // 21.57 + 2.34
  // A group that has lost its last figure still keeps its header, with a count of 0.
  EXPECT_EQ(texts_of(t, MeasureRowKind::Header)[1], "▼ 吹抜  【差引−】 (0個)");
  // Leaving the deduct group turns the 2.34 from subtracted to added, so the total rises by twice
  // that: 32.23 + 4.68 = 36.91.
  EXPECT_NEAR(t.total, 23.91 + 13.0, 1e-9);
}

TEST(MeasureTableExclusion, ExcludedRowsAreShownButCountNowhere) {
  CanvasModel c;
  const AreaAgreement a = install_area_agreement(c);
  c._measure_groups[0].thickness_mm = 200;
  c._measure_groups[0].slope_ratio = 0.4;
  MeasureTable t = build(a.figures(), c);
  const MeasureTableRow* r = row_of(t, a.excluded);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->excluded);
  EXPECT_EQ(r->label, "✕1-D");  // no add-on marks on an excluded figure
  EXPECT_EQ(r->tooltip, "手動で除外(−)に設定した図形です（「除外」ボタンで算入へ戻せます）");
  // Volume and slope of group 0 count f1, f2 and the hatch only.
  // Listed 12.34, 1.23 and 8.00 m²: 2.468 + 0.246 + 1.600 m³ and
  // 13.29 + 1.32 + 8.61 m² (× 1.0770, cut to two places).
  ASSERT_TRUE(t.volume_m3);
  EXPECT_DOUBLE_EQ(*t.volume_m3, 4.314);
  EXPECT_DOUBLE_EQ(*t.slope_area_m2, 23.22);

  // This flag changes only the explanation in the tooltip; the figure is out of the sums either
  // way.
  a.excluded->_auto_subtracted = true;
  t = build(a.figures(), c);
  EXPECT_EQ(row_of(t, a.excluded)->tooltip,
            "内部の穴として自動で除外(−)算入された図形です（「除外」ボタンで算入へ戻せます）");
  // Including it again adds its 2.00 to the first group and to the total.
  a.excluded->subtract = false;
  // Clearing both values removes the volume and slope parts, so the total text below can be
  // compared in full.
  c._measure_groups[0].thickness_mm = 0;
  c._measure_groups[0].slope_ratio = 0;
  t = build(a.figures(), c);
  EXPECT_EQ(texts_of(t, MeasureRowKind::Subtotal)[0], "  小計: 23.57  (4個)");
  EXPECT_NEAR(t.total, 34.23, 1e-9);
  EXPECT_EQ(t.excluded, 0);
  // 32.23 + 2.00 = 34.23, and with the two extra rounds of 13.00 it is 60.23. The exclusion note
  // disappears when nothing is excluded.
  EXPECT_EQ(measure_total_text(t, "m2"), "合計面積: 34.23 m2  ／ 繰り返し込み: 60.23 m2");
}

// With several groups an empty selection still lists the headers, but no subtotals, and the texts
// show a dash instead of 0.00. With a single group the table has no rows at all.
TEST(MeasureTableEmpty, EmptySelection) {
  CanvasModel c;
  install_area_agreement(c);
  MeasureTable t = build({}, c);
  EXPECT_EQ(texts_of(t, MeasureRowKind::Header),
            (std::vector<std::string>{"▼ 1階 (0個)", "▼ 吹抜  【差引−】 (0個)", "▼ 基準階  【×3】 (0個)"}));
  EXPECT_TRUE(texts_of(t, MeasureRowKind::Subtotal).empty());
  EXPECT_EQ(measure_total_text(t, "m2"), "合計面積: ―");
  EXPECT_EQ(measure_perimeter_text(t), "選択図形 辺合計: ―");
  CanvasModel one;
  t = build({}, one);
  EXPECT_TRUE(t.rows.empty());
  // Deleted and zero-area entries are not listed.
  auto z = agreement_rect(1, 0, 0, 0, 100, 0);
  auto d = agreement_rect(2, 0, 0, 100, 100, 0);
  // One figure fails on its zero width, the other only on this flag, since its own area is 10,000
  // mm².
  d->deleted = true;
  install_plain(one, {z, d});
  t = build({z, d}, one);
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(measure_total_text(t, "m2"), "合計面積: ―");
}

// Volume and slope marks come from the add-on functions: a per-figure
// override, a group value, both on one figure, and a deduct group.
TEST(MeasureTableAddons, VolumeAndSlopeMarksAndTotals) {
  CanvasModel c;
  const AreaAgreement a = install_area_agreement(c);
  const EntityList all = a.figures();
  set_override(c._measure_thickness_overrides, *a.f1, 150.0, &all);
  // Reaches both figures of the third group, the straddling one and the one in the second zone,
  // without an override on either.
  c._measure_groups[2].slope_ratio = 0.4;
  c._measure_groups[1].thickness_mm = 12.5;  // the deduct group
  // Together with the thickness below, this gives one figure both marks, which fixes their order:
  // volume first, then slope, in the label and in the tooltip lines.
  set_override(c._measure_slope_overrides, *a.f2, 0.4, &all);
  set_override(c._measure_thickness_overrides, *a.f2, 100.0, &all);
  const MeasureTable t = build(all, c);

  EXPECT_EQ(row_of(t, a.f1)->label, "1-A ▦");
  EXPECT_EQ(row_of(t, a.f1)->tooltip, "体積: 12.34㎡ × 150mm = 1.851㎥");
  EXPECT_EQ(row_of(t, a.f2)->label, "1-B ▦ 📐");
  // A slope of 0.4 gives √(1 + 0.16) = 1.0770 and an angle of 21.8°; 1.23 × 1.0770 = 1.3247, cut
  // to 1.32.
  EXPECT_EQ(row_of(t, a.f2)->tooltip,
            "体積: 1.23㎡ × 100mm = 0.123㎥\n勾配補正: 1.23㎡ × 1.0770（4寸勾配（21.8°））= 1.32㎡");
  EXPECT_EQ(row_of(t, a.f3)->label, "1-E ▦");
  EXPECT_EQ(row_of(t, a.f3)->tooltip, "体積: 2.34㎡ × 12.5mm = 0.029㎥");
  EXPECT_EQ(row_of(t, a.straddle)->label, "1-F 📐");
  EXPECT_EQ(row_of(t, a.straddle)->tooltip, "勾配補正: 9.00㎡ × 1.0770（4寸勾配（21.8°））= 9.69㎡");
  EXPECT_EQ(row_of(t, a.hatch)->label, "1-C");
  EXPECT_TRUE(row_of(t, a.hatch)->tooltip.empty());

  // Each tooltip's area is the row's listed area (切捨て: 1.239 lists as
  // 1.23, 2.349 as 2.34) and its result that area times the number shown,
  // rounded the same way. Totals: the listed rows, deduct negative, no
  // repetition: 1.851 + 0.123 − 0.029 m³, and 1.32 + 9.69 + 4.30 m²
  // (4.00 × 1.0770 = 4.308).
  ASSERT_TRUE(t.volume_m3 && t.slope_area_m2);
  EXPECT_DOUBLE_EQ(*t.volume_m3, 1.945);
  EXPECT_DOUBLE_EQ(*t.slope_area_m2, 15.31);
  // The same figures as the add-on builders give.
  const auto names = c._measure_group_names();
  // Ties the table's footer to the separate volume and slope listings, so the two cannot drift
  // apart for the same selection.
  EXPECT_DOUBLE_EQ(*t.volume_m3, build_volume_rows(all, {}, &c, &names).total_m3);
  EXPECT_DOUBLE_EQ(*t.slope_area_m2, build_slope_rows(all, {}, &c, &names).total_m2);
  EXPECT_EQ(measure_total_text(t, "m2"),
            "合計面積: 32.23 m2  <span style='color:#888; font-size:10px;'>(除外: 1件)</span>  ／ 繰り返し込み: 58.23 m2"
            "  ／ 体積: 1.945 m³  ／ 勾配補正後: 15.31 m²");
}

TEST(MeasureTableOrder, UnnumberedFiguresLastInSelectionOrder) {
  CanvasModel c;
  auto a = agreement_rect(1, 0, 0, 100, 100, 0);
  auto b = agreement_rect(2, 200, 0, 100, 100, 0);
  auto u1 = agreement_rect(3, 400, 0, 100, 100, 0);
  auto u2 = agreement_rect(4, 600, 0, 100, 100, 0);
  // Installing b first separates figure number from entity id: b has id 2 but becomes 1-A.
  install_plain(c, {b, a});  // b gets number 0, a number 1
  // Added directly to the canvas, so these two get no sequence number and are labelled "---".
  c.entities.push_back(u1);
  c.entities.push_back(u2);
  const FigureNumberMap nums = c.figure_number_map();
  // u2 stays ahead of u1 because it came first in the input, so unnumbered figures must not be
  // reordered by id.
  EXPECT_EQ(sort_by_figure_number({u2, a, u1, b}, nums), (EntityList{b, a, u2, u1}));
  EXPECT_TRUE(sort_by_figure_number({}, nums).empty());
  const MeasureTable t = build({u2, a, u1, b}, c);
  std::vector<std::string> labels;
  for (const auto& r : t.rows) labels.push_back(r.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"1-A", "1-B", "---", "---"}));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Truncation turns 0.0042 m² into 0.00, so a real figure would seem to have no area. In the unit
// with index 0 the same sliver shows 4,200.00 and needs no mark, so the flag depends on the
// displayed value and not on the size itself.
TEST(MeasureTableFlags, ARowShowingZeroIsMarked) {
  // A 4200 × 1 mm sliver (0.0042 m²) beside a 3 × 2 m room.
  CanvasModel c;
  auto sliver = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 1);
  sliver->points = {{0, 0}, {4200, 0}, {4200, 1}, {0, 1}};
  sliver->area = 4200;
  auto room = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 2);
  room->points = {{0, 100}, {3000, 100}, {3000, 2100}, {0, 2100}};
  room->area = 6e6;
  install_plain(c, {sliver, room});
  struct Case {
    int unit;
    bool flagged;
  };
  for (const Case k : {Case{DEFAULT_AREA_UNIT, true}, Case{0, false}}) {
    SCOPED_TRACE(k.unit);
    const MeasureTable t = build({sliver, room}, c, "truncate", k.unit);
    const MeasureTableRow* s = row_of(t, sliver);
    const MeasureTableRow* r = row_of(t, room);
    ASSERT_TRUE(s && r);
    EXPECT_EQ(s->rounds_to_zero, k.flagged);
    EXPECT_EQ(s->label.ends_with(" ⚠"), k.flagged) << s->label;
    EXPECT_EQ(s->tooltip.find("0.00 に丸められる") != std::string::npos, k.flagged);
    // The room shows 6.00 m², which proves that the mark belongs to single rows and not to the
    // whole table.
    EXPECT_FALSE(r->rounds_to_zero);
    EXPECT_FALSE(r->label.ends_with(" ⚠"));
  }
}

}  // namespace
}  // namespace korvane
