#include "core/figures/manual_shape.h"

#include "core/canvas/manual_arc.h"
#include "core/checks/recalc_check.h"
#include "core/figures/area_math.h"
#include "core/format/number_format.h"
#include "core/formula/manual_formula.h"
#include "support/manual_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace korvane;

namespace {

ManualShape closed_shape(PointList v) {
  ManualShape s(0);
  s.vertices = std::move(v);
  s.closed = true;
  return s;
}

TEST(ManualShape, NewShapeAndLabels) {
  const ManualShape s(27);
  EXPECT_EQ(s.label, "AB");
  EXPECT_FALSE(s.closed);
  EXPECT_EQ(s.color, (Color{255, 200, 0}));
  EXPECT_FALSE(s.formula);
}

TEST(ManualShape, SquareAreaAndRecord) {
  ManualShape s = closed_shape({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
  EXPECT_EQ(s.compute_area(), 1e6);
  ASSERT_TRUE(s.formula);
  EXPECT_EQ(s.formula->formula_name, "手動計測 — 正方形");
  EXPECT_EQ(s.formula->params[0], (std::pair<std::string, std::string>{"図形ラベル", "A"}));
  EXPECT_EQ(s.formula->params[1], (std::pair<std::string, std::string>{"頂点数", "4"}));
  EXPECT_EQ(s.formula->params[2].first, "判定形状");
  EXPECT_EQ(s.formula->notes, "形状自動判定: rectangle  / 手動計測（頂点クリック指定）");
  EXPECT_EQ(s.formula->result, 1e6);
  EXPECT_EQ(s.formula->unit, "mm2");
  // Clockwise order gives the same area.
  ManualShape cw = closed_shape({{0, 1000}, {1000, 1000}, {1000, 0}, {0, 0}});
  EXPECT_EQ(cw.compute_area(), 1e6);
}

TEST(ManualShape, OpenOrShortShapesKeepTheirValues) {
  ManualShape s = closed_shape({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}});
  s.compute_area();
  s.closed = false;
  s.vertices.push_back({-5, 500});
  EXPECT_EQ(s.compute_area(), 0.0);
  EXPECT_EQ(s.area, 1e6);
  ASSERT_TRUE(s.formula);
  ManualShape two = closed_shape({{0, 0}, {1, 1}});
  EXPECT_EQ(two.compute_area(), 0.0);
  EXPECT_FALSE(two.formula);
}

TEST(ManualShape, ArcEdgesDensify) {
  // Quarter circle of radius 1000: centre, (1000,0), arc to (0,1000).
  ManualShape q = closed_shape({{0, 0}, {1000, 0}, {0, 1000}});
  q.arc_edges.set({1, 2}, {0, 0, 1000, 0, 90});
  EXPECT_EQ(q.outline_points().size(), 3u + 89u);
  // The area is the true quarter circle, not the 90 one-degree triangles of
  // the outline (which fall short by about 40 mm²).
  const double expected = std::numbers::pi * 1e6 / 4.0;
  EXPECT_NEAR(q.compute_area(), expected, 1e-6);
  EXPECT_GT(q.compute_area() - std::fabs(_precision_shoelace(q.outline_points())), 39.0);
  EXPECT_EQ(q.formula->formula_name, "手動計測 — 扇形（円弧＋直線）");
  // Backwards (clockwise) arc gives the same points in reverse order.
  ManualShape back = closed_shape({{0, 0}, {0, 1000}, {1000, 0}});
  back.arc_edges.set({1, 2}, {0, 0, 1000, 90, 0});
  EXPECT_NEAR(back.compute_area(), expected, 1e-6);
  const PointList pts = back.outline_points();
  EXPECT_NEAR(pts[2].x, 1000 * std::cos(89 * std::numbers::pi / 180), 1e-9);
  // A sweep under 1° adds nothing.
  ManualShape tiny = closed_shape({{0, 0}, {1000, 0}, {0, 1000}});
  tiny.arc_edges.set({1, 2}, {0, 0, 1000, 0, 0.5});
  EXPECT_EQ(tiny.outline_points().size(), 3u);
}

// Arc edges read from a damaged file: a sweep beyond one full turn or
// angles, centre or radius that are no numbers leave the edge straight
// instead of filling points without end.
TEST(ManualShape, DamagedArcEdgesStayStraight) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ArcEdge arc;
    std::size_t points;
  };
  const Case cases[] = {
      {"huge span", {0, 0, 1000, 0, 1e12}, 3},
      {"huge span backwards", {0, 0, 1000, 1e12, -1e12}, 3},
      {"just over a full turn", {0, 0, 1000, 0, 360.5}, 3},
      {"endless end angle", {0, 0, 1000, 0, inf}, 3},
      {"start angle no number", {0, 0, 1000, nan, 90}, 3},
      {"radius no number", {0, 0, nan, 0, 90}, 3},
      {"centre endless", {inf, 0, 1000, 0, 90}, 3},
      {"far-off angles, sane sweep", {0, 0, 1000, 1e15, 1e15 + 90}, 3 + 89},
      {"one full turn", {0, 0, 1000, 0, 360}, 3 + 359},
      {"full turn backwards", {0, 0, 1000, 360, 0}, 3 + 359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualShape s = closed_shape({{0, 0}, {1000, 0}, {0, 1000}});
    s.arc_edges.set({1, 2}, c.arc);
    EXPECT_EQ(s.outline_points().size(), c.points);
    const double a = s.compute_area();
    EXPECT_TRUE(std::isfinite(a));
    if (c.points == 3) EXPECT_DOUBLE_EQ(a, 500'000.0) << "the straight triangle";
  }
}

TEST(ManualShape, ArcEdgeKeepsDecomposerAwayAndExclusionLine) {
  PointList v;
  for (int i = 0; i <= 20; ++i) {
    const double a = i * 4.5 * std::numbers::pi / 180;
    v.push_back({3000 * std::cos(a), 3000 * std::sin(a)});
  }
  v.insert(v.begin(), PointF{0, 0});
  ManualShape traced = closed_shape(v);
  traced.compute_area();
  EXPECT_EQ(traced.formula->formula_name, "手動計測 — 1/4円扇形（r=3000）");
  ManualShape with_arc = closed_shape(v);
  with_arc.arc_edges.set({0, 1}, {0, 0, 10, 0, 30});
  with_arc.compute_area();
  // The arc is no sector of the outline: the chord polygon and its segment.
  EXPECT_EQ(with_arc.formula->formula_name, "手動計測 — 22角形＋弓形");
  ManualShape excluded = closed_shape({{0, 0}, {1000, 0}, {1000, 500}, {0, 500}});
  excluded.subtract = true;
  EXPECT_EQ(excluded.compute_area(), 5e5);
  EXPECT_EQ(excluded.formula->steps.back(), "※ この図形は「除外」設定のため計算対象外です");
}

}  // namespace

TEST(ManualShape, ArcEdgeAddsItsExactSegment) {
  constexpr double pi = std::numbers::pi;
  struct Case {
    const char* name;
    double ox, oy;  // where the 4000 × 3000 rectangle sits
    ArcEdge top;    // arc on the edge (4000, 3000) → (0, 3000), centre relative to the origin
    double expected_mm2;
  };
  // Half circles of radius 2000 on the top edge: outward adds 2π·10⁶, inward removes it.
  const Case cases[] = {
      {"outward", 0, 0, {2000, 3000, 2000, 0, 180}, 12e6 + 2e6 * pi},
      {"inward", 0, 0, {2000, 3000, 2000, 0, -180}, 12e6 - 2e6 * pi},
      {"far from the origin", 3.5e6, -8.25e6, {2000, 3000, 2000, 0, 180}, 12e6 + 2e6 * pi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManualShape s = closed_shape({{c.ox, c.oy}, {c.ox + 4000, c.oy}, {c.ox + 4000, c.oy + 3000}, {c.ox, c.oy + 3000}});
    EXPECT_EQ(s.compute_area(), 12e6);  // 12.0000 m²
    ArcEdge arc = c.top;
    arc.cx += c.ox;
    arc.cy += c.oy;
    s.arc_edges.set({2, 3}, arc);
    EXPECT_NEAR(s.compute_area(), c.expected_mm2, 1e-4);
  }
}

TEST(ManualShape, ArcOnChordGivesItsCircularSegment) {
  // Chord 1000 along +x, default radius 700: centre 489.9 to the left of the
  // chord's middle, an arc of about 91.2° bulging to the right (below).
  const double r = manual_arc_default_radius(1000.0);
  EXPECT_DOUBLE_EQ(r, 700.0);
  const auto arc = manual_arc_on_chord({0, 0}, {1000, 0}, r);
  ASSERT_TRUE(arc);
  EXPECT_NEAR(arc->cx, 500.0, 1e-9);
  EXPECT_NEAR(arc->cy, std::sqrt(700.0 * 700.0 - 500.0 * 500.0), 1e-9);
  EXPECT_NEAR(arc->cy, 489.9, 0.05);
  const double sweep = arc->ea - arc->sa;
  EXPECT_NEAR(sweep, 91.2, 0.05);
  EXPECT_GE(arc->sa, 0.0);
  EXPECT_LT(arc->sa, 360.0);
  // On the first edge of the triangle (0,0) → (1000,0) → (500,1000) the
  // bulge lies below the chord, outside the triangle: its segment adds.
  ManualShape s = closed_shape({{0, 0}, {1000, 0}, {500, 1000}});
  s.arc_edges.set({0, 1}, *arc);
  const double theta = sweep * std::numbers::pi / 180.0;
  const double segment = 0.5 * 700.0 * 700.0 * (theta - std::sin(theta));
  EXPECT_NEAR(s.compute_area(), 500000.0 + segment, 1e-6);
  // A radius below half the chord becomes half the chord plus 0.01.
  const auto bumped = manual_arc_on_chord({0, 0}, {1000, 0}, 100.0);
  ASSERT_TRUE(bumped);
  EXPECT_DOUBLE_EQ(bumped->r, 500.01);
  EXPECT_NEAR(bumped->ea - bumped->sa, 180.0, 1.0);
  EXPECT_FALSE(manual_arc_on_chord({5, 5}, {5, 5}, 10.0));
}

namespace {

using korvane::testing::ARCHED_R;
const ManualShape& arched(bool outward) {
  static const auto out = korvane::testing::arched_rect_shape(0, true), in = korvane::testing::arched_rect_shape(0, false);
  return outward ? *out : *in;
}
double segment_mm2() { return korvane::testing::arched_segment_mm2(); }
double deg(double rad) { return rad * 180.0 / std::numbers::pi; }

}  // namespace

TEST(ManualShape, AnArcEdgeIsListedAsItsSegmentEverywhere) {
  for (const bool outward : {true, false}) {
    SCOPED_TRACE(outward ? "outward" : "inward");
    const ManualShape& s = arched(outward);
    const double seg = segment_mm2();
    const double want = outward ? 8e6 + seg : 8e6 - seg;
    EXPECT_NEAR(s.area, want, 1e-6);

    // The chord polygon and the segment give the area back.
    const ArcSplit split = s.arc_split();
    ASSERT_EQ(split.arcs.size(), 1u);
    EXPECT_NEAR(split.chord_area, 8e6, 1e-6);
    EXPECT_NEAR(split.arcs[0].area, outward ? seg : -seg, 1e-6);
    EXPECT_NEAR(split.arcs[0].chord, 4000.0, 1e-9);
    EXPECT_NEAR(split.arcs[0].radius, ARCHED_R, 1e-9);
    EXPECT_NEAR(split.arcs[0].sweep_deg, deg(2 * std::asin(0.8)), 1e-9);
    const double arc_len = ARCHED_R * korvane::testing::arched_theta();
    EXPECT_NEAR(s.outline_length(), 4000 + 2000 + 2000 + arc_len, 1e-6);
    EXPECT_NEAR(s.edge_lengths().at(2), arc_len, 1e-6);

    // The record names the segment and its parts.
    ASSERT_TRUE(s.formula);
    EXPECT_EQ(s.formula->formula_name, "手動計測 — 4角形＋弓形");
    EXPECT_EQ(*param_find(s.formula->params, "  [直線部] 面積"), format_fixed(8e6, 4));
    EXPECT_EQ(*param_find(s.formula->params, "  [弓形1] 円弧区分面積"), format_fixed(outward ? seg : -seg, 4));
    EXPECT_EQ(*param_find(s.formula->params, "  [弓形1] 弦長"), "4000.0000");
    EXPECT_EQ(*param_find(s.formula->params, "  [弓形1] 半径"), "2500.0000");

    // The recalculation check sees the arc: the chord table is corrected by it.
    const RecalcVerification rv = _recalc_verification(s.as_check_figure(1));
    EXPECT_EQ(rv.shape_class, "円弧含有");
    EXPECT_EQ(rv.verdict, "◎ 弓形補正あり");
    EXPECT_NEAR(rv.arc_corr_m2, (outward ? seg : -seg) / 1e6, 1e-9);
  }
}

TEST(ManualFormula, AnArcEdgeShapeRecomputesToItsAreaInEveryBasis) {
  const ManualShape& s = arched(true);
  const double seg_m2 = segment_mm2() / 1e6;
  // The simple lines of the basis window and the workbook.
  const std::vector<std::string> lines = _simplify_formula(s, &*s.formula, "round", nullptr);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "形状: 複合図形");
  EXPECT_EQ(lines[1], "  直線部分 = 8.0000 m²");
  EXPECT_EQ(lines[2], "  弧部分1 = " + _fmt_round(seg_m2, 4) + " m²");
  EXPECT_EQ(lines.back(), "面積 = 8.0000 + " + _fmt_round(seg_m2, 4) + " = " + _fmt_round(8 + seg_m2, 4) + " m²");
  // An inward arc is taken off.
  const ManualShape& in = arched(false);
  EXPECT_EQ(_simplify_formula(in, &*in.formula, "round", nullptr).back(),
            "面積 = 8.0000 − " + _fmt_round(seg_m2, 4) + " = " + _fmt_round(8 - seg_m2, 4) + " m²");
}
