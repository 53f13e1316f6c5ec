#include "core/formula/shape_decomposer.h"
#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

using SD = ShapeDecomposer;

PointF polar(double cx, double cy, double r, double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

double area_of(const PointList& p) {
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::fabs(s) / 2;
}

TEST(ShapeDecomposer, NoArcFound) {
  EXPECT_FALSE(SD::analyze(PointList{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1));
  const PointList pent = {{0, 0}, {2000, 0}, {2500, 1500}, {1000, 2500}, {-500, 1500}};
  EXPECT_FALSE(SD::analyze(pent, area_of(pent)));
  // A 9° arc is too short; points alternating 3000 and 3200 from the centre are no arc.
  PointList short_arc = {{0, 0}};
  for (int i = 0; i <= 6; ++i) short_arc.push_back(polar(0, 0, 3000, i * 1.5));
  EXPECT_FALSE(SD::analyze(short_arc, area_of(short_arc)));
  PointList wobbly = {{0, 0}};
  for (int i = 0; i <= 20; ++i) wobbly.push_back(polar(0, 0, i % 2 ? 3200 : 3000, i * 4.5));
  EXPECT_FALSE(SD::analyze(wobbly, area_of(wobbly)));
}

TEST(ShapeDecomposer, QuarterCircleSector) {
  PointList v = {{0, 0}};
  for (int i = 0; i <= 20; ++i) v.push_back(polar(0, 0, 3000, i * 4.5));
  const auto segs = SD::_segment(v);
  ASSERT_EQ(segs.size(), 3u);
  EXPECT_EQ(segs[0].type, "line");
  EXPECT_EQ(segs[1].type, "arc");
  EXPECT_EQ(segs[1].start, 1);
  EXPECT_EQ(segs[1].end, 21);
  const auto d = SD::analyze(v, area_of(v));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape_type, "sector");
  EXPECT_EQ(d->formula_name, "1/4円扇形（r=3000）");
  EXPECT_EQ(*param_find(d->params, "理論面積 S=r²θ/2"), "7068583.4706");
  EXPECT_EQ(*param_find(d->params, "中心角 θ"), "90.0000°  =  π/2");
  EXPECT_EQ(*param_find(d->params, "半径  r"), "3000.0000");
  EXPECT_EQ(d->formula_expr, "S = r² × θ(rad) / 2  （r=3000, θ=90.0°）");
  EXPECT_EQ(d->steps[6], "      = 3000.0000²  ×  π/2 / 2");
  EXPECT_EQ(d->steps.back(), "【結果】S = " + format_fixed(area_of(v), 4) + " mm2");
}

TEST(ShapeDecomposer, FullCircleAndDShape) {
  PointList circle;
  for (int i = 0; i < 36; ++i) circle.push_back(polar(0, 0, 1000, i * 10));
  const auto c = SD::analyze(circle, area_of(circle));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->shape_type, "composite");
  EXPECT_EQ(c->formula_name, "円（r=1000）");
  EXPECT_EQ(*param_find(c->params, "分解結果"), "円弧1本 ＋ 直線0辺");
  EXPECT_EQ(*param_find(c->params, "  [扇形] 円弧区分面積"), format_fixed(std::numbers::pi * 1e6, 4));
  EXPECT_EQ(param_find(c->params, "  [直線部] 面積"), nullptr);

  PointList d_shape;
  for (int i = 0; i <= 18; ++i) d_shape.push_back(polar(0, 0, 1000, -90 + i * 10));
  const auto d = SD::analyze(d_shape, area_of(d_shape));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape_type, "composite");
  EXPECT_EQ(d->formula_name, "半円（r=1000）");
  EXPECT_EQ(*param_find(d->params, "  理論合計"), format_fixed(std::numbers::pi * 1e6 / 2, 4));
}

TEST(ShapeDecomposer, RoundCornerComposite) {
  PointList v = {{0, 0}, {4000, 0}};
  for (int i = 0; i <= 6; ++i) v.push_back(polar(3500, 2500, 500, i * 15));
  v.push_back({0, 3000});
  const auto d = SD::analyze(v, area_of(v));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->formula_name, "1/4円扇形（r=500） ＋ 5角形（直線部）");
  EXPECT_EQ(*param_find(d->params, "  [直線部] 名称"), "5角形（直線部）");
  std::vector<std::string> edge_lines;
  for (const auto& s : d->steps) {
    if (s.starts_with("    辺")) edge_lines.push_back(s);
  }
  ASSERT_EQ(edge_lines.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(edge_lines[k].find("（弦）") != std::string::npos, k == 2) << edge_lines[k];
  }
  EXPECT_EQ(edge_lines[2], "    辺3（弦）: " + format_fixed(std::hypot(500, 500), 4));
  // The theoretical total is the chord polygon plus the circular segment.
  const double seg = 250000 * (std::numbers::pi / 2 - 1) / 2;
  const double chord = 4000 * 3000 - 500 * 500 / 2.0;
  EXPECT_EQ(*param_find(d->params, "  理論合計"), format_fixed(chord + seg, 4));
}

TEST(ShapeDecomposer, CircleThroughThreePoints) {
  const auto c = SD::_fit_circle_3pts({1, 0}, {0, 1}, {-1, 0});
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->cx, 0, 1e-12);
  EXPECT_NEAR(c->r, 1, 1e-12);
  EXPECT_FALSE(SD::_fit_circle_3pts({0, 0}, {1, 1}, {2, 2}));
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}), "長方形");
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {14, 10}, {0, 10}}), "四角形");
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {0, 10}}), "三角形");
}

}  // namespace
