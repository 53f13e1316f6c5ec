/*
 * Pins the geometry helpers of FormulaBuilder and the exact texts of the records built on them.
 * Points first pass the winding, area and rectangle tests; for_polygon then picks a rectangle,
 * square or shoelace record from the outcome, while circles, hatches and arc-edged outlines have
 * builders of their own. Areas are passed in by the caller and printed as given, so several tests
 * use a figure that the points or parts do not add up to. Step lists are compared by index, so an
 * added or dropped line shifts the later checks.
 */
#include "core/formula/formula_builder.h"
#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

using FB = FormulaBuilder;

// Corners run counter-clockwise from the one at (1000, 2000), which is also the centre of
// rotation. The offset keeps the tests from leaning on the origin: for 3000 × 2000 at 30° the
// second corner is about (3598.08, 3500).
PointList rotated_rect(double w, double h, double deg) {
  const double a = deg * std::numbers::pi / 180.0, c = std::cos(a), s = std::sin(a);
  PointList out;
  for (const PointF& p : PointList{{0, 0}, {w, 0}, {w, h}, {0, h}}) {
    out.push_back({1000 + p.x * c - p.y * s, 2000 + p.x * s + p.y * c});
  }
  return out;
}

// A parallelogram with sides 3000 (along x) and 2000, interior angles 95°/85°.
PointList parallelogram() {
  // The top edge is shifted by about (174.31, 1992.39), which makes the area about 5,977,168
  // against 6,000,000 for the product of the sides. The angles are only 5° off square, so it is
  // the area that tells this shape from a rectangle.
  const double a = 85.0 * std::numbers::pi / 180.0;
  const PointF d{2000 * std::cos(a), 2000 * std::sin(a)};
  return {{0, 0}, {3000, 0}, {3000 + d.x, d.y}, {d.x, d.y}};
}

TEST(FormulaGeometry, WindingAndSelfIntersection) {
  const PointList sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  PointList rev(sq.rbegin(), sq.rend());
  EXPECT_EQ(FB::winding_direction(sq), "CCW");
  EXPECT_EQ(FB::winding_direction(rev), "CW");
  // Points on one line have a signed area of 0 and count as CW, so CCW needs a positive area.
  EXPECT_EQ(FB::winding_direction(PointList{{0, 0}, {1, 1}, {2, 2}}), "CW");
  const auto [ccw, reversed] = FB::ensure_ccw(rev);
  EXPECT_TRUE(reversed);
  EXPECT_EQ(ccw, sq);
  EXPECT_FALSE(FB::ensure_ccw(sq).second);
  using Pairs = std::vector<std::pair<int, int>>;
  // Pairs hold zero-based edge indices, edge i starting at point i. Here edge 0 and edge 2 cross
  // at (5, 5).
  EXPECT_EQ(FB::check_self_intersection(PointList{{0, 0}, {10, 10}, {10, 0}, {0, 10}}), (Pairs{{0, 2}}));
  EXPECT_EQ(FB::check_self_intersection(sq), Pairs{});
  // Touching counts as crossing: the vertex (5, 0) lies on edge 0 and belongs to both edge 2 and
  // edge 3, which gives two pairs. Neighbouring edges that merely share an end are not reported,
  // as the triangle below shows.
  EXPECT_EQ(FB::check_self_intersection(PointList{{0, 0}, {10, 0}, {10, 10}, {5, 0}, {0, 10}}),
            (Pairs{{0, 2}, {0, 3}}));
  EXPECT_EQ(FB::check_self_intersection(PointList{{0, 0}, {10, 10}, {10, 0}}), Pairs{});
  EXPECT_EQ(FB::polygon_area(PointList{{0, 0}, {5, 5}}), 0.0);
  EXPECT_EQ(FB::polygon_area(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), 100.0);
  // _shoelace keeps the sign and is already halved: the clockwise square gives -100, not -200.
  EXPECT_EQ(FB::_shoelace(rev), -100.0);
}

TEST(RectangleTest, Cases) {
  struct Case {
    const char* name;
    PointList pts;
    std::optional<double> area;
    bool passes;
  };
  PointList closed = rotated_rect(3000, 2000, 30);
  closed.push_back(closed.front());
  PointList nearly_closed = rotated_rect(3000, 2000, 30);
  // The rectangle test drops only an exact closing point. With a gap of 0.005 the point counts as
  // a fifth corner and the test fails, although for_polygon accepts the same outline as a
  // rectangle.
  nearly_closed.push_back({nearly_closed.front().x + 0.005, nearly_closed.front().y});
  const double pa = FB::polygon_area(parallelogram());
  const double ang = 100.0 * std::numbers::pi / 180.0;
  const PointList angle100 = {{0, 0}, {3000, 0}, {3000 + 2000 * std::cos(ang), 2000 * std::sin(ang)},
                              {2000 * std::cos(ang), 2000 * std::sin(ang)}};
  const Case cases[] = {
      {"rotated by 30°", rotated_rect(3000, 2000, 30), 6e6, true},
      {"exact closing point", closed, 6e6, true},
      {"closing point 0.005 off", nearly_closed, 6e6, false},
      {"area 5 above w·h", rotated_rect(3000, 2000, 0), 6e6 + 5, false},
      {"parallelogram 95°/85°", parallelogram(), pa, false},
      {"angle of exactly 100°", angle100, std::nullopt, false},
      {"own area when none given", rotated_rect(40, 30, 10), std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dims = FB::rectangle_dims(c.pts, c.area);
    EXPECT_EQ(dims.has_value(), c.passes);
    // Cases without an area never match 6e6, so the 40 × 30 rectangle is checked for passing but
    // not against 3000 × 2000.
    if (dims && c.area == 6e6) {
      EXPECT_NEAR(dims->w, 3000, 1e-6);
      EXPECT_NEAR(dims->h, 2000, 1e-6);
    }
  }
}

TEST(RectangleRecord, NamesAndFallbacks) {
  struct Case {
    const char* name;
    PointList pts;
    double area;
    const char* formula_name;
  };
  // Height of a rhombus with sides of 1000 and a 60° angle. Equal sides alone must not make it a
  // 正方形: its area is about 866,025, not 1,000,000.
  const double rh = std::sqrt(3.0) / 2 * 1000;
  const PointList rhombus = {{0, 0}, {1000, 0}, {1500, rh}, {500, rh}};
  // Sides 4 % apart still make a square and sides 6 % apart a rectangle, so the limit lies between
  // the two.
  const Case cases[] = {
      {"rotated rectangle", rotated_rect(3000, 2000, 30), 6e6, "矩形面積公式（幅 x 高さ）"},
      {"1000 × 1040 square", rotated_rect(1000, 1040, 0), 1040000, "正方形"},
      {"1000 × 1060 rectangle", rotated_rect(1000, 1060, 0), 1060000, "矩形面積公式（幅 x 高さ）"},
      {"rhombus", rhombus, FB::polygon_area(rhombus), "ガウスの面積公式（シューレース公式）"},
      {"parallelogram", parallelogram(), FB::polygon_area(parallelogram()), "ガウスの面積公式（シューレース公式）"},
      {"area 5 above the box", rotated_rect(3000, 2000, 0), 6e6 + 5, "ガウスの面積公式（シューレース公式）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FormulaRecord rec = FB::for_polygon(c.pts, c.area);
    EXPECT_EQ(rec.formula_name, c.formula_name);
    EXPECT_EQ(rec.result, c.area);
  }
  const FormulaRecord rec = FB::for_polygon(rotated_rect(3000, 2000, 30), 6e6);
  EXPECT_EQ(*param_find(rec.params, "幅  W"), "3000.0000");
  EXPECT_EQ(*param_find(rec.params, "高さ H"), "2000.0000");
  EXPECT_EQ(rec.formula_expr, "S = W * H");
  EXPECT_EQ(rec.steps, (std::vector<std::string>{"  W=3000.0000  (3.000 m)", "  H=2000.0000  (2.000 m)",
                                                 "  S=3000.0000*2000.0000=6000000.0000",
                                                 "【結果】S=6000000.0000 mm2"}));
  EXPECT_EQ(rec.notes, "長方形と判定。W×H公式で計算。");
  PointList closed = rotated_rect(3000, 2000, 30);
  closed.push_back({closed.front().x + 0.005, closed.front().y});
  EXPECT_EQ(FB::for_polygon(closed, 6e6).formula_name, "矩形面積公式（幅 x 高さ）");
  EXPECT_FALSE(FB::for_rectangle(rhombus, FB::polygon_area(rhombus)));
  // Being composed does not change the formula name of a rectangle. It only puts a prefix before
  // the usual note, which is why 長方形と判定 appears twice.
  const FormulaRecord composed = FB::for_polygon(rotated_rect(3000, 2000, 0), 6e6, "mm2", true);
  EXPECT_EQ(composed.notes, "LINE自動接続による閉多角形 → 長方形と判定。長方形と判定。W×H公式で計算。");
  // Four points on a line: the box test passes with height 0.
  const auto flat = FB::for_rectangle(PointList{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.0);
  ASSERT_TRUE(flat);
  EXPECT_EQ(*param_find(flat->params, "高さ H"), "0.0000");
  // This note belongs to the box test. An upright rectangle with real corners gets the 長方形と判定 note
  // instead, as the composed record above shows.
  EXPECT_EQ(flat->notes, "軸平行矩形と判定。W×H公式で計算。");
}

TEST(PolygonRecord, TwelveVerticesElideTheMiddleTerms) {
  PointList pts;
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * std::numbers::pi * i / 12;
    // Rounding to whole numbers keeps the printed terms exact. Each quarter adds 500000 + 499956 +
    // 500000, so the sum is 5999824 and the area 2999912.
    pts.push_back({std::round(1000 * std::cos(a)), std::round(1000 * std::sin(a))});
  }
  const double area = FB::polygon_area(pts);
  const FormulaRecord rec = FB::for_polygon(pts, area, "mm2", true);
  EXPECT_EQ(rec.formula_name, "LINE自動接続ポリゴン（シューレース公式）");
  EXPECT_EQ(*param_find(rec.params, "頂点数 n"), "12");
  // One heading, then eight lines for terms 1 to 4, the elision mark and terms 10 to 12, then a
  // blank line, the sum, the halving and the result.
  ASSERT_EQ(rec.steps.size(), 1u + 8u + 4u);
  EXPECT_EQ(rec.steps[0], "【展開】各辺の外積:");
  EXPECT_EQ(rec.steps[1], "  項1: (1000.000*500.000 - 866.000*0.000) = 500000.0000");
  EXPECT_TRUE(rec.steps[4].starts_with("  項4: (")) << rec.steps[4];
  EXPECT_EQ(rec.steps[5], "  ...(中略)...");
  EXPECT_TRUE(rec.steps[6].starts_with("  項10: (")) << rec.steps[6];
  EXPECT_EQ(rec.steps[8], "  項12: (866.000*0.000 - 1000.000*-500.000) = 500000.0000");
  EXPECT_EQ(rec.steps[9], "");
  EXPECT_EQ(rec.steps[10], "  SUM = " + format_fixed(2 * area, 4));
  EXPECT_EQ(rec.steps[11], "  S = |" + format_fixed(2 * area, 4) + "| / 2 = " + format_fixed(area, 4));
  EXPECT_EQ(rec.steps[12], "【結果】S = " + format_fixed(area, 4) + " mm2");
  EXPECT_EQ(rec.notes, "LINE自動接続により閉じた多角形を認識しシューレース公式で計算。");
  // Eight vertices list every term.
  const PointList oct = {{0, 0}, {10, 0}, {20, 5}, {20, 15}, {10, 20}, {0, 20}, {-5, 15}, {-5, 5}};
  // Eight full terms give the same line count as the elided list of twelve, so the size alone
  // proves nothing; the next check looks for term 8 itself.
  EXPECT_EQ(FB::for_polygon(oct, 1.0).steps.size(), 1u + 8u + 4u);
  EXPECT_TRUE(FB::for_polygon(oct, 1.0).steps[8].starts_with("  項8: (")) << FB::for_polygon(oct, 1.0).steps[8];
  const FormulaRecord p3 = FB::for_polygon(PointList{{0, 0}, {2, 0}, {0, 2}}, 2.0);
  EXPECT_EQ(*param_find(p3.params, "頂点座標"), "P1(0.000,0.000)  P2(2.000,0.000)  P3(0.000,2.000)");
}

TEST(CircleAndHatchRecords, GoldenTexts) {
  const FormulaRecord c = FB::for_circle(10, -20.5, 1000, std::numbers::pi * 1e6);
  EXPECT_EQ(c.formula_name, "円の面積公式");
  EXPECT_EQ(c.params, (ParamList{{"中心(cx,cy)", "(10.000,-20.500)"}, {"半径 r", "1000.0000"}, {"pi", "3.1415926536"}}));
  // The step shows pi to six places, but the result is the area passed in: 3.141593 × 1000² would
  // give 3141593.0000.
  EXPECT_EQ(c.steps, (std::vector<std::string>{"  S=3.141593*1000.0000^2=3141592.6536", "【結果】S=3141592.6536 mm2"}));

  // The flags run parallel to the path areas, and true marks a hole to be deducted.
  const FormulaRecord h = FB::for_hatch({100, 30}, 70, "mm2", std::vector<bool>{false, true});
  EXPECT_EQ(h.formula_name, "ハッチング境界面積（シューレース・外側 − 穴）");
  EXPECT_EQ(h.params, (ParamList{{"境界パス数", "2"}, {"穴の数", "1"}}));
  EXPECT_EQ(h.steps, (std::vector<std::string>{"【各輪郭の面積】", "  外周:100.0000 mm2", "  穴1（控除）:30.0000 mm2", "",
                                               "  合計:100.0000 − 30.0000=70.0000", "【結果】S=70.0000 mm2"}));
  // One flag for two paths cannot be matched up, so the flags are ignored and the paths listed as
  // plain sums. The total stays the 70 passed in, not 130.
  const FormulaRecord wrong = FB::for_hatch({100, 30}, 70, "mm2", std::vector<bool>{true});
  EXPECT_EQ(wrong.formula_name, "ハッチング境界面積（シューレース・複数パス合算）");
  EXPECT_EQ(wrong.steps, (std::vector<std::string>{"【各パス面積】", "  パス1:100.0000 mm2", "  パス2:30.0000 mm2", "",
                                                   "  合計:100.0000 + 30.0000=70.0000", "【結果】S=70.0000 mm2"}));
  // Holes and outer paths are numbered separately, in input order. A lone outer path has no
  // number, and a hole in first place puts the minus sign at the start of the sum.
  const FormulaRecord two_outer = FB::for_hatch({5, 100, 20}, 85, "mm2", std::vector<bool>{true, false, false});
  EXPECT_EQ(two_outer.steps[1], "  穴1（控除）:5.0000 mm2");
  EXPECT_EQ(two_outer.steps[2], "  外周1:100.0000 mm2");
  EXPECT_EQ(two_outer.steps[5], "  合計:−5.0000 + 100.0000 + 20.0000=85.0000");
}

TEST(ArcPolygonRecord, CountsAndTexts) {
  ArcSegmentInfo l1{"LINE", {0, 0}, {1000, 0}};
  ArcSegmentInfo arc{"ARC", {1000, 0}, {0, 1000}};
  arc.cx = 0, arc.cy = 0, arc.r = 1000, arc.sa = 0, arc.ea = 90;
  ArcSegmentInfo l2{"LINE", {0, 1000}, {0, 0}};
  // The two lines and the arc enclose exactly the quarter disc, so the area equals the sector
  // value given for reference: π × 1000² ÷ 4 = 785398.1634.
  const FormulaRecord rec = FB::for_arc_polygon({l1, arc, l2}, 785398.1634);
  EXPECT_EQ(rec.formula_name, "混合閉図形面積（LINE×2+ARC×1）1°近似＋シューレース公式");
  EXPECT_EQ(*param_find(rec.params, "LINE1 始点"), "(0.000, 0.000)");
  // The number is the place among all segments, not among the arcs: this is the only ARC, yet it
  // is number 2.
  EXPECT_EQ(*param_find(rec.params, "ARC 2 開始角"), "0.0000°");
  EXPECT_EQ(*param_find(rec.params, "ARC 2 扇形面積(参考)"), "r²θ/2 = 785398.1634");
  EXPECT_EQ(*param_find(rec.params, "LINE3 長さ"), "1000.0000");
  const std::vector<std::string> expected_steps = {
      "  LINE 1: (0.000,0.000)→(1000.000,0.000)  長さ=1000.0000",
      "  ARC  2: 中心(0.000,0.000) r=1000.000  0.00°→90.00°  (正方向(CCW))",
      "         弧角=90.00°  弧長=1570.7963  近似点数=92点",
      "         扇形面積(参考): r²×90.00°(rad)/2 = 785398.1634",
      "  LINE 3: (0.000,1000.000)→(0.000,0.000)  長さ=1000.0000",
      "",
      "【面積計算】",
      "  全近似頂点数: 96 点",
      "  S = |Σ(xi·y(i+1) − x(i+1)·yi)| / 2  （シューレース公式）",
      "  S = 785398.1634 mm2",
      "【結果】S = 785398.1634 mm2",
  };
  EXPECT_EQ(rec.steps, expected_steps);
  arc.is_fwd = false;
  arc.n_pts = 10;
  ArcSegmentInfo spline{"SPLINE", {0, 1000}, {0, 0}};
  spline.n_pts = 7;
  const FormulaRecord back = FB::for_arc_polygon({l1, arc, spline}, 1.0);
  EXPECT_EQ(back.formula_name, "混合閉図形面積（LINE×1+ARC×1）1°近似＋シューレース公式");
  EXPECT_NE(back.steps[1].find("(逆方向(CW))"), std::string::npos);
  // Each LINE counts two points and other segments count their n_pts: 2 + 10 + 7 = 19. Before,
  // with n_pts not set, the 90° arc counted 92, and 2 + 92 + 2 gave 96.
  EXPECT_EQ(back.steps[7], "  全近似頂点数: 19 点");
}

}  // namespace
