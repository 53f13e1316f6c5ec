/*
 * Checks area calculations that split an outline into triangles fanned out from P1, using either
 * base and height or three sides. A record is first built from vertices and an area in mm²; the
 * breakdown then turns it into a table in metres. Rows are computed from the rounded lengths they
 * display, so their total can differ from the adopted area, and the difference fields and notes
 * have to account for that gap. Expected figures can therefore be reworked by hand from the
 * displayed cells.
 */
#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;

namespace {

using FB = FormulaBuilder;
using Texts = std::vector<std::string>;

const PointList kSquare = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
// P4 is a notch reaching down to (2000, 1000). Seen from P1 the triangles measure 8, -2 and 4 m²,
// which add up to the true 10 m².
const PointList kConcave = {{0, 0}, {4000, 0}, {4000, 4000}, {2000, 1000}, {0, 4000}};

Texts row_areas(const TriangleTable& t) {
  Texts out;
  for (const auto& r : t.rows) out.push_back(r.area.str());
  return out;
}

bool has_note(const TriangleTable& t, const std::string& note) {
  return std::find(t.notes.begin(), t.notes.end(), note) != t.notes.end();
}

TEST(TriangleTable, SquareBySansa) {
  const auto t = FB::triangle_breakdown(FB::for_sansa(kSquare, 4e6), "round", 1.0, 4.0);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(t->header, (Texts{"△", "頂点", "底辺 (m)", "高さ (m)", "面積 (m²)", "備考"}));
  EXPECT_EQ(t->rows[0].cells, (Texts{"1", "P1-P2-P3", "2.000", "2.000", "2.0000", ""}));
  // The diagonal √8 shows as 2.828 and the height √2 as 1.414, so the row gives 2.828 × 1.414 / 2
  // = 1.9994 and not 2.
  EXPECT_EQ(t->rows[1].cells, (Texts{"2", "P1-P3-P4", "2.828", "1.414", "1.9994", ""}));
  EXPECT_EQ(t->total_s, "3.9994");
  EXPECT_EQ(t->exact.str(), "4.0000");
  // The difference is the table total minus the exact area, 3.9994 - 4.0000. It is split into a
  // rounding part and a remainder, here zero because the adopted area matches the vertices.
  EXPECT_EQ(t->diff_s, "-0.0006");
  EXPECT_EQ(t->diff_round_s, "-0.0006");
  EXPECT_EQ(t->diff_other_s, "0.0000");
  EXPECT_TRUE(has_note(*t, "差は、底辺・高さを 0.001 m に丸めて表示したことによるものです。"));
  EXPECT_EQ(t->vertices[2], (std::array<std::string, 3>{"P3", "2.000", "2.000"}));
  EXPECT_EQ(t->notes.back(), "差は、底辺・高さを 0.001 m に丸めて表示したことによるものです。");
}

TEST(TriangleTable, SquareByHeron) {
  const auto t = FB::triangle_breakdown(FB::for_heron(kSquare, 4e6), "round", 1.0, 4.0);
  ASSERT_TRUE(t);
  // Each length is the side opposite the vertex in the same position, so the diagonal P1-P3 comes
  // second here and third in the next row. The half perimeter follows.
  EXPECT_EQ(t->rows[0].cells, (Texts{"1", "P1-P2-P3", "2.000", "2.828", "2.000", "3.4140", "2.0000", ""}));
  EXPECT_EQ(t->rows[1].cells, (Texts{"2", "P1-P3-P4", "2.000", "2.000", "2.828", "3.4140", "2.0000", ""}));
  EXPECT_EQ(t->total_s, "4.0000");
  EXPECT_EQ(t->diff_s, "0.0000");
  EXPECT_EQ(t->notes.back(), "採用面積は座標求積法で計算した値です（計算根拠の方式を変えても面積の値は変わりません）。");
}

TEST(TriangleTable, ConcavePentagonDeducts) {
  const auto s = FB::triangle_breakdown(FB::for_sansa(kConcave, 1e7), "round", 1.0, 10.0);
  ASSERT_TRUE(s);
  // The second row is 5.657 × 0.707 / 2 = 1.9997, negative because P1-P3-P4 turns against the
  // outline. The total is 8.0000 - 1.9997 + 4.0002 = 10.0005.
  EXPECT_EQ(row_areas(*s), (Texts{"8.0000", "-1.9997", "4.0002"}));
  EXPECT_EQ(s->rows[1].note, "控除（凹部）");
  EXPECT_TRUE(s->rows[1].deduct);
  EXPECT_EQ(s->total_s, "10.0005");
  const auto h = FB::triangle_breakdown(FB::for_heron(kConcave, 1e7), "round", 1.0, 10.0);
  ASSERT_TRUE(h);
  EXPECT_EQ(row_areas(*h), (Texts{"8.0000", "-2.0013", "4.0003"}));
  EXPECT_EQ(h->total_s, "9.9990");
  for (const auto* t : {&*s, &*h}) {
    EXPECT_TRUE(has_note(*t, "控除＝図形の外にはみ出す三角形（凹部）。面積を負の値として合計から差し引く。"));
  }
  const FormulaRecord rec = FB::for_sansa(kConcave, 1e7);
  EXPECT_EQ(rec.steps[6], "  △2: P1-P3-P4 （控除：凹部）");
  // The trailing space is part of the text: it precedes the deduction mark, which is empty for
  // this triangle.
  EXPECT_EQ(rec.steps[3], "  △1: P1-P2-P3 ");
  EXPECT_NE(std::find(rec.steps.begin(), rec.steps.end(), "       ※ 凹多角形のため一部三角形は控除（負）として符号付きで合算"),
            rec.steps.end());
}

TEST(TriangleTable, CollinearFirstTriangle) {
  // P1, P2 and P3 lie on one line. Their distances of 0.9996, 2.0002 and 1.0006 m round to 1.000,
  // 2.000 and 1.001, and Heron's formula would make about 0.0316 m² of those, so the row has to be
  // forced to 0.
  const PointList v = {{0, 0}, {1000.6, 0}, {2000.2, 0}, {1000, 2000}};
  const auto h = FB::triangle_breakdown(FB::for_heron(v, 2000200), "round");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->rows[0].cells[2], "1.000");
  EXPECT_EQ(h->rows[0].cells[3], "2.000");
  EXPECT_EQ(h->rows[0].cells[4], "1.001");
  EXPECT_EQ(h->rows[0].area.str(), "0.0000");
  EXPECT_EQ(h->rows[0].note, "丸め前の面積が 0.00005 m² 未満のため 0");
  EXPECT_TRUE(has_note(*h, "丸め前の面積が 0.00005 m² 未満の三角形は、丸めた3辺から計算すると見かけの面積が出るため 0 とします（備考に表示）。"));
  const auto s = FB::triangle_breakdown(FB::for_sansa(v, 2000200), "round");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->rows[0].area.str(), "0.0000");
  // With base and height the zero comes from the height itself, so the note names the collinear
  // vertices instead of the threshold.
  EXPECT_EQ(s->rows[0].note, "3頂点が一直線上（面積 0）");
}

// Rows worked out from the shown lengths and the adopted area are rounded
// by the chosen list rounding: a right triangle of legs 1.234 and 2.345 m
// is 1.446865 m², its one row the same.
TEST(TriangleTable, RowsAndAdoptedAreaFollowTheRoundingMode) {
  const PointList tri{{0, 0}, {1234, 0}, {0, 2345}};
  const double area_m2 = 1234.0 * 2345.0 / 2 / 1e6;
  const struct {
    const char* mode;
    const char* area;
    const char* word;
  } cases[] = {{"truncate", "1.4468", "切り捨て"}, {"round", "1.4469", "四捨五入"}, {"ceil", "1.4469", "切り上げ"}};
  for (const auto& c : cases) {
    for (const auto& rec : {FB::for_sansa(tri, area_m2 * 1e6), FB::for_heron(tri, area_m2 * 1e6)}) {
      const auto t = FB::triangle_breakdown(rec, c.mode, 1.0, area_m2);
      ASSERT_TRUE(t) << c.mode;
      ASSERT_EQ(t->rows.size(), 1u);
      // The area is the cell before the remark, so counting from the end suits both table layouts
      // despite their different numbers of columns.
      EXPECT_EQ(t->rows[0].cells[t->rows[0].cells.size() - 2], c.area) << c.mode << " " << rec.triangle_method;
      EXPECT_EQ(t->total_s, c.area) << c.mode;
      EXPECT_EQ(t->adopted_s, c.area) << c.mode;
      EXPECT_EQ(t->diff_s, "0.0000") << c.mode;
      bool worded = false;
      for (const std::string& n : t->notes) worded = worded || n.find(std::string("0.0001 m² に") + c.word) != std::string::npos;
      EXPECT_TRUE(worded) << c.mode;
    }
  }
}

TEST(TriangleTable, LimitsAndOtherRecords) {
  PointList many;
  // Taking i² modulo 97 scatters the points so that they do not lie on one line. 501 vertices are
  // over the limit and leave only the counts; dropping one gives a full table of 500 - 2 = 498
  // rows.
  for (int i = 0; i < 501; ++i) many.push_back({static_cast<double>(i), static_cast<double>((i * i) % 97)});
  const auto omitted = FB::triangle_breakdown(FB::for_sansa(many, 1.0), "round");
  ASSERT_TRUE(omitted);
  EXPECT_TRUE(omitted->omitted);
  EXPECT_EQ(omitted->n_vertices, 501);
  EXPECT_EQ(omitted->n_triangles, 499);
  EXPECT_TRUE(omitted->rows.empty());
  many.pop_back();
  const auto full = FB::triangle_breakdown(FB::for_sansa(many, 1.0), "round");
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->omitted);
  EXPECT_EQ(full->rows.size(), 498u);
  EXPECT_FALSE(FB::triangle_breakdown(FB::for_polygon(kConcave, 1e7), "round"));
  EXPECT_FALSE(FB::triangle_breakdown(FB::for_polygon(kSquare, 4e6), "round"));
  FormulaRecord two = FB::for_sansa(kSquare, 4e6);
  // Two vertices cannot form a triangle, so even a record of the right method gives no table.
  two.triangle_vertices.resize(2);
  EXPECT_FALSE(FB::triangle_breakdown(two, "round"));
  // sf 0 counts as 1; sf 2 doubles lengths and quadruples areas.
  EXPECT_EQ(FB::triangle_breakdown(FB::for_sansa(kSquare, 4e6), "round", 0.0)->total_s, "3.9994");
  const auto big = FB::triangle_breakdown(FB::for_heron(kSquare, 4e6), "round", 2.0);
  EXPECT_EQ(big->rows[0].cells[2], "4.000");
  EXPECT_EQ(big->total_s, "16.0000");
}

TEST(TriangleRecords, ClosingPointsOrientationAndFallback) {
  PointList closed = kSquare;
  // This point is 0.005 mm from P1 and counts as the closing point, which leaves four vertices and
  // two triangles.
  closed.push_back({0.004, 0.003});
  const FormulaRecord rec = FB::for_sansa(closed, 4e6);
  EXPECT_EQ(rec.triangle_method, "sansa");
  EXPECT_EQ(rec.triangle_vertices.size(), 4u);
  EXPECT_EQ(*param_find(rec.params, "三角形数"), "2");
  EXPECT_EQ(*param_find(rec.params, "基点"), "P1(0.000, 0.000)");
  EXPECT_EQ(FB::for_sansa(PointList{{0, 0}, {1, 1}}, 0).formula_name, "ガウスの面積公式（シューレース公式）");
  // Reversing the square makes both triangles negative. That is merely the direction of the
  // outline, so neither is marked as a deduction, and the final sum is shown as a positive area.
  const PointList cw(kSquare.rbegin(), kSquare.rend());
  const FormulaRecord c = FB::for_sansa(cw, 4e6);
  EXPECT_EQ(c.steps[5], "     面積 = -2.000000 m²");
  EXPECT_EQ(c.steps[3].find("控除"), std::string::npos);
  EXPECT_EQ(c.steps[10], "【合計】S = (-2.000000) + (-2.000000)");
  EXPECT_EQ(c.steps[11], "       = 4.000000 m²");
  EXPECT_EQ(c.steps.back(), "【検算】ガウス公式との差: 0.0000 mm² (0.0000%)");
  const FormulaRecord h = FB::for_heron(kSquare, 4e6);
  EXPECT_EQ(h.formula_name, "ヘロンの公式（三辺から面積算出）");
  EXPECT_EQ(h.steps[4], "     a = 2.0000 m,  b = 2.8284 m,  c = 2.0000 m");
  // Zero has no sign and positive values get a plus; 0.5 is padded to four decimals.
  EXPECT_EQ(FB::_dec_signed(*Decimal::parse("0.0000")), "0.0000");
  EXPECT_EQ(FB::_dec_signed(*Decimal::parse("0.5")), "+0.5000");
}

TEST(TriangleTable, GapExplainedByMergedVertices) {
  DrawingEntity e("POLYGON(LINE結合)", 1);
  e.points = kSquare;
  e.area = 4e6 + 800;  // adopted area from the raw segments
  e.is_composed = true;
  // The adopted area is 4.0008 m² and the table total 3.9994, a gap of -0.0014. The entity is
  // passed along so that the -0.0008 not caused by rounding can be traced to its merged end
  // points.
  const auto t = FB::triangle_breakdown(FB::for_sansa(kSquare, e.area), "round", 1.0, e.area / 1e6, &e);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->diff_other_s, "-0.0008");
  EXPECT_EQ(t->notes.back(), "差 -0.0014 m² のうち、-0.0006 m² は底辺・高さの丸め、-0.0008 m² は"
                             "採用面積と頂点の出どころの違い（採用面積は端点統合前の線分の座標から、この表は端点統合後の頂点から計算）によるものです。");
  // A gap of 0.00004 m² would vanish at four decimals and counts as rounding; one of 0.1 does not,
  // and without an entity its cause stays unspecified.
  EXPECT_EQ(FB::_adopted_gap_kind(nullptr, 1.0, 4.00004, 4.0), "rounding");
  EXPECT_EQ(FB::_adopted_gap_kind(nullptr, 1.0, 4.1, 4.0), "other");
}

}  // namespace
