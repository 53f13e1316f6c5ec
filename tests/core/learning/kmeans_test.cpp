/*
 * Checks the bounded random draws and the k-means grouping of shape vectors. The draws are
 * compared between two generators with the same seed, and kmeans is run twice on the same points,
 * because learned clusters must not change from run to run. The remaining cases cover a k outside
 * the number of points, no points, and points that all coincide.
 */
#include "core/learning/kmeans.h"

#include <gtest/gtest.h>

#include <set>

using namespace korvane;

namespace {

TEST(BoundedDraws, InRangeAndRepeatable) {
  // The two generators stay in step only if both kinds of draw take the same amount from each, so
  // every draw on a is repeated on b.
  std::mt19937_64 a(42), b(42);
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t x = draw_below(a, 7);
    ASSERT_LT(x, 7u);
    EXPECT_EQ(x, draw_below(b, 7));
    seen.insert(x);
    const double u = draw_unit(a);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    EXPECT_EQ(u, draw_unit(b));
  }
  // All values from 0 to 6 turned up, so neither end of the range is cut off.
  EXPECT_EQ(seen.size(), 7u);
}

TEST(KMeans, FindsSeparatedGroupsAndKeepsTheBestStart) {
  std::vector<ShapeVector> pts;
  for (int i = 0; i < 10; ++i) pts.push_back({1.0 + 0.01 * i, 1, 4, 1, 1});
  for (int i = 0; i < 10; ++i) pts.push_back({5.0 + 0.01 * i, 1, 4, 1, 1});
  for (int i = 0; i < 5; ++i) pts.push_back({5.0, 1, 12.0 + 0.01 * i, 1, 1});
  const KMeansResult r = kmeans(pts, 3);
  ASSERT_EQ(r.centres.size(), 3u);
  // Each group is one cluster of its own.
  for (int g = 0; g < 3; ++g) {
    const int first = g == 0 ? 0 : g == 1 ? 10 : 20;
    const int last = g == 2 ? 25 : first + 10;
    for (int i = first; i < last; ++i) EXPECT_EQ(r.labels[i], r.labels[first]) << i;
  }
  EXPECT_NE(r.labels[0], r.labels[10]);
  EXPECT_NE(r.labels[10], r.labels[20]);
  EXPECT_NE(r.labels[0], r.labels[20]);
  // With plain squared distances the right grouping costs about 2 × 0.00825 + 0.001 = 0.0175.
  // Merging two groups would cost far more than the limit.
  EXPECT_LT(r.inertia, 0.1);

  const KMeansResult again = kmeans(pts, 3);
  EXPECT_EQ(again.labels, r.labels);
  EXPECT_EQ(again.inertia, r.inertia);
}

// k is held between 1 and the number of points: 10 becomes 3, and 0 becomes 1. Without points
// there are no centres at all.
TEST(KMeans, KIsCutToThePoints) {
  const std::vector<ShapeVector> pts = {{1, 1, 4, 1, 1}, {2, 1, 4, 1, 1}, {3, 1, 4, 1, 1}};
  const KMeansResult many = kmeans(pts, 10);
  EXPECT_EQ(many.centres.size(), 3u);
  EXPECT_EQ(std::set<int>(many.labels.begin(), many.labels.end()).size(), 3u);
  EXPECT_DOUBLE_EQ(many.inertia, 0.0);
  EXPECT_EQ(kmeans(pts, 0).centres.size(), 1u);
  EXPECT_TRUE(kmeans({}, 2).centres.empty());

  // Identical points: every start coincides, nothing divides by zero.
  const std::vector<ShapeVector> same(12, ShapeVector{2, 2, 4, 2, 2});
  const KMeansResult r = kmeans(same, 2);
  EXPECT_EQ(r.centres.size(), 2u);
  EXPECT_DOUBLE_EQ(r.inertia, 0.0);
}

}  // namespace
