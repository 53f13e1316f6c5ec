/*
 * Checks the arithmetic behind shape clusters: how many to form, how a shape becomes five numbers,
 * how far it lies from a centroid, and how rows are built from k-means and later shifted by a new
 * member. The vector order is log area, aspect, vertex count, log width, log height, and each step
 * relies on it. Inputs are chosen so that the logarithms and quotients come out round.
 */
#include "core/learning/shape_cluster_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace korvane;

namespace {

// Only the log area spread is set; the others keep the defaults of ShapeCluster, which the
// distances below depend on.
ShapeCluster cluster_at(const ShapeVector& c, double spread_area = 0.5) {
  ShapeCluster k;
  k.centroid_log_area = c[0];
  k.centroid_aspect = c[1];
  k.centroid_n_vertices = c[2];
  k.centroid_log_width = c[3];
  k.centroid_log_height = c[4];
  k.std_log_area = spread_area;
  return k;
}

TEST(ShapeClusterMath, ChooseKBands) {
  // The pairs sit on both sides of each upper band edge: 49 and 50, 199 and 200, 249 and 250.
  const std::pair<int, int> cases[] = {{1, 1},  {10, 2},  {49, 2},  {50, 3},   {199, 3},
                                       {200, 4}, {249, 4}, {250, 5}, {1000, 5}};
  for (const auto& [n, k] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(_choose_k(n), k);
  }
}

TEST(ShapeClusterMath, FeatureVector) {
  // One is added before the logarithm: log10(9999 + 1) = 4 and log10(99 + 1) = 2. The negative
  // height counts as 0 and gives log10(1) = 0.
  const auto f = _features_from_shape(9999, 2.0, 4, 99, -5);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ((*f)[0], 4.0);
  EXPECT_DOUBLE_EQ((*f)[1], 2.0);
  EXPECT_DOUBLE_EQ((*f)[2], 4.0);
  EXPECT_DOUBLE_EQ((*f)[3], 2.0);
  EXPECT_DOUBLE_EQ((*f)[4], 0.0);
  EXPECT_FALSE(_features_from_shape(0, 2.0, 4, 1, 1));
  EXPECT_FALSE(_features_from_shape(10, 0.0, 4, 1, 1));
  EXPECT_DOUBLE_EQ(_safe_log10(-50), 0.0);
}

TEST(ShapeClusterMath, DistancesSimilaritiesTiers) {
  const ShapeVector c = {4.0, 1.5, 4.0, 2.0, 2.0};
  const ShapeCluster k = cluster_at(c);
  EXPECT_DOUBLE_EQ(_mahalanobis_distance(c, k), 0.0);
  const std::vector<ShapeCluster> one = {k};
  EXPECT_DOUBLE_EQ(similarity_score_with_clusters(c, one), 1.0);
  EXPECT_EQ(similarity_tier(0.0), "high");

  ShapeVector six = c;
  // Two vertices more give distance 2, so the vertex spread in effect is 1. The similarity there
  // is 1/e, about 0.3679.
  six[2] = 6.0;
  EXPECT_DOUBLE_EQ(_mahalanobis_distance(six, k), 2.0);
  EXPECT_EQ(similarity_tier(2.0), "mid");
  EXPECT_NEAR(similarity_score_with_clusters(six, one), 0.3679, 1e-4);

  ShapeVector bigger = c;
  // 0.1 / 0.05 = 2. With the spread of 0.01 used as stored it would be 10.
  bigger[0] += 0.1;
  EXPECT_NEAR(_mahalanobis_distance(bigger, cluster_at(c, 0.05)), 2.0, 1e-12);
  // A stored spread below the floor counts as 0.05.
  EXPECT_NEAR(_mahalanobis_distance(bigger, cluster_at(c, 0.01)), 2.0, 1e-12);

  // Both limits belong to the nearer tier: 1.5 is still high and 3.0 still mid.
  EXPECT_EQ(similarity_tier(1.5), "high");
  EXPECT_EQ(similarity_tier(3.0), "mid");
  EXPECT_EQ(similarity_tier(3.0001), "low");
  // Infinity is the distance given when nothing could be compared, so it is kept apart from a
  // merely distant shape.
  EXPECT_EQ(similarity_tier(std::numeric_limits<double>::infinity()), "none");

  // Four values cannot be measured against a centroid of five, so there is no index and the score
  // is 0.
  const std::vector<double> four = {4.0, 1.5, 4.0, 2.0};
  const auto [idx, d] = nearest_of(four, one);
  EXPECT_FALSE(idx);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_DOUBLE_EQ(similarity_score_with_clusters(four, one), 0.0);
  EXPECT_DOUBLE_EQ(similarity_score_with_clusters(c, {}), 0.0);

  // First of equal distances wins.
  const std::vector<ShapeCluster> twins = {cluster_at(six), cluster_at(six)};
  EXPECT_EQ(nearest_of(c, twins).first, 0u);
}

TEST(ShapeClusterMath, RowsFromKMeansSpreads) {
  // The first two points lie 0.01 either side of their centre at 4.01; the third is alone in its
  // cluster.
  const std::vector<ShapeVector> pts = {{4.0, 1.0, 4, 2.0, 2.0}, {4.02, 1.0, 4, 2.0, 2.0}, {6.0, 3.0, 4, 3.0, 3.0}};
  KMeansResult fit;
  fit.centres = {{4.01, 1.0, 4, 2.0, 2.0}, {6.0, 3.0, 4, 3.0, 3.0}, {9, 9, 9, 9, 9}};
  fit.labels = {0, 0, 1};
  const auto rows = clusters_from_kmeans("glass", pts, fit);
  ASSERT_EQ(rows.size(), 2u);  // label 2 has no member and gets no row
  EXPECT_EQ(rows[0].member_count, 2);
  EXPECT_DOUBLE_EQ(rows[0].std_log_area, 0.05);  // 0.01 raised to the floor
  EXPECT_DOUBLE_EQ(rows[0].std_aspect, 0.05);
  EXPECT_EQ(rows[0].purpose, "glass");
  EXPECT_EQ(rows[1].member_count, 1);
  // A single member has no spread of its own, so fixed values are used. The floor of 0.05 would
  // make the cluster far too narrow for similar shapes.
  EXPECT_DOUBLE_EQ(rows[1].std_log_area, 0.5);
  EXPECT_DOUBLE_EQ(rows[1].std_aspect, 0.3);
  EXPECT_DOUBLE_EQ(rows[1].std_log_width, 0.5);
  EXPECT_DOUBLE_EQ(rows[1].std_log_height, 0.5);
  EXPECT_DOUBLE_EQ(rows[1].centroid_log_area, 6.0);
}

TEST(ShapeClusterMath, MoveTowardsIsRunningMean) {
  ShapeCluster k = cluster_at({4.0, 1.0, 4.0, 2.0, 2.0});
  k.member_count = 9;
  // Each value moves by a tenth of its difference, as the new shape is the tenth member: 4 + (14 −
  // 4) / 10 = 5 vertices, 2.0 − 0.1 = 1.9 for the height. The spread is not updated.
  const ShapeCluster moved = moved_towards(k, {5.0, 2.0, 14.0, 3.0, 1.0});
  EXPECT_EQ(moved.member_count, 10);
  EXPECT_DOUBLE_EQ(moved.centroid_log_area, 4.1);
  EXPECT_DOUBLE_EQ(moved.centroid_aspect, 1.1);
  EXPECT_DOUBLE_EQ(moved.centroid_n_vertices, 5.0);
  EXPECT_DOUBLE_EQ(moved.centroid_log_width, 2.1);
  EXPECT_DOUBLE_EQ(moved.centroid_log_height, 1.9);
  EXPECT_DOUBLE_EQ(moved.std_log_area, k.std_log_area);
}

}  // namespace
