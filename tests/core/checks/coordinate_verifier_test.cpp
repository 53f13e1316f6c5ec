/*
 * Checks the point-by-point comparison of original and recalculated coordinates: a tolerance of
 * 0.001 that includes its limit, lists of unequal length, and unreadable values.
 */
#include "core/checks/coordinate_verifier.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;

namespace {

using CV = CoordinateVerifier;

TEST(CoordinateVerifier, Tolerance) {
  // Differences exactly representable in binary, so that "exactly 0.001"
  // is exact.
  const PointList orig = {{0, 200}, {300, 400}};
  const auto ok = CV::verify(orig, PointList{{0.001, 200}, {300, 400}});
  EXPECT_TRUE(ok.all_match);
  ASSERT_EQ(ok.details.size(), 2u);
  EXPECT_TRUE(ok.details[0].match);
  EXPECT_EQ(ok.details[0].calc, (PointF{0.001, 200}));
  const auto bad = CV::verify(orig, PointList{{0.0011, 200}, {300, 400}});
  EXPECT_FALSE(bad.all_match);
  EXPECT_FALSE(bad.details[0].match);
  EXPECT_NEAR(bad.details[0].diff, 0.0011, 1e-9);
  // Exactly 0.001 apart in decimal, at drawing and at site coordinates.
  EXPECT_TRUE(CV::verify(PointList{{100.001, 200}}, PointList{{100, 200}}).all_match);
  // Doubles near 123456789 lie about 1.5e-8 apart, so this difference comes out near 0.001000002.
  // A bare comparison with 0.001 would reject it; the slack must still refuse 0.0012 below.
  EXPECT_TRUE(CV::verify(PointList{{123456789.001, 5}}, PointList{{123456789.0, 5}}).all_match);
  EXPECT_FALSE(CV::verify(PointList{{123456789.0012, 5}}, PointList{{123456789.0, 5}}).all_match);
  EXPECT_EQ(CV::flag_text(true), "✓");
  EXPECT_EQ(CV::flag_text(false), "✗");
}

TEST(CoordinateVerifier, LengthsAndUnreadablePoints) {
  const auto empty = CV::verify(PointList{}, PointList{});
  EXPECT_TRUE(empty.all_match);
  EXPECT_TRUE(empty.details.empty());
  const PointList four = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  PointList five = four;
  five.push_back({5, 5});
  // The four shared points agree and get their details; the differing count alone makes the result
  // a mismatch.
  const auto unequal = CV::verify(four, five);
  EXPECT_EQ(unequal.details.size(), 4u);
  EXPECT_FALSE(unequal.all_match);
  EXPECT_EQ(unequal.orig_count, 4);
  EXPECT_EQ(unequal.calc_count, 5);
  // An unreadable point is shown as (0,0) but gets the marker difference 999, not the distance of
  // 1 that (0,0) would have from (0,1).
  const auto nan = CV::verify(PointList{{std::nan(""), 1}}, PointList{{0, 1}});
  EXPECT_EQ(nan.details[0].diff, 999.0);
  EXPECT_EQ(nan.details[0].orig, (PointF{0, 0}));
  EXPECT_FALSE(nan.all_match);
}

}  // namespace
