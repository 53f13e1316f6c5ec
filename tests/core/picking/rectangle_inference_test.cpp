/*
 * Completes pairs of perpendicular lines that meet at a corner into rectangles and checks which
 * pairs qualify, what the resulting polygon records and how it is numbered. Each test builds its
 * lines with the helper, passes them to infer_rectangles with the regions that already exist and
 * the entities whose ids are in use, and reads the returned polygons. The tests share no state, so
 * each one sets up the conflict it needs: a taken line, equal areas or occupied ids.
 */
#include "core/picking/rectangle_inference.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

// The default layer puts both legs of a pair on the same layer, because lines on different layers
// do not pair.
EntityPtr line(long long id, PointF a, PointF b, const std::string& layer = "0") {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  e->layer = layer;
  return e;
}

TEST(RectangleInference, AnLGivesItsRectangleWithTheCalculationBasis) {
  const EntityList lines{line(1, {0, 0}, {1000, 0}), line(2, {0, 0}, {0, 800})};
  const EntityList out = infer_rectangles(lines, {}, 1.0, lines);
  ASSERT_EQ(out.size(), 1u);
  const DrawingEntity& r = *out[0];
  EXPECT_EQ(r.entity_type, "POLYGON(L字推定)");
  // Neither input line holds an id in this range, so numbering starts at its first value.
  EXPECT_EQ(r.entity_id, 950000);
  // The outline is closed: the first corner is repeated at the end. The fourth corner comes from
  // adding both legs to the shared corner, (1000, 0) + (0, 800) = (1000, 800).
  EXPECT_EQ(r.points, (PointList{{0, 0}, {1000, 0}, {1000, 800}, {0, 800}, {0, 0}}));
  EXPECT_EQ(r.area, 800000.0);
  EXPECT_EQ(r.centroid, (PointF{500, 400}));
  EXPECT_TRUE(r.is_composed);
  EXPECT_FALSE(r.is_user_added);
  EXPECT_FALSE(r.is_measured_region);
  EXPECT_EQ(r.source_ids, (std::vector<long long>{1, 2}));
  EXPECT_EQ(r.color, (Color{80, 200, 80}));
  ASSERT_TRUE(r.formula);
  EXPECT_EQ(r.formula->formula_name, "矩形面積公式（L字推定）");
  EXPECT_EQ(r.formula->formula_expr, "S = W × H");
  // The steps are compared as text, so rounding to four decimals is part of the expected result:
  // 1000 mm becomes 1.0000 m and 800 mm becomes 0.8000 m.
  EXPECT_EQ(r.formula->steps, (std::vector<std::string>{"幅 = 1.0000 m, 高さ = 0.8000 m",
                                                         "S = 1.0000 × 0.8000 = 0.8000 m²"}));
  EXPECT_EQ(r.formula->params,
            (ParamList{{"W_mm", "1000.0"}, {"H_mm", "800.0"}, {"W_m", "1.0000"}, {"H_m", "0.8000"}}));
  EXPECT_TRUE(is_inferred_rectangle(r));
}

TEST(RectangleInference, PairsOutsideTheLimitsGiveNothing) {
  // A leg of 800 at 80 degrees is 10 degrees off the perpendicular, which is already too much.
  const double c80 = std::cos(80.0 * M_PI / 180.0), s80 = std::sin(80.0 * M_PI / 180.0);
  struct Case {
    const char* name;
    // Each pair is a single L that would qualify with other sizes, angle, layers or ends, so an
    // empty result comes from the limit named in the case.
    EntityList lines;
  } cases[] = {
      {"two layers", {line(1, {0, 0}, {1000, 0}, "A"), line(2, {0, 0}, {0, 800}, "B")}},
      {"80 degrees", {line(1, {0, 0}, {1000, 0}), line(2, {0, 0}, {800 * c80, 800 * s80})}},
      {"150 and 800", {line(1, {0, 0}, {150, 0}), line(2, {0, 0}, {0, 800})}},
      {"1000 and 4500", {line(1, {0, 0}, {1000, 0}), line(2, {0, 0}, {0, 4500})}},
      {"300 and 2000", {line(1, {0, 0}, {300, 0}), line(2, {0, 0}, {0, 2000})}},
      {"ends 2 apart", {line(1, {0, 0}, {1000, 0}), line(2, {0, 2}, {0, 800})}},
  };
  for (const Case& c : cases) EXPECT_TRUE(infer_rectangles(c.lines, {}, 1.0, c.lines).empty()) << c.name;
}

TEST(RectangleInference, TakenLinesAndNearEnds) {
  // The ends are sqrt(0.6² + 0.3²) ≈ 0.67 apart and still meet, while the gap of 2 in the previous
  // test does not.
  const EntityList lines{line(1, {0, 0}, {1000, 0}), line(2, {0.6, 0.3}, {0.6, 800})};
  auto region = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
  region->is_composed = true;
  region->source_ids = {1, 7};
  EXPECT_TRUE(infer_rectangles(lines, {region}, 1.0, lines).empty());
  // Ends within the tolerance meet; the corner is the first line's end.
  const EntityList out = infer_rectangles(lines, {}, 1.0, lines);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->points.front(), (PointF{0, 0}));
  // The height is the second line's own length, 800 - 0.3 = 799.7, and is not measured from the
  // corner. The comparison is exact, so the expected value goes through hypot as well.
  EXPECT_EQ(out[0]->area, 1000.0 * std::hypot(0.0, 799.7));
}

TEST(RectangleInference, TheCrossKeepsThreeQuadrants) {
  // The four arms form four perpendicular pairs of equal area, 1,000,000 each, so size cannot
  // decide between them.
  const EntityList lines{line(1, {0, 0}, {1000, 0}), line(2, {0, 0}, {0, 1000}), line(3, {0, 0}, {-1000, 0}),
                         line(4, {0, 0}, {0, -1000})};
  const EntityList out = infer_rectangles(lines, {}, 1.0, lines);
  std::vector<PointF> centroids;
  for (const EntityPtr& r : out) centroids.push_back(r->centroid);
  // The upper right quadrant, centred on (500, 500), is the one dropped. The order of the result
  // is checked too: by centroid x, then by y.
  EXPECT_EQ(centroids, (std::vector<PointF>{{-500, -500}, {-500, 500}, {500, -500}}));
}

TEST(RectangleInference, IdsFollowPlacesAndSkipTakenIds) {
  // Ids 950000 and 950002 are in use, which leaves a gap at 950001 that has to be filled first.
  auto held0 = std::make_shared<DrawingEntity>("POLYGON(L字推定)", 950000);
  auto held2 = std::make_shared<DrawingEntity>("POLYGON(L字推定)", 950002);
  // Found right to left, numbered left to right.
  const EntityList lines{line(1, {20000, 0}, {21000, 0}), line(2, {20000, 0}, {20000, 800}),
                         line(3, {10000, 0}, {11000, 0}), line(4, {10000, 0}, {10000, 800}),
                         line(5, {0, 0}, {1000, 0}), line(6, {0, 0}, {0, 800})};
  const EntityList out = infer_rectangles(lines, {}, 1.0, {held0, held2});
  ASSERT_EQ(out.size(), 3u);
  std::map<double, long long> id_at;
  for (const EntityPtr& r : out) id_at[r->centroid.x] = r->entity_id;
  // From left to right the free ids are 950001, then 950003 after skipping 950002, then 950004.
  // Keying the map by centroid x makes the check independent of the order of the output.
  EXPECT_EQ(id_at, (std::map<double, long long>{{500, 950001}, {10500, 950003}, {20500, 950004}}));
}

TEST(RectangleInference, ALineKeepsItsSmallestRectangle) {
  // Line 1 spans two Ls; its rectangle with line 3 is smaller.
  const EntityList lines{line(1, {0, 0}, {1000, 0}), line(2, {0, 0}, {0, 800}), line(3, {1000, 0}, {1000, 500})};
  const EntityList out = infer_rectangles(lines, {}, 1.0, lines);
  ASSERT_EQ(out.size(), 2u);  // line 2 keeps the larger one
  // Only the sum is compared, so either rectangle may come first.
  EXPECT_EQ(out[0]->area + out[1]->area, 800000.0 + 500000.0);
}

}  // namespace
}  // namespace korvane
