/*
 * Pins the cross-check of an outline's area by four methods, with its grade and Japanese detail
 * text, and the estimate of coordinate precision from printed decimals. The extended check takes a
 * whole entity and adds match flags and a note. Texts are compared whole, so a change of wording
 * or digits fails here.
 */
#include "core/checks/area_multi_check.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(MultiMethodCheck, SquareAgrees) {
  const PointList sq = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  const MultiMethodCheck c = _verify_area_multi_method(sq, 1e6);
  EXPECT_EQ(c.grade, "高");
  EXPECT_EQ(c.details, "4手法の最大偏差: 0.000000% (0.000000 mm²)");
  ASSERT_EQ(c.methods.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c.methods[static_cast<std::size_t>(k)].first, kAreaMethodNames[k]);
    EXPECT_EQ(c.methods[static_cast<std::size_t>(k)].second, 1e6);
  }
  PointList closed = sq;
  // The closing point lies 0.005 mm from the first and must be dropped: kept as a fifth vertex, it
  // would cut a sliver of 0.5 · 0.005 · 1000 = 2.5 mm² off the square.
  closed.push_back({0.005, 0});
  EXPECT_EQ(_verify_area_multi_method(closed, 1e6).details, c.details);
}

TEST(MultiMethodCheck, FaultsAndGrades) {
  // The two lobes cancel to a signed area of 0, so the crossing has to be reported ahead of the
  // zero-area verdict.
  const MultiMethodCheck bow = _verify_area_multi_method(PointList{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0);
  EXPECT_EQ(bow.grade, "低");
  EXPECT_EQ(bow.details, "自己交差を検出（頂点の順序・入力座標を確認してください）");
  EXPECT_EQ(bow.methods.size(), 4u);
  const MultiMethodCheck flat = _verify_area_multi_method(PointList{{0, 0}, {1, 1}, {2, 2}}, 0);
  EXPECT_EQ(flat.grade, "—");
  EXPECT_EQ(flat.details, "面積ゼロ");
  EXPECT_EQ(_verify_area_multi_method(PointList{{0, 0}, {1, 1}}, 0).details, "頂点不足");
  // A concave outline: the fan counts its outside triangle negative and agrees.
  const PointList concave = {{0, 0}, {4000, 0}, {4000, 4000}, {2000, 1000}, {0, 4000}};
  // Fan from (0,0): 8e6 − 2e6 + 4e6 = 1e7 mm².
  EXPECT_EQ(_verify_area_multi_method(concave, 1e7).grade, "高");
}

TEST(MultiMethodCheck, ExtendedNotes) {
  DrawingEntity far("LWPOLYLINE", 3);
  // Far from the origin (5·10^9 mm) the plain shoelace drifts while the others hold.
  far.points = {{5e9 + 0.1, 5e9 + 0.3}, {5e9 + 3000.7, 5e9 + 0.3}, {5e9 + 3000.7, 5e9 + 2000.9}, {5e9 + 0.1, 5e9 + 2000.9}};
  // Products of such coordinates are near 2.5·10^19, where doubles lie 4096 apart, against an area
  // of about 6.0·10^6 mm².
  far.area = 3000.6 * 2000.6;
  const ExtendedAreaCheck e = _verify_area_extended(far, "1-A");
  EXPECT_EQ(e.label, "1-A");
  EXPECT_EQ(e.entity_id, 3);
  EXPECT_EQ(e.shape_class, "直線のみ");
  ASSERT_EQ(e.methods.size(), 4u);
  EXPECT_TRUE(e.methods[0].is_primary);
  EXPECT_FALSE(e.methods[1].match);
  EXPECT_EQ(e.note, "座標値の大きさにより浮動小数点精度の影響あり。高精度版（Kahan補償加算）を採用。");
  DrawingEntity sq("LWPOLYLINE", 4);
  sq.points = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  EXPECT_EQ(_verify_area_extended(sq).note, "");
}

TEST(CoordinatePrecision, MostFrequentDecimals) {
  const CoordinatePrecision a = _estimate_coordinate_precision(PointList{{1000.5, 2000.25}, {10, 20}});
  EXPECT_EQ(a.resolution_mm, 1.0);
  // One and two decimals occur twice each, and the tie gives one decimal. Four integer digits of
  // 3000.75 plus that decimal make 5 significant digits.
  const CoordinatePrecision b = _estimate_coordinate_precision(PointList{{1000.5, 2000.25}, {3000.75, 10.5}});
  EXPECT_EQ(b.resolution_mm, 0.1);
  EXPECT_EQ(b.significant_digits, 5);
  const CoordinatePrecision c = _estimate_coordinate_precision(PointList{{54321, 0}, {12, 7}});
  EXPECT_EQ(c.significant_digits, 5);
  EXPECT_EQ(c.details, "座標最大値: 54321.0mm, 小数桁数: 0桁, 有効桁数: 5桁, 分解能: 1.0000mm, 面積不確かさ: ±2000.0000mm²/m²");
  const CoordinatePrecision none = _estimate_coordinate_precision(PointList{{1, 1}});
  EXPECT_EQ(none.significant_digits, 15);
  EXPECT_EQ(none.resolution_mm, 0.001);
  EXPECT_EQ(none.details, "データ不足");
}

}  // namespace
