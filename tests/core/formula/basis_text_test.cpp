/*
 * Tests the pieces from which the basis text is put together: column padding, reading numbers from
 * formula parameters, edge lists, triangle tables and one-line shape summaries. Lengths go in as
 * millimetres and come out as metres, multiplied by a zone factor where one is given. Shown
 * numbers must agree with each other, so a summary picks enough decimals to reproduce its area,
 * and a triangle table prints the difference that rounding leaves. The number of display decimals
 * is shared state, which the test that changes it puts back.
 */
#include "core/formula/basis_text.h"

#include "core/formula/formula_builder.h"
#include "core/formula/shape_summary.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

// The area is passed in and not computed, so a test can pair an outline with whatever area it
// needs.
DrawingEntity polygon(PointList pts, double area, std::string type = "LWPOLYLINE") {
  DrawingEntity e(std::move(type), 1);
  e.points = std::move(pts);
  e.area = area;
  return e;
}

// A 3000 × 3000 hatch with two 500 × 500 holes: 9 − 0.5 = 8.5 m².
DrawingEntity two_hole_hatch() {
  DrawingEntity h("HATCH", 7);
  h.points = {{0, 0},       {3000, 0},    {3000, 3000}, {0, 3000},    {500, 500},   {1000, 500},
              {1000, 1000}, {500, 1000},  {2000, 2000}, {2500, 2000}, {2500, 2500}, {2000, 2500}};
  // All rings share one flat point list. Each entry is the index just past a ring's last point, so
  // 4, 8, 12 cut twelve points into three rings, and the hole flags follow in the same order.
  h.extra_mut().hatch_ring_ends = std::vector<int>{4, 8, 12};
  h.extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  h.area = 9e6 - 2 * 250000.0;
  return h;
}

TEST(BasisText, ColumnsCountCharactersNotBytes) {
  EXPECT_EQ(char_count("レイヤー"), 4);
  // The word has four characters but twelve bytes in UTF-8; padding by bytes would add only four
  // blanks instead of twelve.
  EXPECT_EQ(ljust("レイヤー", 16), "レイヤー" + std::string(12, ' '));
  EXPECT_EQ(rjust("面積(m²)", 14), std::string(8, ' ') + "面積(m²)");
  EXPECT_EQ(ljust("長いレイヤー名です", 4), "長いレイヤー名です");  // never cut
  EXPECT_EQ(cut_chars("ABCDEFGHIJKLMNOPQR", 14), "ABCDEFGHIJKLMN");
  EXPECT_EQ(cut_chars("一二三四五六七八九十壱弐参四五", 14), "一二三四五六七八九十壱弐参四");
  EXPECT_EQ(repeat_text("═", 3), "═══");
}

TEST(BasisText, LeadingNumbersOfParameters) {
  EXPECT_EQ(param_number("4045.3000"), 4045.3);
  EXPECT_EQ(param_number("  12.5 mm"), 12.5);
  // The optional second argument names a unit sign after which the rest is ignored, so the
  // explanation behind the degree sign does no harm.
  EXPECT_EQ(param_number("180.0000°  =  π rad", "°"), 180.0);
  EXPECT_FALSE(param_number("abc"));
  EXPECT_FALSE(param_number(""));
  // "nan" would be read by ordinary number parsing, but it is no usable parameter and counts as
  // absent.
  EXPECT_FALSE(param_number("nan"));
}

TEST(BasisText, EdgeListsStopAtSixteenAndSumAll) {
  std::vector<double> lengths(17, 1.0);
  lengths[16] = 2.5;
  const std::string line = edge_line_text(lengths, 4);
  // The first length must begin right after the prefix, which is why the position is compared with
  // the prefix's size.
  EXPECT_EQ(line.find("1.0000 / "), std::string("辺長 = ").size());
  EXPECT_NE(line.find(" …(全17辺) m（周長 18.5000 m）"), std::string::npos) << line;
  EXPECT_EQ(line.find("2.5000"), std::string::npos);  // the 17th length is summed, not listed
  EXPECT_EQ(edge_line_text({4.0, 3.0, 4.0, 3.0}, 4), "辺長 = 4.0000 / 3.0000 / 4.0000 / 3.0000 m（周長 14.0000 m）");

  // A 4000 × 3000 rectangle at zone factor 2; the duplicate vertex gives no edge.
  const PointList rect = {{0, 0}, {4000, 0}, {4000, 0}, {4000, 3000}, {0, 3000}};
  // Millimetres become metres and the zone factor doubles them: 4000 mm gives 8.0. The closing
  // edge back to the first point is included.
  EXPECT_EQ(closed_edge_lengths_m(rect, 2.0), (std::vector<double>{8.0, 6.0, 8.0, 6.0}));
}

TEST(BasisText, ListRoundingFollowsTheRoundingMode) {
  struct Case {
    double v;
    const char* mode;
    double expected;
  };
  // An empty or unknown mode truncates. 0.29 must stay 0.29 although scaling it by 100 lands just
  // below 29.
  for (const Case& c : {Case{1.239, "truncate", 1.23}, Case{1.231, "ceil", 1.24}, Case{1.235, "round", 1.24},
                        Case{1.239, "", 1.23}, Case{1.239, "unknown", 1.23}, Case{0.29, "truncate", 0.29}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.v));
    EXPECT_DOUBLE_EQ(_rnd_v614(c.v, 2, c.mode), c.expected);
  }
  EXPECT_TRUE(std::isnan(_rnd_v614(std::nan(""), 2, "truncate")));
}

TEST(BasisText, DisplayDigitsAreSharedUntilReset) {
  EXPECT_EQ(formula_display_dp(), 4);
  set_formula_display_dp(2);
  EXPECT_EQ(formula_display_dp(), 2);
  // The setting outlives this test, and others expect four decimals, so it has to be put back.
  set_formula_display_dp(4);
}

TEST(BasisText, TriangleTableOfAConcaveFigureSumsToItsArea) {
  // An L of 4000 × 4000 less a 2000 × 2000 corner: 12 m², concave at P5.
  const PointList l = {{0, 0}, {4000, 0}, {4000, 2000}, {2000, 2000}, {2000, 4000}, {0, 4000}};
  const double area = 12e6;
  const FormulaRecord sansa = FormulaBuilder::for_sansa(l, area);
  const auto lines = _triangle_text_lines(&sansa, "round", 1.0, 12.0);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "      計算方法: " + FormulaBuilder::TRI_METHOD_LABEL.at("sansa"));
  EXPECT_TRUE(lines[1].starts_with("      頂点座標 (m): P1(0.000, 0.000)  P2(4.000, 0.000)  P3(4.000, 2.000)"))
      << lines[1];
  EXPECT_TRUE(lines[2].starts_with(std::string(20, ' ') + "P4(2.000, 2.000)")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("  備考")) << lines[3];
  EXPECT_TRUE(lines[3].starts_with("         △ 頂点")) << lines[3];
  // Rows are the shown base × height ÷ 2; the difference to the adopted
  // area is printed, not hidden.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "         4 P1-P5-P6         4.472     1.789     4.0002"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "      合計（各行の和）       = 11.9986 m²"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "      採用面積（座標求積法） = 12.0000 m²"), lines.end());
  // 11.9986 − 12.0000 = -0.0014: the sum is taken from the rows as printed, so a reader can redo
  // it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "      差（合計 − 採用面積）  = -0.0014 m²"), lines.end());

  // A 4000 × 3000 rectangle: both methods sum exactly to 12 m² (6 + 6; sides 3, 4, 5).
  const PointList r = {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}};
  for (const FormulaRecord& f : {FormulaBuilder::for_sansa(r, 12e6), FormulaBuilder::for_heron(r, 12e6)}) {
    SCOPED_TRACE(f.triangle_method);
    const auto t = _triangle_text_lines(&f, "round", 1.0, 12.0);
    EXPECT_NE(std::find(t.begin(), t.end(), "      合計（各行の和）       = 12.0000 m²"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "      差（合計 − 採用面積）  = 0.0000 m²"), t.end()) << ::testing::PrintToString(t);
  }

  const FormulaRecord heron = FormulaBuilder::for_heron(l, area);
  // The factor 2 doubles coordinates, so P2 moves from 4.000 to 8.000, and multiplies areas by
  // four: 12 becomes 48 m². The last argument replaces the usual indent.
  const auto h = _triangle_text_lines(&heron, "round", 2.0, 48.0, "  ");
  ASSERT_GE(h.size(), 4u);
  EXPECT_EQ(h[0], "  計算方法: " + FormulaBuilder::TRI_METHOD_LABEL.at("heron"));
  EXPECT_TRUE(h[1].find("P2(8.000, 0.000)") != std::string::npos) << h[1];
  // The heading follows the vertex list, which may take one line or two, so either place is
  // accepted.
  EXPECT_TRUE(h[2].ends_with("  備考") || h[3].ends_with("  備考"));

  // Other records and no record give nothing.
  const FormulaRecord gauss = FormulaBuilder::for_polygon(l, area);
  EXPECT_TRUE(_triangle_text_lines(&gauss, "round").empty());
  EXPECT_TRUE(_triangle_text_lines(nullptr, "round").empty());
}

TEST(BasisText, LargeTriangleTablesAreOmitted) {
  PointList ring;
  for (int i = 0; i < 501; ++i) ring.push_back({1000 * std::cos(i * 2 * M_PI / 501), 1000 * std::sin(i * 2 * M_PI / 501)});
  const FormulaRecord f = FormulaBuilder::for_sansa(ring, FormulaBuilder::polygon_area(ring));
  const auto lines = _triangle_text_lines(&f, "round", 1.0, 3.14);
  // Only the method and the note about the omission remain; no row or total is printed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "      （頂点数が 501 のため、三角形ごとの内訳は省略）");
}

// The outer ring comes first and the holes follow with their own numbers. Each ring closes on
// itself, so no edge runs from the outline to a hole.
TEST(BasisText, HatchRingsGiveOneEdgeLineEach) {
  const DrawingEntity h = two_hole_hatch();
  const auto lines = _ring_edge_lines(h, 1.0, 4);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0], "      辺長（外周） = 3.0000 / 3.0000 / 3.0000 / 3.0000 m（周長 12.0000 m）");
  EXPECT_EQ((*lines)[1], "      辺長（穴1（控除）） = 0.5000 / 0.5000 / 0.5000 / 0.5000 m（周長 2.0000 m）");
  EXPECT_EQ((*lines)[2], "      辺長（穴2（控除）） = 0.5000 / 0.5000 / 0.5000 / 0.5000 m（周長 2.0000 m）");
  EXPECT_EQ(_shape_summary(nullptr, h, "round"), "ハッチング（外周 1・穴 2）");
  // A figure without ring data gives no result at all, as opposed to an empty list.
  EXPECT_FALSE(_ring_edge_lines(polygon({{0, 0}, {1000, 0}, {0, 1000}}, 5e5)));
}

TEST(BasisText, ShapeSummaryShowsTheDigitsThatReproduceTheArea) {
  // 4045.3 × 3000 = 12,135,900 mm²: 3 decimals give 4.045 × 3.000 = 12.1350,
  // not the shown 12.1359; 4 decimals do.
  const DrawingEntity rect = polygon({{0, 0}, {4045.3, 0}, {4045.3, 3000}, {0, 3000}}, 12'135'900.0);
  FormulaRecord f;
  f.formula_name = "矩形面積公式（幅 x 高さ）";
  f.params = {{"幅  W", "4045.3000"}, {"高さ H", "3000.0000"}};
  // 4.0453 × 3.0000 = 12.1359, the shown area, so the fourth decimal is needed.
  EXPECT_EQ(_shape_summary(&f, rect, "round"), "長方形  4.0453m × 3.0000m");
  // Off the area: the vertex rule decides (here still a rectangle by its corners).
  f.params = {{"幅  W", "4000.0000"}, {"高さ H", "3000.0000"}};
  EXPECT_EQ(_shape_summary(&f, rect, "round"), "長方形  4.0453m × 3.0000m");
  const DrawingEntity skew = polygon({{0, 0}, {4000, 0}, {4500, 3000}, {0, 3000}}, 12'750'000.0);
  // The recorded sides give 12 m² against an area of 12.75, and the corners are not square, so
  // neither route allows a rectangle and only the number of corners is named.
  EXPECT_EQ(_shape_summary(&f, skew, "round"), "四角形");
}

}  // namespace
}  // namespace korvane
