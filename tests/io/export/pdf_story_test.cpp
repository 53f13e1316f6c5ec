// The report's flowables read directly: calculation-basis rows, triangle
// tables, the area list and its totals, distances, verification and the
// combined story. Values are known by construction.
#include "core/conversion/hatch_rings.h"
#include "core/canvas/distance_records.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "io/export/pdf_fixtures.h"
#include "support/manual_shapes.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

using namespace testing_pdf;
using testing_workbook::rect;
using testing_workbook::rect_shape;

// Qt needs a GUI application object before fonts and painters can be used. Creating it in
// SetUpTestSuite does that once, ahead of the first test of the suite, so the single tests need no
// set-up of their own.
class PdfStory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_app(); }
};

// Params are display strings with their unit, such as "2730.5 mm", so the code under test has to
// read the number back out of the text. Fields other than name and params keep their defaults.
FormulaRecord record(std::string name, ParamList params = {}) {
  FormulaRecord f;
  f.formula_name = std::move(name);
  f.params = std::move(params);
  return f;
}

// Works on whole strings, so a character of several bytes is never split: 45 copies of 面 are 135
// bytes in UTF-8, and a cut at 40 characters must leave 120 bytes, not 40.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}


TEST_F(PdfStory, SimplifiedBasisRows) {
  struct Case {
    const char* what;
    FormulaRecord rec;
    double area_mm2;
    BasisRows rows;
  };
  const double pi = std::numbers::pi;
  // Each area is given apart from the params, which lets a case make the two disagree. The
  // rectangle agrees: 2730.5 × 1820 mm is 4.96951 m², printed 4.9695, and both sides take four
  // decimals because 2.7305 m does not fit in three. The square's sides give 1 m² against a stated
  // 2 m², so no side or product may be printed and the coordinate method is named instead.
  const std::vector<Case> cases = {
      {"rectangle needing a fourth decimal",
       record("長方形", {{"幅  W", "2730.5 mm"}, {"高さ H", "1820 mm"}}),
       2730.5 * 1820,
       {{"形状", "長方形"}, {"幅", "2.7305 m"}, {"高さ", "1.8200 m"}, {"計算", "2.7305 × 1.8200 = 4.9695 m²"}}},
      {"square record whose sides do not give the area",
       record("正方形", {{"幅  W", "1000 mm"}, {"高さ H", "1000 mm"}}),
       2'000'000,
       {{"形状", "四角形"}, {"計算方法", "座標法（幅×高さの式が面積と一致しないため）"}, {"面積", "2.0000 m²"}}},
      {"triangle", record("三角形", {{"底辺（最長辺）", "4000 mm"}, {"高さ（2S/底辺）", "3000 mm"}}), 6'000'000,
       {{"形状", "三角形"}, {"底辺", "4.000 m"}, {"高さ", "3.000 m"}, {"計算", "4.000 × 3.000 ÷ 2 = 6.0000 m²"}}},
      {"trapezoid", record("台形", {{"上底 a", "2000 mm"}, {"下底 b", "4000 mm"}, {"高さ h", "3000 mm"}}), 9'000'000,
       {{"形状", "台形"},
        {"上底", "2.000 m"},
        {"下底", "4.000 m"},
        {"高さ", "3.000 m"},
        {"計算", "(2.000 + 4.000) × 3.000 ÷ 2 = 9.0000 m²"}}},
      {"circle without an angle", record("円", {{"半径 r", "1000 mm"}}), pi * 1e6,
       {{"形状", "円"}, {"半径", "1.000 m"}, {"角度", "360° (円)"}, {"計算", "π × 1.000² = 3.1416 m²"}}},
      {"any other record, name cut to 40 characters", record(repeat("面", 45)), 1'234'500,
       {{"形状", repeat("面", 40)}, {"計算方法", "座標法 (多角形面積公式)"}, {"面積", "1.2345 m²"}}},
  };
  // The whole row list is compared, so an extra, missing or reordered row fails too. EXPECT lets
  // the loop go on after a failure, and c.what names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(PdfExporter::_simplify_for_pdf(c.rec, c.area_mm2, "round"), c.rows) << c.what;
  // the circle's expression uses the displayed radius at the zone factor
  const BasisRows sf2 = PdfExporter::_simplify_for_pdf(record("円", {{"半径 r", "500 mm"}}), pi * 1e6, "round", 2.0);
  // Row 0 is the shape word, so the radius is row 1: 500 mm × factor 2 is 1.000 m. The area passed
  // in is already that of the enlarged circle, π × 1.000² m².
  EXPECT_EQ(sf2[1], (std::pair<std::string, std::string>{"半径", "1.000 m"}));
}

TEST_F(PdfStory, APolygonWithAnArcSegmentAddsItsPartsToTheArea) {
  // The record of a traced 4000 × 2000 rectangle whose top edge is an arc:
  // chord polygon 8 m² and the arc's segment.
  const auto s = testing::arched_rect_shape(0);
  // From mm² to m², the unit of the printed rows.
  const double seg = testing::arched_segment_mm2() / 1e6;
  const BasisRows rows = PdfExporter::_simplify_for_pdf(*s->formula, s->area, "round");
  // The segment's area is no round number, so the expected texts are built with the same rounding
  // helper. The total is rounded from the unrounded 8 + seg and not from the two printed parts,
  // which could differ in the last digit.
  const BasisRows want = {{"形状", "4角形＋弓形"},
                          {"直線部分", "8.0000 m²"},
                          {"弧部分1", _fmt_round(seg, 4) + " m²"},
                          {"計算", "8.0000 + " + _fmt_round(seg, 4) + " = " + _fmt_round(8 + seg, 4) + " m²"}};
  EXPECT_EQ(rows, want);
}

TEST_F(PdfStory, SectorShapeWordAfterDashAndBeforeBracket) {
  // A quarter of a circle of radius 2000 mm: π × 4e6 / 4 mm², about 3.1416 m², which agrees with
  // the radius and angle given below.
  const double area = std::numbers::pi * 4e6 / 4;
  const BasisRows rows = PdfExporter::_simplify_for_pdf(
      record("円弧図形—扇形（中心角90°）", {{"半径 r", "2000 mm"}, {"中心角 θ", "90°"}}), area, "round");
  // Stops the test here if rows are missing, since rows[2] is read next.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"形状", "扇形"}));
  // 90 / 360 is 1/4, and the fraction is printed beside the angle.
  EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"角度", "90° (1/4円)"}));
  // an unreadable radius is skipped for the next one
  const BasisRows next = PdfExporter::_simplify_for_pdf(
      record("扇形", {{"半径(旧)", "不明"}, {"半径 r", "2000 mm"}, {"中心角 θ", "90°"}}), area, "round");
  // Both params begin with 半径, but 不明 holds no number. The search must go on to the second one and
  // not give up or print zero.
  EXPECT_EQ(next[1].second, "2.000 m");
}

TEST_F(PdfStory, FillWithHoleGivesRingRows) {
  auto e = std::make_shared<DrawingEntity>("HATCH", 9);
  // Both rings lie one after the other in a single point list: four corners of the 4000 mm square,
  // then four of the 1000 mm hole.
  e->points = {{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  // Each entry is the index just past a ring's last point, so 4 and 8 split the list into points
  // 0–3 and 4–7. The hole flags below run parallel to it, one per ring.
  e->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  e->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  // The net area, 16 m² less the 1 m² hole, is what the last row has to arrive at.
  e->area = 16e6 - 1e6;
  const auto lines = ring_formula_lines(*e, "round");
  // Guards both the dereference and the call to back() below.
  ASSERT_TRUE(lines && !lines->empty());
  // The record carries just a name, so the rings can come from the entity alone, passed as the
  // last argument.
  const BasisRows rows = PdfExporter::_simplify_for_pdf(record("ハッチング"), e->area, "round", 1.0, e.get());
  ASSERT_EQ(rows.size(), lines->size());
  ASSERT_EQ(lines->back().rfind("→ ", 0), 0u);
  EXPECT_EQ(rows.back().first, "計算");
  // Rows and formula lines match one to one, but the closing line loses its arrow because the row
  // already has the label 計算. The arrow's length is taken in bytes with size(), as substr counts
  // bytes.
  EXPECT_EQ(rows.back().second, lines->back().substr(std::string("→ ").size()));
  EXPECT_NE(rows.back().second.find("15.0000"), std::string::npos) << rows.back().second;
}

TEST_F(PdfStory, TriangleMethodTables) {
  // Seven corners were chosen so that the vertex table ends in a partly filled row; the same
  // polygon splits into 7 − 2 = 5 triangles.
  const auto e = regular_polygon(1, 7, 3000);
  const FormulaRecord sansa = FormulaBuilder::for_sansa(e->points, e->area);
  const BasisRows rows = PdfExporter::_simplify_for_pdf(sansa, e->area, "round");
  // For a triangle method the basis is a single row naming the method; the figures themselves are
  // in the tables built next.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].first, "計算方法");
  EXPECT_EQ(rows[0].second, FormulaBuilder::TRI_METHOD_LABEL.at("sansa"));

  const pdf::Story s = PdfExporter::_triangle_flowables(sansa, "round", 1.0, e->area / 1e6, "F", 8);
  const auto t = tables(s);
  ASSERT_EQ(t.size(), 2u);
  // vertex table: header and three rows; the last holds P7 and six empty cells
  ASSERT_EQ(t[0]->rows.size(), 4u);
  // Three vertices stand side by side, each as a name and two coordinates of 12 + 24 + 24 mm,
  // which gives 3 × 60 = 180 mm.
  EXPECT_EQ(t[0]->widths_mm, (std::vector<double>{12, 24, 24, 12, 24, 24, 12, 24, 24}));
  const auto last = t[0]->row_texts(3);
  EXPECT_EQ(last[0], "P7");
  // Seven vertices at three a row fill two rows and leave one over. The last row is padded to nine
  // cells, three used and six empty.
  EXPECT_EQ(std::count(last.begin(), last.end(), std::string()), 6);
  EXPECT_EQ(t[0]->header_rows, 1);
  // triangle table: 5 triangles, three sum rows, 備考 62 mm, the label spanning up to the area column
  EXPECT_EQ(t[1]->widths_mm.back(), 62.0);
  EXPECT_DOUBLE_EQ(t[1]->width_mm(), 180.0);
  // Row 0 is the header and rows 1–5 are the triangles, so the sum rows are 6, 7 and 8: the sum of
  // the listed rows, the adopted area, and the difference between them.
  ASSERT_EQ(t[1]->rows.size(), 1u + 5u + 3u);
  EXPECT_EQ(t[1]->rows[6][0].text, "合計（各行の和）");
  EXPECT_EQ(t[1]->rows[6][0].span, 4);
  EXPECT_EQ(t[1]->rows[7][0].text, "採用面積（座標求積法）");
  EXPECT_EQ(t[1]->rows[8][0].text, "差（合計 − 採用面積）");
  EXPECT_EQ(t[1]->stripe_last, 6);  // only the triangle rows alternate
  // the notes follow as "※ " paragraphs
  EXPECT_TRUE(has_para_starting(s, "※ "));

  const FormulaRecord heron = FormulaBuilder::for_heron(e->points, e->area);
  const pdf::Story heron_story = PdfExporter::_triangle_flowables(heron, "round", 1.0, e->area / 1e6, "F", 8);
  const auto th = tables(heron_story);  // pointers into the story, which is held here
  ASSERT_EQ(th.size(), 2u);
  EXPECT_EQ(th[1]->widths_mm.back(), 40.0);

  // above the vertex limit only the note is given
  const auto big = regular_polygon(2, FormulaBuilder::TRI_MAX_VERTICES + 1, 50000);
  const pdf::Story omitted =
      PdfExporter::_triangle_flowables(FormulaBuilder::for_sansa(big->points, big->area), "round", 1.0, std::nullopt, "F", 8);
  EXPECT_TRUE(tables(omitted).empty());
  ASSERT_EQ(paragraphs(omitted).size(), 1u);
  EXPECT_EQ(paragraphs(omitted)[0]->text(), "頂点数が 501 のため、三角形ごとの内訳は省略（座標求積表を参照）");
  // a coordinate-method record has no triangle tables
  EXPECT_TRUE(PdfExporter::_triangle_flowables(FormulaBuilder::for_polygon(e->points, e->area), "round", 1, {}, "F", 8).empty());
}

// The area list table of a report: the first table after "1. 面積一覧".
const pdf::Table* area_list(const pdf::Story& s) {
  return table_after(s, index_of_para(s, "1. 面積一覧"));
}

// The shape and group columns print their texts whole (the cells wrap
// them); the group column is headed グループ.
TEST_F(PdfStory, AreaListShapeAndGroupTextsAreWhole) {
  EntityList figs;
  for (const char* name : {"ガウスの面積公式（シューレース公式）", "LINE自動接続ポリゴン（シューレース公式）",
                           "矩形面積公式（幅 x 高さ）"}) {
    // The id is read before the push, so ids run 1, 2, 3, and each triangle is moved 5000 mm along
    // to keep it clear of the one before.
    auto e = regular_polygon(static_cast<long long>(figs.size() + 1), 3, 1000, 5000.0 * figs.size());
    e->formula = record(name);
    figs.push_back(e);
  }
  const std::string long_group = "一階北側住戸の専用部分（バルコニー・玄関ポーチを除く）";
  // The map replaces the name of group 0, to which these figures belong as no group is set on
  // them.
  const pdf::Story s = PdfExporter::report_story(figs, "", true, {{0, long_group}});
  const pdf::Table* t = area_list(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->row_texts(0)[2], "グループ");
  EXPECT_EQ(t->row_texts(1)[6], "ガウスの面積公式（シューレース公式）");
  EXPECT_EQ(t->row_texts(2)[6], "LINE自動接続ポリゴン（シューレース公式）");
  EXPECT_EQ(t->row_texts(3)[6], "矩形面積公式（幅 x 高さ）");
  EXPECT_EQ(t->row_texts(1)[2], long_group);
  // The seven columns add up to 180 mm, so a change to one width has to be taken from another.
  EXPECT_EQ(t->widths_mm, (std::vector<double>{8, 22, 18, 28, 7, 24, 73}));
}

TEST_F(PdfStory, CeilRoundsRowsAndTotal) {
  // Areas of 1.231 and 2.341 m², both of which go up at two decimals: 1.24 and 2.35.
  const EntityList figs = {rect(1, 0, 0, 1000, 1231), rect(2, 5000, 0, 1000, 2341)};
  const pdf::Story s = PdfExporter::report_story(figs, "", true, {}, 8, false, {}, nullptr, "gauss", "ceil");
  const pdf::Table* t = area_list(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->row_texts(1)[3], "1.24");
  EXPECT_EQ(t->row_texts(2)[3], "2.35");
  EXPECT_EQ(t->row_texts(3)[2], "合  計");
  // The total adds the rows as printed, 1.24 + 2.35 = 3.59. Rounding up the exact sum of 3.572
  // would give 3.58, which a reader adding the column could not reproduce.
  EXPECT_EQ(t->row_texts(3)[3], "3.59");
}

TEST_F(PdfStory, ExcludedAndDeductedFigures) {
  CanvasModel canvas;
  // A new canvas already has a group at index 0, so this one lands at index 1, the group number
  // given to the third rectangle below.
  canvas._measure_groups.push_back(MeasureGroup{1, "建具", 1, true});
  auto a = rect(1, 0, 0, 2000, 1500);      // 3.00
  auto b = rect(2, 5000, 0, 1000, 1500);   // 1.50, excluded
  b->subtract = true;
  auto c = rect(3, 9000, 0, 1000, 1000, 1);  // 1.00 in a deduct group
  const pdf::Story s = PdfExporter::report_story({a, b, c}, "", true, {}, 8, false, {}, nullptr, "gauss",
                                                 "truncate", std::nullopt, &canvas);
  const pdf::Table* t = area_list(s);
  ASSERT_NE(t, nullptr);
  // Header, three figures and the total: an excluded figure keeps its row and is marked instead of
  // dropped.
  ASSERT_EQ(t->rows.size(), 5u);
  EXPECT_EQ(t->rows[2][1].text, "✕1-B");
  EXPECT_EQ(t->rows[2][4].text, "−");
  EXPECT_EQ(t->rows[2][3].color, "#808080");
  EXPECT_EQ(t->rows[3][4].text, "−");
  // Deduction shows in the sign column, while the area column keeps the plain value.
  EXPECT_EQ(t->rows[3][3].text, "1.00");  // positive row
  EXPECT_EQ(t->rows[1][4].text, "+");
  EXPECT_EQ(t->row_texts(4)[3], "2.00");  // 3.00 − 1.00, the excluded row left out
  EXPECT_NE(find_para(s, "※除外(−): 1件・計 1.50 m²（✕行は合計に含まず）"), nullptr);
  EXPECT_NE(find_para(s, "【✕1-B】0（除外・合計に含まず）"), nullptr);
  // verification counts the two that are not excluded
  bool found = false;
  // The table is recognised by its first cell, and the flag makes the test fail if no such table
  // exists instead of passing without a check.
  for (const auto* tb : tables(s)) {
    if (!tb->rows.empty() && tb->rows[0][0].text == "照合図形数") {
      EXPECT_EQ(tb->rows[0][1].text, "2");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// The distance table of a report.
const pdf::Table* distance_table(const pdf::Story& s) {
  for (const auto* t : tables(s))
    if (!t->rows.empty() && t->rows[0][0].text == "区間 / グループ") return t;
  return nullptr;
}

TEST_F(PdfStory, DistanceTable) {
  CanvasModel canvas;
  // The report still prints three decimals in the rows below, so it does not follow this canvas
  // setting.
  canvas._dist_dp = 0;
  auto g = testing_workbook::dist_group("外周", {1000, 2000, 500});
  g->segments[1].subtract = true;
  g->segments[1].label = "扉";
  // The total is stored in the group, so it has to be worked out again after a segment's flag
  // changes: 1000 + 500 = 1500 mm.
  g->recompute_total();
  auto d = testing_workbook::dist_group("控除", {250});
  d->deduct = true;
  auto x = testing_workbook::dist_group("参考", {9000});
  x->subtract = true;
  // One group of each kind: counted, deducted, excluded, and one without segments.
  canvas._dist_groups = {g, d, x, std::make_shared<DistanceGroup>()};
  const pdf::Story s = PdfExporter::report_story({}, "", true, {}, 8, false, {}, nullptr, "gauss", "truncate",
                                                 std::nullopt, &canvas);
  const pdf::Table* t = distance_table(s);
  ASSERT_NE(t, nullptr);
  // The count in brackets includes the excluded segment, the length does not. Segments follow
  // their group, so the groups stand at rows 1, 5 and 7.
  EXPECT_EQ(t->row_texts(1), (std::vector<std::string>{"外周（3区間）", "1.500"}));
  EXPECT_EQ(t->row_texts(3), (std::vector<std::string>{"\u3000【除外】扉", "(2.000)"}));
  EXPECT_EQ(t->row_texts(5), (std::vector<std::string>{"【差引−】控除（1区間）", "-0.250"}));
  EXPECT_EQ(t->rows[5][0].color, "#FF0000");
  EXPECT_EQ(t->row_texts(7), (std::vector<std::string>{"【除外】参考（1区間）", "9.000"}));
  // 1.500 − 0.250 = 1.250; the excluded group's 9.000 is listed but stays out.
  EXPECT_EQ(t->row_texts(t->rows.size() - 1), (std::vector<std::string>{"合計", "1.250"}));
  EXPECT_EQ(t->header_rows, 0);
}

TEST_F(PdfStory, FlaggedListStopsAtThirtyWhileTheSummaryCountsAll) {
  EntityList figs;
  for (int i = 0; i < 35; ++i) {
    auto e = regular_polygon(i + 1, 5, 1000, i * 5000.0);
    e->area *= 1.1;  // the tabulated vertices no longer give the area
    figs.push_back(e);
  }
  const pdf::Story s = PdfExporter::report_story(figs, "", false);
  const pdf::Table* flagged = table_after(s, index_of_para(s, "弓形補正あり／要確認の図形"));
  ASSERT_NE(flagged, nullptr);
  // 35 figures are flagged, so five are cut from this list, though the verification table below
  // must still report all 35.
  EXPECT_EQ(flagged->rows.size(), 31u);  // header and 30 rows
  EXPECT_EQ(flagged->widths_mm.back(), 31.0);
  for (const auto* t : tables(s)) {
    if (!t->rows.empty() && t->rows[0][0].text == "照合図形数") {
      EXPECT_EQ(t->rows[0][1].text, "35");
      // Compares the start of the cell alone, as more text may follow the count.
      EXPECT_EQ(t->rows[3][1].text.rfind("35件", 0), 0u) << t->rows[3][1].text;
    }
  }
}

TEST_F(PdfStory, AddOnSectionsOnlyWhenSet) {
  CanvasModel canvas;
  const EntityList figs = {rect(1, 0, 0, 2000, 1000)};
  // Taken before the canvas is changed, since the same canvas is used again below with thickness
  // and repeat set.
  const auto plain = story_texts(PdfExporter::report_story(figs, "", true, {}, 8, false, {}, nullptr, "gauss",
                                                           "truncate", std::nullopt, &canvas));
  for (const char* head : {"1-V. 体積（立米）集計", "1-S. 勾配補正（実面積）集計", "1-R. 繰り返し（×N）集計"})
    EXPECT_EQ(std::count(plain.begin(), plain.end(), std::string(head)), 0) << head;
  canvas._measure_groups[0].thickness_mm = 150;
  canvas._measure_groups[0].repeat = 3;
  const pdf::Story s = PdfExporter::report_story(figs, "", true, {}, 8, false, {}, nullptr, "gauss", "truncate",
                                                 std::nullopt, &canvas);
  EXPECT_NE(find_para(s, "1-V. 体積（立米）集計"), nullptr);
  // 2.00 m² × 0.150 m = 0.300 m³. The repeat count of 3 does not enter the volume, but it does
  // enter the area below: 2.00 × 3 = 6.00 m².
  EXPECT_NE(find_para(s, "■ 総体積: 0.300 m³"), nullptr);
  EXPECT_NE(find_para(s, "■ 繰り返し込みの面積: 6.00 m²"), nullptr);
  // Each add-on depends on its own setting: no slope is set, so its section stays away even when
  // the other two are printed.
  EXPECT_EQ(find_para(s, "1-S. 勾配補正（実面積）集計"), nullptr);
}

// ---- the combined story ----

TEST_F(PdfStory, CombinedStoryWithNothingMeasured) {
  const pdf::Story s = PdfExporter::build_story({});
  const auto ps = paragraphs(s);
  ASSERT_GE(ps.size(), 4u);
  EXPECT_EQ(ps[0]->text(), "Korvane 計算根拠");
  EXPECT_EQ(ps[0]->style.name, "title");
  // No file name is given, so the separating wide spaces follow the label directly.
  EXPECT_EQ(ps[1]->text().rfind("元ファイル: \u3000\u3000", 0), 0u);
  EXPECT_EQ(ps[2]->text(), "面積一覧");
  const pdf::Table* list = table_after(s, index_of_para(s, "面積一覧"));
  ASSERT_NE(list, nullptr);
  // With no figures the list still has its header and a total row of 0.00.
  ASSERT_EQ(list->rows.size(), 2u);
  EXPECT_EQ(list->row_texts(1)[3], "0.00");
  const int basis = index_of_para(s, "計算根拠");
  ASSERT_GT(basis, 0);
  // Nothing was measured, so no table may follow the basis heading, up to the end of the story.
  for (size_t i = static_cast<size_t>(basis) + 1; i < s.size(); ++i) EXPECT_FALSE(std::holds_alternative<pdf::Table>(s[i]));
  EXPECT_EQ(ps.back()->style.name, "disclaimer");
  EXPECT_EQ(ps.back()->text(), "");
}

TEST_F(PdfStory, CombinedStoryListsFiguresWithoutRecordOnlyInTheList) {
  auto a = rect(1, 0, 0, 2000, 1000);
  a->formula = FormulaBuilder::for_polygon(a->points, a->area);
  auto b = rect(2, 5000, 0, 1000, 1000);  // measured by a click, no record
  const pdf::Story s = PdfExporter::build_story({a, b});
  const pdf::Table* list = table_after(s, index_of_para(s, "面積一覧"));
  ASSERT_NE(list, nullptr);
  // Header, both figures and the total. The figure without a record still counts here, but gets no
  // h3 heading in the basis part.
  EXPECT_EQ(list->rows.size(), 4u);
  int h3 = 0;
  for (const auto* p : paragraphs(s)) h3 += p->style.name == "h3";
  EXPECT_EQ(h3, 1);
  EXPECT_NE(find_para(s, "【1-A】0"), nullptr);
  // The result is given at two decimals and again at four, so what the rounding dropped can be
  // seen.
  EXPECT_NE(find_para(s, "結果: 2.00 m²（高精度: 2.0000 m²）"), nullptr);
}

TEST_F(PdfStory, CombinedStoryManualTotals) {
  auto m1 = rect_shape(1, 0, 0, 1000, 1234);
  auto m2 = rect_shape(2, 5000, 0, 1000, 2345);
  // Truncation drops the third decimal: 1.234 gives 1.23 and 2.345 gives 2.34, where rounding
  // could raise the latter. Their sum, 3.57, plus the 1.00 m² figure makes the grand total of
  // 4.57.
  const pdf::Story s = PdfExporter::build_story({rect(1, 0, 0, 1000, 1000)}, "", {}, 8, false, "truncate", nullptr,
                                                {m1, m2});
  const pdf::Table* t = table_after(s, index_of_para(s, "手動計測 面積一覧"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->row_texts(1)[3], "1.23");
  EXPECT_EQ(t->row_texts(2)[3], "2.34");
  EXPECT_EQ(t->row_texts(3)[3], "3.57");
  EXPECT_EQ(t->row_texts(3)[6], "手動計測 合計");
  EXPECT_EQ(t->widths_mm[3], 24.0);
  EXPECT_EQ(t->widths_mm.back(), 86.0);
  EXPECT_NE(find_para(s, "■ 総合計（計測 + 手動）: 4.57 m²"), nullptr);
}

// Horizontal extent in mm of the pixels of `rgb` in the row where they are
// widest, on a page rendered at `dpi`.
double widest_run_mm(const QImage& img, QRgb rgb, double dpi) {
  int best = 0;
  for (int y = 0; y < img.height(); ++y) {
    // -1 marks a row in which the colour has not been met. Gaps between the first and last match
    // count as part of the extent, so white text inside a header band does not shorten it.
    int lo = -1, hi = -1;
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      // A tolerance of 11 levels per channel still accepts slightly altered shades.
      if (std::abs(qRed(p) - qRed(rgb)) < 12 && std::abs(qGreen(p) - qGreen(rgb)) < 12 &&
          std::abs(qBlue(p) - qBlue(rgb)) < 12) {
        if (lo < 0) lo = x;
        hi = x;
      }
    }
    if (lo >= 0) best = std::max(best, hi - lo + 1);
  }
  // There are 25.4 mm to the inch, so at 50 dpi a pixel is about 0.5 mm. The result is 0 if the
  // colour is absent.
  return best * 25.4 / dpi;
}

TEST_F(PdfStory, OnA1LandscapeTablesKeep180mmAndParagraphsSpanTheFrame) {
  if (!have_poppler()) GTEST_SKIP() << "poppler-utils not installed";
  TempDir dir;
  const std::string path = dir.file("combined.pdf").string();
  {
    // Painter and writer live in their own block so that the PDF is finished and closed before the
    // tools below open it. The painter is declared last and therefore ends first, while its device
    // still exists.
    QPdfWriter pdf(QString::fromStdString(path));
    // At 72 dpi one device unit is one point.
    pdf.setResolution(72);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A1), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                  QPageLayout::Millimeter));
    QPainter painter(&pdf);
    painter.fillRect(QRectF(0, 0, 100, 100), Qt::white);  // the drawing page
    // The story adds one page after the page already painted, which makes the two that pdfinfo has
    // to report.
    EXPECT_EQ(pdf::paint_story(painter, pdf, PdfExporter::build_story({rect(1, 0, 0, 2000, 1000)}), true), 1);
  }
  const std::string info = run("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  const std::string png = dir.file("page").string();
  // Renders page 2 alone. With -singlefile the output is named page.png, without a page number,
  // which is the name loaded below.
  run("pdftoppm -r 50 -f 2 -l 2 -png -singlefile '" + path + "' '" + png + "'");
  QImage img(QString::fromStdString(png + ".png"));
  ASSERT_FALSE(img.isNull());
  // the table header background and the rule under the heading share #1F4E79
  const double widest = widest_run_mm(img, qRgb(0x1F, 0x4E, 0x79), 50);
  // A1 landscape is 841 mm wide with margins of 10 mm on both sides, so the frame is 821 mm.
  EXPECT_NEAR(widest, 841 - 20, 2.0);  // the rule spans the frame
  // the header row: widest run of the header colour away from the rule rows
  int header_px = 0;
  for (int y = 0; y < img.height(); ++y) {
    int lo = -1, hi = -1;
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      if (std::abs(qRed(p) - 0x1F) < 12 && std::abs(qGreen(p) - 0x4E) < 12 && std::abs(qBlue(p) - 0x79) < 12) {
        if (lo < 0) lo = x;
        hi = x;
      }
    }
    // Both items have the same colour, so width tells them apart: the rule runs 821 mm and the
    // table 180 mm, and a bound of 500 lies well between.
    if (lo >= 0 && (hi - lo + 1) * 25.4 / 50 < 500) header_px = std::max(header_px, hi - lo + 1);
  }
  EXPECT_NEAR(header_px * 25.4 / 50, 180.0, 3.0);
}

}  // namespace
}  // namespace korvane
