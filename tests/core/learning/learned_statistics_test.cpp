/*
 * Checks the calculations behind the learned statistics with values small enough to work out by
 * hand. Templates are made from a feedback record or a learning sample, refused when their size or
 * fill is implausible, and then compared by shape_similarity, whose results shape_score_of
 * averages by weight. The other tests cover the vote of nearby positions, the summary and thinning
 * of areas, and how often clusters are rebuilt. The functions take plain values and share no state
 * here, so the tests can run in any order.
 */
#include "core/learning/learned_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;

namespace {

PositionMatch match(const char* label, double distance) {
  PositionMatch m;
  m.label = label;
  m.distance = distance;
  return m;
}

// Accepts count +1 and rejects -1, each weighted by nearness, and the sum is divided by the total
// weight. A match at half the radius weighs exp(-1) = 0.368, so the mixed case gives (1 - 0.368) /
// (1 + 0.368) = 0.462. A single match therefore gives the full +1 or -1, and no matches give 0.
TEST(PositionScore, DistanceWeightedVote) {
  const double r = 1500.0;
  const std::vector<PositionMatch> mixed = {match("accept", 0.0), match("reject", 0.5 * r)};
  const double e1 = std::exp(-1.0);
  EXPECT_NEAR(position_score(mixed, r), (1 - e1) / (1 + e1), 1e-12);
  EXPECT_NEAR(position_score(mixed, r), 0.462, 0.001);
  EXPECT_DOUBLE_EQ(position_score(std::vector{match("accept", 0.0)}, r), 1.0);
  EXPECT_DOUBLE_EQ(position_score(std::vector{match("reject", 0.0)}, r), -1.0);
  EXPECT_DOUBLE_EQ(position_score(std::vector{match("accept", 300), match("reject", 300)}, r), 0.0);
  EXPECT_DOUBLE_EQ(position_score({}, r), 0.0);
}

TEST(AreaStats, MedianIsUpperMiddleAndP95) {
  const std::vector<double> a = {1, 2, 3, 4};
  const AreaStats s = area_stats_of(a);
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.min, 1.0);
  EXPECT_EQ(s.max, 4.0);
  // With an even count the upper of the two middle values is taken, 3 and not the mean 2.5, so the
  // median is an area that really occurred.
  EXPECT_EQ(s.median, 3.0);
  EXPECT_EQ(s.p95, 4.0);
  const AreaStats none = area_stats_of({});
  EXPECT_EQ(none.count, 0);
  // Without areas the values are absent rather than 0, which could be mistaken for a measured
  // size.
  EXPECT_FALSE(none.min || none.max || none.median || none.p95);
  std::vector<double> hundred;
  for (int i = 1; i <= 100; ++i) hundred.push_back(i);
  EXPECT_EQ(area_stats_of(hundred).p95, 96.0);  // index floor(95)
}

TEST(ThinAscending, KeepsSmallestAndSpread) {
  std::vector<double> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(100.0 + i);
  // Ten values thinned to four means a step of 2.5, so the indices are 0, 2, 5 and 7 after
  // rounding down. The smallest value is kept, the largest is not.
  EXPECT_EQ(thin_ascending(ten, 4), (std::vector<double>{100, 102, 105, 107}));
  EXPECT_EQ(thin_ascending(ten, 10), ten);
  EXPECT_EQ(thin_ascending(ten, 20), ten);
  EXPECT_TRUE(thin_ascending(ten, 0).empty());
}

TEST(TemplateRefusal, SizeAndFillLimits) {
  struct Case {
    const char* name;
    double area, w, h, fill;
    bool refused;
  };
  const Case cases[] = {
      {"ordinary", 1e6, 1000, 1000, 1.0, false},
      {"width 0.0005", 1e6, 0.0005, 1000, 1.0, true},
      {"width exactly 0.001", 1e6, 0.001, 1000, 1.0, true},
      {"default width 0", 1e6, 0, 0, 1.0, true},
      {"width 100000.0", 1e6, 100000.0, 1000, 1.0, false},
      {"width 100000.5", 1e6, 100000.5, 1000, 1.0, true},
      {"height 100000.5", 1e6, 1000, 100000.5, 1.0, true},
      {"fill 0.29", 1e6, 1000, 1000, 0.29, true},
      {"fill 0.3", 1e6, 1000, 1000, 0.3, false},
      {"area 0", 0, 1000, 1000, 1.0, true},
      {"area NaN", std::nan(""), 1000, 1000, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(template_refused(c.area, c.w, c.h, c.fill), c.refused);
  }
}

// Below 200 records each multiple of 5 is due, from 200 on just multiples of 50, so 205 and 210
// are not. Zero records are not due although 0 divides evenly.
TEST(ClusterRebuildDue, EveryFifthThenEveryFiftieth) {
  for (long long n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(cluster_rebuild_due(n), n % 5 == 0);
  }
  EXPECT_TRUE(cluster_rebuild_due(200));
  EXPECT_TRUE(cluster_rebuild_due(250));
  EXPECT_FALSE(cluster_rebuild_due(205));
  EXPECT_FALSE(cluster_rebuild_due(210));
  EXPECT_FALSE(cluster_rebuild_due(0));
}

TEST(ShapeSimilarity, IdenticalTurnedAndWithoutSizes) {
  ShapeTemplate t;
  t.area_mm2 = 2'000'000;
  t.aspect_ratio = 2.0;
  t.n_vertices = 4;
  t.width_mm = 2000;
  t.height_mm = 1000;
  EXPECT_DOUBLE_EQ(shape_similarity(t, t), 1.0);
  // Turning a shape by 90 degrees swaps width and height and must cost nothing.
  ShapeTemplate turned = t;
  std::swap(turned.width_mm, turned.height_mm);
  EXPECT_DOUBLE_EQ(shape_similarity(turned, t), 1.0);
  ShapeTemplate bare = t;
  bare.width_mm = bare.height_mm = 0;
  // Missing sizes cost 0.2 and the remaining features still count. Below, two extra vertices cost
  // 0.05.
  EXPECT_DOUBLE_EQ(shape_similarity(bare, t), 0.8);
  ShapeTemplate six = t;
  six.n_vertices = 6;
  EXPECT_DOUBLE_EQ(shape_similarity(six, t), 0.95);
  // A template stored with the inverse aspect compares as the same form.
  ShapeTemplate inverse = t;
  inverse.aspect_ratio = 0.5;
  EXPECT_DOUBLE_EQ(shape_similarity(t, inverse), 1.0);

  // Weighted mean, at most 1.
  ShapeTemplate heavy = six;
  heavy.weight = 3.0;
  const std::vector<ShapeTemplate> set = {t, heavy};
  // The weight is that of the stored template, not of the shape being scored: (1 + 2.85) / 4 =
  // 0.9625.
  EXPECT_DOUBLE_EQ(shape_score_of(t, set), (1.0 * 1.0 + 3.0 * 0.95) / 4.0);
  EXPECT_DOUBLE_EQ(shape_score_of(t, {}), 0.0);
}

// The box area is the area divided by the fill: 1,000,000 / 0.5 = 2,000,000. Its width is
// sqrt(2,000,000 × 2) = 2000 and its height 2000 / 2 = 1000.
TEST(TemplateFromFeedback, BoxFromAreaAspectAndFill) {
  const auto t = template_from_feedback(1'000'000, 2.0, 4, 0.5);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->width_mm, 2000.0);
  EXPECT_DOUBLE_EQ(t->height_mm, 1000.0);
  EXPECT_DOUBLE_EQ(t->fill_ratio, 0.5);
  // An aspect below 1 is turned over, and a vertex count of 0 becomes 4.
  const auto inverse = template_from_feedback(1'000'000, 0.5, 0, 0.0);
  ASSERT_TRUE(inverse);
  EXPECT_DOUBLE_EQ(inverse->aspect_ratio, 2.0);
  EXPECT_DOUBLE_EQ(inverse->fill_ratio, 0.1);  // clamped
  EXPECT_EQ(inverse->n_vertices, 4);
  EXPECT_FALSE(template_from_feedback(0, 2.0, 4, 0.5));
  EXPECT_FALSE(template_from_feedback(1e12, 1.0, 4, 0.1));  // side above 100 m
}

TEST(TemplateFromSample, ExtentsScaleAndPosition) {
  // Two vertices do not enclose anything, so the extents come from the area as a square: sqrt(400)
  // = 20, not the 5 × 5 that the points span. The position stays at the origin.
  LearningSample two;
  two.area_mm2 = 400;
  two.vertices = {{0, 0}, {5, 5}};
  auto s = template_from_sample(two);
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->shape.width_mm, 20.0);
  EXPECT_DOUBLE_EQ(s->shape.height_mm, 20.0);
  EXPECT_DOUBLE_EQ(s->shape.aspect_ratio, 1.0);
  EXPECT_DOUBLE_EQ(s->shape.fill_ratio, 1.0);
  EXPECT_EQ(s->shape.n_vertices, 2);
  EXPECT_EQ(s->position, (PointF{0, 0}));

  // A 40 × 20 room drawn at 1:50 in a project whose units are paper millimetres.
  LearningSample room;
  room.area_mm2 = 800;
  room.vertices = {{10, 10}, {50, 10}, {50, 30}, {10, 30}};
  room.scale = 50.0;
  s = template_from_sample(room);
  ASSERT_TRUE(s);
  // Lengths grow with the scale and areas with its square: 40 × 50 = 2000, 20 × 50 = 1000, and 800
  // × 2500 = 2,000,000. Scaling just one of them would spoil the fill of 1.0.
  EXPECT_DOUBLE_EQ(s->shape.area_mm2, 800.0 * 2500.0);
  EXPECT_DOUBLE_EQ(s->shape.width_mm, 2000.0);
  EXPECT_DOUBLE_EQ(s->shape.height_mm, 1000.0);
  EXPECT_DOUBLE_EQ(s->shape.aspect_ratio, 2.0);
  EXPECT_DOUBLE_EQ(s->shape.fill_ratio, 1.0);
  EXPECT_EQ(s->shape.n_vertices, 4);
  EXPECT_EQ(s->position, (PointF{30, 20}));  // drawing units, unscaled

  LearningSample none;
  EXPECT_FALSE(template_from_sample(none));
  LearningSample flat = room;
  flat.vertices = {{0, 0}, {10, 0}, {20, 0}};
  EXPECT_FALSE(template_from_sample(flat));  // height 0
}

}  // namespace
