/*
 * Tests the recalculation of a figure's area from its printed coordinates against the adopted
 * area. The difference is split into a rounding part and a vertex part, which, together with the
 * shape and the merging flag, decide the cause, verdict and note. Further tests cover hatch rings,
 * the summary counts and the bound on rounding. The sweep that finds self-intersections is
 * compared with a plain all-pairs reference on random outlines from fixed seeds, so a failing
 * trial can be repeated.
 */
#include "core/checks/recalc_check.h"
#include "core/format/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace korvane;

namespace {

DrawingEntity figure(PointList pts, double area, bool composed = false, const char* type = "LWPOLYLINE") {
  DrawingEntity e(type, 1);
  e.points = std::move(pts);
  e.area = area;
  e.is_composed = composed;
  return e;
}

const PointList kRect = {{0, 0}, {10000, 0}, {10000, 5000}, {0, 5000}};

TEST(RecalcCheck, ExactRectangleMatches) {
  const RecalcVerification r = _recalc_verification(figure(kRect, 5e7));
  EXPECT_EQ(r.verdict, "◎ 一致");
  EXPECT_EQ(r.round_m2, 0.0);
  EXPECT_EQ(r.diff_m2, 0.0);
  EXPECT_EQ(r.note, "");
  EXPECT_EQ(r.n_vertices, 4);
  EXPECT_EQ(r.shape_class, "直線のみ");
  // Coordinates that differ only beyond the printed decimals still match.
  const PointList fine = {{0.0002, 0}, {10000.0004, 0}, {10000, 5000.0003}, {0, 5000}};
  EXPECT_EQ(_recalc_verification(figure(fine, 5e7)).verdict, "◎ 一致");
}

TEST(RecalcCheck, CausesOfADifference) {
  // The first two cases differ in the composed flag alone: the same 500 mm² is put down to merging
  // when the figure was composed, and is unexplained otherwise.
  struct Case {
    const char* name;
    DrawingEntity ent;
    double sf;
    const char* cause;
    const char* verdict;
  };
  // The adopted area exceeds the chord area by 0.0005 m² = 500 mm².
  const Case cases[] = {
      {"merged vertices of a composed figure", figure(kRect, 5e7 + 500, true), 1.0, "vertex",
       "△ 差あり（頂点の統合・補正）"},
      {"the same without merging", figure(kRect, 5e7 + 500, false), 1.0, "mismatch", "△ 差あり（要確認）"},
      {"rounding of printed coordinates",
       figure({{0, 0}, {10000.0004, 0}, {10000.0004, 5000.0004}, {0, 5000.0004}}, 10000.0004 * 5000.0004), 10.0,
       "rounding", "△ 差あり（座標の丸め）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecalcVerification r = _recalc_verification(c.ent, c.sf);
    EXPECT_EQ(r.cause, c.cause);
    EXPECT_EQ(r.verdict, c.verdict);
    // Both parts are signed: rounding is the printed area minus the chord area, vertex is the
    // chord area minus the adopted one. Their sum is recalculated minus adopted, so an adopted
    // area that is too large gives a negative difference.
    EXPECT_NEAR(r.diff_m2, r.round_m2 + r.vertex_m2, 1e-12);
  }
  const RecalcVerification v = _recalc_verification(figure(kRect, 5e7 + 500, true));
  EXPECT_EQ(v.note, "頂点の統合・補正による差 -0.000500 m² が主因（座標の丸めは +0.000000 m²・丸めの上限 ±" +
                        format_fixed(v.round_bound_m2, 6) + " m²）");
}

TEST(RecalcCheck, NotesOfEveryCause) {
  // Rounding the printed coordinates of this rectangle loses 0.0006 m² at
  // a zone factor of 10; an adopted area 10 mm² above the chord adds a
  // vertex difference of 0.001 m².
  const PointList fine = {{0, 0}, {10000.0004, 0}, {10000.0004, 5000.0004}, {0, 5000.0004}};
  // About 50,000,006 mm², while the printed coordinates give 50,000,000. The zone factor enters
  // squared: −6 mm² · 10² = −600 mm² = −0.0006 m².
  const double chord = 10000.0004 * 5000.0004;
  DrawingEntity bulged = figure(fine, chord);
  // One non-zero bulge makes the figure curved, which leaves rounding as the cause to report and
  // changes the wording of the note.
  bulged._bulge_vals = std::vector<double>{0.0, 0.25, 0.0, 0.0};
  // The rings hold 100 + 100 = 200 mm² against an adopted 250. The 0.00005 m² between them stays
  // within the tolerance, so the cause is empty.
  DrawingEntity two_rings = figure({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 0}, {30, 0}, {30, 10}, {20, 10}}, 250,
                                   false, "HATCH");
  // Ends are running indices into the one point list, one past the last point of a ring: points
  // 0–3 and 4–7. Without them the two squares would be read as a single outline.
  two_rings.extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  two_rings.extra_mut().hatch_ring_holes = std::vector<bool>{false, false};
  struct Case {
    const char* name;
    DrawingEntity ent;
    double sf;
    const char* cause;
    std::string note_head;  // the note up to the bound's digits
    std::string note_tail;  // after them; no bound in the note when both are one text
    bool with_bound = true;
  };
  const Case cases[] = {
      {"both", figure(fine, chord + 10, true), 10.0, "both",
       "頂点の統合・補正 -0.001000 m² と座標の丸め -0.000600 m² の両方が許容差を超過（丸めの上限 ±", " m²）"},
      {"mismatch", figure(kRect, 5e7 + 500), 1.0, "mismatch",
       "記載座標からの再計算が採用面積と -0.000500 m² 食い違います（座標の丸めでは説明できません・丸めの上限 ±",
       " m²）。この図形は端点統合を経ていないため、採用面積の由来をご確認ください"},
      {"rounding", figure(fine, chord, true), 10.0, "rounding",
       "座標の丸めによる差 -0.000600 m² が主因（頂点の統合・補正は +0.000000 m²・丸めの上限 ±", " m²）"},
      {"curve beyond the tolerance", bulged, 10.0, "rounding", "座標の丸めによる差 -0.000600 m² が許容差を超過（丸めの上限 ±",
       " m²）"},
      {"two outer rings that match", two_rings, 1.0, "", "輪郭 2 個の合計（輪郭ごとに座標法）", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecalcVerification r = _recalc_verification(c.ent, c.sf);
    EXPECT_EQ(r.cause, c.cause);
    // The bound's digits are taken from the result, so these cases fix the text around them; the
    // value has a test of its own, RoundingBound.
    const std::string bound = c.with_bound ? format_fixed(r.round_bound_m2, 6) : "";
    EXPECT_EQ(r.note, c.note_head + bound + c.note_tail);
  }
}

TEST(RecalcCheck, NothingToCompareAndSelfIntersection) {
  const RecalcVerification two = _recalc_verification(figure({{0, 0}, {10, 0}}, 5));
  EXPECT_EQ(two.verdict, "—");
  EXPECT_EQ(two.note, "頂点不足");
  const RecalcVerification zero = _recalc_verification(figure(kRect, 0));
  EXPECT_EQ(zero.note, "面積ゼロ");
  EXPECT_EQ(zero.verdict, "—");
  // The lobes add up to the adopted 5e5 mm² in absolute terms, but their signed sum is 0. The
  // crossing must be named as the cause, ahead of any numeric difference.
  const RecalcVerification bow = _recalc_verification(figure({{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}}, 5e5));
  EXPECT_EQ(bow.cause, "self_intersect");
  EXPECT_EQ(bow.verdict, "× 要確認（自己交差）");
}

TEST(RecalcCheck, BulgedPolylineIsCurved) {
  // The surplus of 1.234567 m² is reported as the arc correction as it stands, without being
  // checked against the bulge: 0.5 over a chord of 5000 mm would enclose about 4.37 m².
  DrawingEntity e = figure(kRect, 5e7 + 1234567.0);
  e._bulge_vals = std::vector<double>{0.0, 0.5, 0.0, 0.0};
  const RecalcVerification r = _recalc_verification(e);
  EXPECT_EQ(r.shape_class, "円弧含有");
  EXPECT_TRUE(r.has_curve);
  EXPECT_EQ(r.verdict, "◎ 弓形補正あり");
  EXPECT_EQ(r.vertex_m2, 0.0);
  EXPECT_EQ(r.note, "円弧/スプライン区間を弓形面積で補正（+1.2346 m²／頂点の統合がある場合はその分を含む）");
  // Without bulges the type name decides the class; a composed polygon counts as curved through
  // the ARC within its name.
  EXPECT_EQ(_classify_shape(figure(kRect, 1, false, "SPLINE")), "スプライン含有");
  EXPECT_EQ(_classify_shape(figure(kRect, 1, true, "POLYGON(LINE+ARC結合)")), "円弧含有");
  EXPECT_EQ(_classify_shape(figure(kRect, 1, false, "CIRCLE")), "円弧含有");
  EXPECT_EQ(_classify_shape(figure(kRect, 1, false, "HATCH")), "直線のみ");
}

TEST(RecalcCheck, HatchWithAHole) {
  DrawingEntity e = figure({{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}, {1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000}},
                           16e6 - 1e6, false, "HATCH");
  e.extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  e.extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  const RecalcVerification r = _recalc_verification(e);
  EXPECT_EQ(r.rings, 2);
  EXPECT_EQ(r.holes, 1);
  // The hole enters with a minus sign, so the rings sum to 15 m², the adopted 15e6 mm².
  EXPECT_EQ(r.ring_areas_m2, (std::vector<double>{16.0, -1.0}));
  EXPECT_EQ(r.verdict, "◎ 一致");
  EXPECT_EQ(r.note, "外側 1 個 − 穴 1 個（輪郭ごとに座標法・穴は控除）");
  e.area += 5000;  // a difference on a hatch is never blamed on merging
  const RecalcVerification d = _recalc_verification(e);
  EXPECT_EQ(d.cause, "mismatch");
  // The ring summary stays at the head of the note and the cause follows after the separator.
  EXPECT_TRUE(d.note.starts_with("外側 1 個 − 穴 1 個（輪郭ごとに座標法・穴は控除）／記載座標からの再計算が採用面積と -0.005000 m²"));
}

TEST(RecalcCheck, SummaryAndSignedText) {
  EXPECT_EQ(_recalc_summary({}).total, 0);
  // c keeps its default verdict: it is counted in the total but neither as a match nor as a
  // difference.
  RecalcVerification a, b, c;
  a.verdict = "◎ 一致";
  b.verdict = "△ 差あり（座標の丸め）";
  b.cause = "rounding";
  const RecalcSummary s = _recalc_summary({a, b, c});
  EXPECT_EQ(s.total, 3);
  EXPECT_EQ(s.match, 1);
  EXPECT_EQ(s.diff, 1);
  EXPECT_EQ(s.diff_round, 1);
  EXPECT_EQ(s.rounding, 1);
  EXPECT_EQ(s.self_intersect, 0);
  // A value that rounds to zero must not print as "-0.000000".
  EXPECT_EQ(_recalc_signed6(-0.0000004), "+0.000000");
  EXPECT_EQ(_recalc_signed6(0.0012345), "+0.001234");
  EXPECT_EQ(_recalc_signed6(-0.25), "-0.250000");
}

// Every pair of non-adjacent edges, as the rule reads.
bool all_pairs_self_intersects(const PointList& p) {
  const std::size_t n = p.size();
  if (n < 4) return false;
  // The strict comparison puts a point on the line, and a NaN result, on the "not left" side.
  auto left = [](const PointF& a, const PointF& b, const PointF& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // Neighbouring edges share a vertex and would look like a crossing; the second condition
      // catches the pair of first and last edge.
      if (j == i + 1 || (j + 1) % n == i) continue;
      const PointF &a = p[i], &b = p[(i + 1) % n], &c = p[j], &d = p[(j + 1) % n];
      // A touch counts on one side only. Against the edge (0,0)→(4,0), an edge from (2,0) up to
      // (2,3) crosses, while one down to (2,−3) does not. The sweep has to reproduce this.
      if (left(c, d, a) != left(c, d, b) && left(a, b, c) != left(a, b, d)) return true;
    }
  }
  return false;
}

TEST(RecalcCheck, SweepAgreesWithAllPairs) {
  std::mt19937_64 rng(7);
  int crossing = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int n = 4 + static_cast<int>(rng() % 12);
    PointList p;
    // The coarse 20 × 20 grid makes touching, collinear and repeated points frequent, which is
    // where a sweep is most likely to differ from the reference.
    for (int i = 0; i < n; ++i) p.push_back({static_cast<double>(rng() % 20), static_cast<double>(rng() % 20)});
    const bool expected = all_pairs_self_intersects(p);
    crossing += expected;
    ASSERT_EQ(_polygon_self_intersects(p), expected) << trial;
  }
  // Keeps the agreement from being trivial: with hardly any crossing outlines, a function
  // returning false would nearly pass.
  EXPECT_GT(crossing, 50);
  EXPECT_FALSE(_polygon_self_intersects(PointList{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}));  // concave
}

TEST(RecalcCheck, SweepWithDamagedCoordinatesAgreesWithAllPairs) {
  // Long outlines (the sort then partitions) with NaN coordinates here and
  // there: such edges cross nothing, the others are still compared.
  std::mt19937_64 rng(11);
  int crossing = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int n = 20 + static_cast<int>(rng() % 40);
    PointList p;
    for (int i = 0; i < n; ++i) {
      PointF q{static_cast<double>(rng() % 50), static_cast<double>(rng() % 50)};
      // About one vertex in four loses one coordinate. NaN must not reach an ordinary less-than
      // used for sorting, since it breaks the ordering that std::sort requires.
      if (rng() % 4 == 0) (rng() % 2 ? q.x : q.y) = std::nan("");
      p.push_back(q);
    }
    const bool expected = all_pairs_self_intersects(p);
    crossing += expected;
    ASSERT_EQ(_polygon_self_intersects(p), expected) << trial;
  }
  EXPECT_GT(crossing, 50);
  const double nan = std::nan("");
  // Five vertices get past the minimum of four, and every edge has a NaN end, so nothing can
  // cross.
  EXPECT_FALSE(_polygon_self_intersects(PointList{{nan, nan}, {nan, 0}, {0, nan}, {nan, nan}, {1, nan}}));
}

// With these numbers the bound is 0.02 + 0.000001 = 0.020001 mm², or about 2.0e-8 m².
TEST(RecalcCheck, RoundingBound) {
  // s = 2·(10 + 10)·2 = 80 for a 10 × 10 square; δ = 0.0005.
  EXPECT_NEAR(_rounding_area_bound_m2(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
              (0.00025 * 80 + 4 * 0.0005 * 0.0005) / 1e6, 1e-18);
  EXPECT_EQ(_rounding_area_bound_m2(PointList{{0, 0}, {1, 1}}), 0.0);
}

}  // namespace
