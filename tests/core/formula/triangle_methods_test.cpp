#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace korvane;

namespace {

using FB = FormulaBuilder;
using Texts = std::vector<std::string>;

const PointList kSquare = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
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
  EXPECT_EQ(t->rows[1].cells, (Texts{"2", "P1-P3-P4", "2.828", "1.414", "1.9994", ""}));
  EXPECT_EQ(t->total_s, "3.9994");
  EXPECT_EQ(t->exact.str(), "4.0000");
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
  EXPECT_EQ(t->rows[0].cells, (Texts{"1", "P1-P2-P3", "2.000", "2.828", "2.000", "3.4140", "2.0000", ""}));
  EXPECT_EQ(t->rows[1].cells, (Texts{"2", "P1-P3-P4", "2.000", "2.000", "2.828", "3.4140", "2.0000", ""}));
  EXPECT_EQ(t->total_s, "4.0000");
  EXPECT_EQ(t->diff_s, "0.0000");
  EXPECT_EQ(t->notes.back(), "採用面積は座標求積法で計算した値です（計算根拠の方式を変えても面積の値は変わりません）。");
}

TEST(TriangleTable, ConcavePentagonDeducts) {
  const auto s = FB::triangle_breakdown(FB::for_sansa(kConcave, 1e7), "round", 1.0, 10.0);
  ASSERT_TRUE(s);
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
  EXPECT_EQ(rec.steps[3], "  △1: P1-P2-P3 ");
  EXPECT_NE(std::find(rec.steps.begin(), rec.steps.end(), "       ※ 凹多角形のため一部三角形は控除（負）として符号付きで合算"),
            rec.steps.end());
}

TEST(TriangleTable, CollinearFirstTriangle) {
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
  closed.push_back({0.004, 0.003});
  const FormulaRecord rec = FB::for_sansa(closed, 4e6);
  EXPECT_EQ(rec.triangle_method, "sansa");
  EXPECT_EQ(rec.triangle_vertices.size(), 4u);
  EXPECT_EQ(*param_find(rec.params, "三角形数"), "2");
  EXPECT_EQ(*param_find(rec.params, "基点"), "P1(0.000, 0.000)");
  EXPECT_EQ(FB::for_sansa(PointList{{0, 0}, {1, 1}}, 0).formula_name, "ガウスの面積公式（シューレース公式）");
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
  EXPECT_EQ(FB::_dec_signed(*Decimal::parse("0.0000")), "0.0000");
  EXPECT_EQ(FB::_dec_signed(*Decimal::parse("0.5")), "+0.5000");
}

TEST(TriangleTable, GapExplainedByMergedVertices) {
  DrawingEntity e("POLYGON(LINE結合)", 1);
  e.points = kSquare;
  e.area = 4e6 + 800;  // adopted area from the raw segments
  e.is_composed = true;
  const auto t = FB::triangle_breakdown(FB::for_sansa(kSquare, e.area), "round", 1.0, e.area / 1e6, &e);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->diff_other_s, "-0.0008");
  EXPECT_EQ(t->notes.back(), "差 -0.0014 m² のうち、-0.0006 m² は底辺・高さの丸め、-0.0008 m² は"
                             "採用面積と頂点の出どころの違い（採用面積は端点統合前の線分の座標から、この表は端点統合後の頂点から計算）によるものです。");
  EXPECT_EQ(FB::_adopted_gap_kind(nullptr, 1.0, 4.00004, 4.0), "rounding");
  EXPECT_EQ(FB::_adopted_gap_kind(nullptr, 1.0, 4.1, 4.0), "other");
}

}  // namespace

namespace {

// Everything a table prints, as one text per field.
Texts table_texts(const TriangleTable& t) {
  Texts out = {t.method, std::to_string(t.n_vertices), t.total.str(), t.total_s, t.exact.str(),
               t.adopted.str(), t.adopted_s, t.diff.str(), t.diff_s, t.diff_round.str(), t.diff_round_s,
               t.diff_other.str(), t.diff_other_s};
  for (const auto& v : t.vertices) out.insert(out.end(), v.begin(), v.end());
  for (const auto& r : t.rows) {
    out.insert(out.end(), r.cells.begin(), r.cells.end());
    for (const Decimal& d : r.nums) out.push_back(d.str() + "/" + std::to_string(d.scale()));
    out.push_back(r.area.str() + (r.deduct ? " deducted" : ""));
  }
  out.insert(out.end(), t.notes.begin(), t.notes.end());
  return out;
}

}  // namespace

// Lengths and areas in whole units give the very table of the exact decimal
// arithmetic: rooms, concave outlines, slivers, collinear corners, halves of
// the shown digit, float noise, survey-sized and negative coordinates, and
// lengths too long for the units (the decimals take over).
TEST(TriangleTable, WholeUnitsGiveTheTableOfExactDecimals) {
  struct Case {
    std::string what;
    PointList pts;
    double sf;
  };
  std::vector<Case> cases = {
      {"room", {{0, 0}, {3640, 0}, {3640, 2730}, {0, 2730}}, 1.0},
      {"concave", kConcave, 2.0},
      {"halves", {{0, 0}, {1234.5, 0}, {1234.5, 2000.5}, {0.5, 2000.5}}, 1.0},
      {"sliver", {{0.5, 0.005}, {0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}, 1.0},
      {"needle", {{0, 0}, {6000, 0}, {6000, 0.001}, {6000, 3000}, {0, 3000}}, 3.0},
      {"collinear", {{0, 0}, {1000, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, 1.0},
      {"noise", {{0.1 + 0.2, 0}, {3640.0000000001, 1e-9}, {3640, 12730.0 / 7 * 7}, {0, 2730.0000000004}}, 1.5},
      {"survey", {{-35123456.789, 12345678.901}, {-35118456.789, 12345678.901}, {-35118456.789, 12350678.9},
                  {-35123456.789, 12350678.9}}, 1.0},
      {"negative", {{-8000, -6000}, {-2000, -6000}, {-2000, -1000}, {-5000, -3500}, {-8000, -1000}}, 1.0},
      {"beyond the units", {{0, 0}, {4e11, 0}, {4e11, 3e11}, {0, 3e11}}, 1.0},
      {"tiny", {{0, 0}, {0.4, 0}, {0.4, 0.3}, {0, 0.3}}, 1.0},
  };
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 0; i < 60; ++i) {
    PointList pts;
    const int n = 3 + i % 40;
    const double r = 500.0 + 40000.0 * (i % 7), cx = u(gen) * 1e7, cy = u(gen) * 1e7;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * M_PI * k / n, rr = r * (k % 2 ? 1.0 : 0.6 + 0.3 * u(gen));
      pts.push_back({cx + rr * std::cos(a) + u(gen), cy + rr * std::sin(a) + u(gen)});
    }
    cases.push_back({"random " + std::to_string(i), pts, i % 3 ? 1.0 : 2.0 + 0.5 * (i % 5)});
  }
  for (const Case& c : cases) {
    for (const bool heron : {false, true}) {
     for (const char* mode : {"truncate", "ceil", "round"}) {
      SCOPED_TRACE(c.what + (heron ? " heron " : " sansa ") + mode);
      const double area = FB::polygon_area(c.pts);
      const FormulaRecord f = heron ? FB::for_heron(c.pts, area) : FB::for_sansa(c.pts, area);
      // The adopted area a little off the table's own, so every difference line shows.
      const double adopted = area * c.sf * c.sf / 1e6 * (1 + 1e-7);
      const auto fast = FB::_triangle_breakdown(f, mode, c.sf, adopted, nullptr, true);
      const auto exact = FB::_triangle_breakdown(f, mode, c.sf, adopted, nullptr, false);
      ASSERT_EQ(fast.has_value(), exact.has_value());
      if (fast) EXPECT_EQ(table_texts(*fast), table_texts(*exact));
     }
    }
  }
}
