/*
 * Checks that arcs are recovered from bare vertex lists, where a curve is only a run of short
 * chords. Outlines are generated from known circles, so radius, sweep and theoretical area can be
 * computed independently and compared with the description returned; an outline without an arc
 * yields no result. The last test compares the arc search with a slow, exhaustive version of the
 * same rule on random outlines.
 */
#include "core/formula/shape_decomposer.h"
#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace korvane;

namespace {

using SD = ShapeDecomposer;

PointF polar(double cx, double cy, double r, double deg) {
  const double a = deg * std::numbers::pi / 180.0;
  return {cx + r * std::cos(a), cy + r * std::sin(a)};
}

// This is the area of the chord polygon, slightly below that of the true curve. The quarter circle
// of r 3000 gives about 7061319 here, against 7068583 from r²θ/2.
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
  // Seven points 1.5° apart sweep 9°, below the 10° that an arc has to exceed.
  for (int i = 0; i <= 6; ++i) short_arc.push_back(polar(0, 0, 3000, i * 1.5));
  EXPECT_FALSE(SD::analyze(short_arc, area_of(short_arc)));
  PointList wobbly = {{0, 0}};
  for (int i = 0; i <= 20; ++i) wobbly.push_back(polar(0, 0, i % 2 ? 3200 : 3000, i * 4.5));
  EXPECT_FALSE(SD::analyze(wobbly, area_of(wobbly)));
}

TEST(ShapeDecomposer, QuarterCircleSector) {
  PointList v = {{0, 0}};
  for (int i = 0; i <= 20; ++i) v.push_back(polar(0, 0, 3000, i * 4.5));
  // Vertex 0 is the centre and vertices 1 to 21 lie on the curve, so the outline splits into one
  // radius, the arc and the other radius. Both start and end are vertex indices that belong to the
  // segment.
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
  // The result line keeps the area passed in, while the theoretical r²θ/2 appears only as a
  // parameter.
  EXPECT_EQ(d->steps.back(), "【結果】S = " + format_fixed(area_of(v), 4) + " mm2");
}

TEST(ShapeDecomposer, FullCircleAndDShape) {
  PointList circle;
  // The first point is not repeated at 360°, so the arc has to run on past the last vertex to
  // vertex 0 to make a full circle. With no straight edge left, the straight-part area is absent
  // and not zero.
  for (int i = 0; i < 36; ++i) circle.push_back(polar(0, 0, 1000, i * 10));
  const auto c = SD::analyze(circle, area_of(circle));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->shape_type, "composite");
  EXPECT_EQ(c->formula_name, "円（r=1000）");
  EXPECT_EQ(*param_find(c->params, "分解結果"), "円弧1本 ＋ 直線0辺");
  EXPECT_EQ(*param_find(c->params, "  [扇形] 円弧区分面積"), format_fixed(std::numbers::pi * 1e6, 4));
  EXPECT_EQ(param_find(c->params, "  [直線部] 面積"), nullptr);

  PointList d_shape;
  // The closing edge from 90° back to -90° is the diameter. It passes through the centre, so the
  // chord polygon adds nothing to the half disc's πr²/2.
  for (int i = 0; i <= 18; ++i) d_shape.push_back(polar(0, 0, 1000, -90 + i * 10));
  const auto d = SD::analyze(d_shape, area_of(d_shape));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape_type, "composite");
  EXPECT_EQ(d->formula_name, "半円（r=1000）");
  EXPECT_EQ(*param_find(d->params, "  理論合計"), format_fixed(std::numbers::pi * 1e6 / 2, 4));
}

TEST(ShapeDecomposer, RoundCornerComposite) {
  PointList v = {{0, 0}, {4000, 0}};
  // A 4000 × 3000 rectangle whose corner at (4000, 3000) is rounded: the arc runs from (4000,
  // 2500) to (3500, 3000). Replacing it by its chord leaves five vertices, hence the pentagon in
  // the name.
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
    // Edges 1 and 2 lead to the start of the arc, so only the third (k == 2) carries the chord
    // mark.
    EXPECT_EQ(edge_lines[k].find("（弦）") != std::string::npos, k == 2) << edge_lines[k];
  }
  EXPECT_EQ(edge_lines[2], "    辺3（弦）: " + format_fixed(std::hypot(500, 500), 4));
  // The theoretical total is the chord polygon plus the circular segment.
  const double seg = 250000 * (std::numbers::pi / 2 - 1) / 2;
  // The cut corner takes 125000 from 12000000, and the segment returns about 71349.54, for a total
  // of about 11946349.54.
  const double chord = 4000 * 3000 - 500 * 500 / 2.0;
  EXPECT_EQ(*param_find(d->params, "  理論合計"), format_fixed(chord + seg, 4));
}

TEST(ShapeDecomposer, CircleThroughThreePoints) {
  const auto c = SD::_fit_circle_3pts({1, 0}, {0, 1}, {-1, 0});
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->cx, 0, 1e-12);
  EXPECT_NEAR(c->r, 1, 1e-12);
  // Collinear points have no circle through them, so the fit returns nothing.
  EXPECT_FALSE(SD::_fit_circle_3pts({0, 0}, {1, 1}, {2, 2}));
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}), "長方形");
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {14, 10}, {0, 10}}), "四角形");
  EXPECT_EQ(SD::_poly_name(PointList{{0, 0}, {10, 0}, {0, 10}}), "三角形");
}

// Every run fitted, shortest first, the last fit remembered: the rule as
// written, to check the longest-first search against.
std::vector<std::pair<int, int>> literal_arcs(const PointList& v) {
  const int n = static_cast<int>(v.size());
  // Holds the furthest end of a fitting run for each start vertex, or -1 if none fits.
  std::vector<int> best(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    // j may reach n, which the modulo below maps to vertex 0, so a run can include the closing
    // edge but cannot go beyond it.
    for (int j = i + SD::MIN_ARC_PTS; j <= n; ++j) {
      PointList run;
      for (int k = i; k <= j; ++k) run.push_back(v[static_cast<std::size_t>(k % n)]);
      const auto fit = SD::_check_fit(run);
      // Later, longer runs overwrite shorter ones, so a run that fails in between does not end the
      // search.
      if (fit && fit->theta_deg > 10) best[static_cast<std::size_t>(i)] = j;
    }
  }
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < n;) {
    const int j = best[static_cast<std::size_t>(i)];
    if (j >= 0) {
      out.emplace_back(i, j % n);
      // The next search begins at the arc's last vertex, because neighbouring segments share it.
      // As j is always greater than i, the loop ends; j == n is stored as vertex 0.
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(ShapeDecomposer, LongestFirstSearchAgreesWithTheRule) {
  std::mt19937_64 rng(3);
  // Draws from lo to hi inclusive. The modulo on a fixed seed gives the same integers with every
  // standard library, which uniform_int_distribution does not promise.
  auto draw = [&rng](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1)); };
  int with_arcs = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    // Straight sides and arcs of random radius, sweep and step, slightly jittered.
    PointList v;
    double x = 0, y = 0, heading = 0;
    const int pieces = draw(2, 6);
    for (int p = 0; p < pieces; ++p) {
      if (draw(0, 1)) {
        const double r = draw(200, 5000), step = draw(2, 15), sweep = draw(10, 200);
        // The centre lies r to the left of the heading, so the arc leaves (x, y) along it: with
        // heading 0 the centre is (x, y + r) and t starts at -90°.
        const double cx = x - r * std::sin(heading), cy = y + r * std::cos(heading);
        for (double a = step; a <= sweep; a += step) {
          const double t = heading - std::numbers::pi / 2 + a * std::numbers::pi / 180;
          v.push_back({cx + r * std::cos(t) + draw(-3, 3), cy + r * std::sin(t) + draw(-3, 3)});
        }
        // A sweep shorter than the step adds no point, so v can still be empty if this is the
        // first piece.
        if (!v.empty()) x = v.back().x, y = v.back().y;
        heading += sweep * std::numbers::pi / 180;
      } else {
        x += draw(500, 4000) * std::cos(heading);
        y += draw(500, 4000) * std::sin(heading);
        v.push_back({x, y});
        heading += draw(30, 120) * std::numbers::pi / 180;
      }
    }
    if (v.size() < 5) continue;
    std::vector<std::pair<int, int>> got;
    for (const auto& s : SD::_segment(v)) {
      if (s.type == "arc") got.emplace_back(s.start, s.end);
    }
    const auto expected = literal_arcs(v);
    with_arcs += !expected.empty();
    ASSERT_EQ(got, expected) << v.size() << " vertices";
  }
  // Agreement on outlines without arcs would prove little, so more than 30 trials must contain
  // one.
  EXPECT_GT(with_arcs, 30);
}

}  // namespace
