// The classifier's own parts: scaler, booster blobs, the seeded sample.
#include "core/learning/room_classifier.h"

#include <gtest/gtest.h>

#include <set>

using namespace korvane;

namespace {

// Even indices are accepted rows and odd ones rejected, so x[0] and x[1] can stand for the two
// classes. The labels and weights are appended to y and w, which must come in empty to stay in
// step with the returned rows.
std::vector<FeatureRow> rows_for(int n, std::vector<int>& y, std::vector<double>& w) {
  std::vector<FeatureRow> x;
  for (int i = 0; i < n; ++i) {
    const bool acc = i % 2 == 0;
    FeatureRow r{};
    r[0] = acc ? 2e6 + i : 5e4 + i;
    r[1] = 4;
    r[2] = acc ? 1.0 : 0.5;
    // Cycles through 0 to 4 for both labels, so with 40 rows this column says nothing about the
    // class.
    r[9] = i % 5;
    x.push_back(r);
    y.push_back(acc);
    w.push_back(acc ? 1.0 : 1.5);
  }
  return x;
}

// Column 0 holds 1 and 3: mean 2 and deviation 1 (divided by n) give -1 and 1. Column 1 is
// constant, so its scale becomes 1 instead of a zero divisor.
TEST(FeatureScaler, StandardisesAndCentresConstantColumns) {
  std::vector<FeatureRow> rows(2);
  rows[0][0] = 1;
  rows[1][0] = 3;
  rows[0][1] = rows[1][1] = 7;
  const FeatureScaler s = FeatureScaler::fit(rows);
  EXPECT_DOUBLE_EQ(s.transform(rows[0])[0], -1.0);
  EXPECT_DOUBLE_EQ(s.transform(rows[1])[0], 1.0);
  EXPECT_DOUBLE_EQ(s.transform(rows[0])[1], 0.0);
  EXPECT_DOUBLE_EQ(s.scale[1], 1.0);
  const auto back = FeatureScaler::from_bytes(s.to_bytes());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->mean, s.mean);
  EXPECT_EQ(back->scale, s.scale);
  ModelBytes bad = s.to_bytes();
  bad[0] = 'X';
  EXPECT_FALSE(FeatureScaler::from_bytes(bad));
  bad = s.to_bytes();
  bad.pop_back();
  EXPECT_FALSE(FeatureScaler::from_bytes(bad));
  EXPECT_FALSE(FeatureScaler::from_bytes({}));
}

TEST(RoomBooster, BlobRoundTripPredictsIdenticallyAndIsDeterministic) {
  std::vector<int> y;
  std::vector<double> w;
  const auto x = rows_for(40, y, w);
  const auto a = RoomBooster::fit(x, y, w);
  const auto b = RoomBooster::fit(x, y, w);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->to_bytes(), b->to_bytes());  // same data, same bytes
  const auto back = RoomBooster::from_bytes(a->to_bytes());
  ASSERT_TRUE(back);
  for (const auto& r : x) EXPECT_EQ(*a->predict(r), *back->predict(r));
  EXPECT_GT(*a->predict(x[0]), 0.5);
  EXPECT_LT(*a->predict(x[1]), 0.5);
  ModelBytes corrupt = a->to_bytes();
  // Half a blob still begins like a good one, so loading has to notice the missing end.
  corrupt.resize(corrupt.size() / 2);
  EXPECT_FALSE(RoomBooster::from_bytes(corrupt));
  EXPECT_FALSE(RoomBooster::from_bytes({1, 2, 3}));
  // The scaler bytes are good here, so the refusal comes from the booster's half alone.
  EXPECT_FALSE(SmartRoomClassifier::blobs_usable(corrupt, FeatureScaler::fit(x).to_bytes()));
}

TEST(SampleWithoutReplacement, SeededDistinctAndComplete) {
  const auto a = sample_without_replacement(40, 20, 42);
  EXPECT_EQ(a, sample_without_replacement(40, 20, 42));
  EXPECT_NE(a, sample_without_replacement(40, 20, 43));
  EXPECT_EQ(std::set<std::size_t>(a.begin(), a.end()).size(), 20u);
  for (auto i : a) EXPECT_LT(i, 40u);
  // Asking for 5 out of 3 gives all 3 instead of failing.
  EXPECT_EQ(sample_without_replacement(3, 5).size(), 3u);
}

}  // namespace
