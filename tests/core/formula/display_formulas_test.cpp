#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

using FB = FormulaBuilder;
using Texts = std::vector<std::string>;

TEST(DisplayChecks, ProductForms) {
  EXPECT_EQ(FB::rectangle_display(2.7304, 1.82, 4.969328), (Texts{"2.7304", "1.8200", "4.9693"}));
  EXPECT_EQ(FB::rectangle_display(0.455, 0.91, 0.455 * 0.91), (Texts{"0.455", "0.910", "0.4141"}));
  EXPECT_FALSE(FB::rectangle_display(3.55292, 17.10124, 60.7593376208));
  EXPECT_EQ(FB::triangle_display(5.0, 3.21, 8.025), (Texts{"5.000", "3.210", "8.0250"}));
  EXPECT_EQ(FB::trapezoid_display(2, 3, 1.5, 3.75), (Texts{"2.000", "3.000", "1.500", "3.7500"}));
  const double nan = std::nan("");
  for (auto bad : {FB::rectangle_display(0, 1, 1), FB::rectangle_display(1, -1, 1), FB::rectangle_display(1, 1, 0),
                   FB::rectangle_display(nan, 1, 1), FB::rectangle_display(1, 1, INFINITY),
                   FB::trapezoid_display(1, 0, 1, 1)}) {
    EXPECT_FALSE(bad);
  }
  // The manual dialog passes its own area digits.
  EXPECT_EQ(FB::rectangle_display(2.0, 1.5, 3.0, 3, 2), (Texts{"2.000", "1.500", "3.00"}));
}

TEST(DisplayChecks, Sectors) {
  const double pi = std::numbers::pi;
  const auto q = FB::sector_display(2.0, 90, pi);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->r, "2.000");
  EXPECT_EQ(q->kind, "1/4");
  EXPECT_EQ(q->theta, "90");
  EXPECT_EQ(q->area, "3.1416");
  EXPECT_EQ(FB::sector_expr(*q), "π × 2.000² ÷ 4");
  const auto full = FB::sector_display(2.0, 0, 4 * pi);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, "full");
  EXPECT_EQ(full->area, "12.5664");
  EXPECT_EQ(FB::sector_expr(*full), "π × 2.000²");
  const auto deg = FB::sector_display(2.0, 45, pi / 2);
  ASSERT_TRUE(deg);
  EXPECT_EQ(deg->kind, "deg");
  EXPECT_EQ(deg->theta, "45.0");
  EXPECT_EQ(deg->area, "1.5708");
  EXPECT_EQ(FB::sector_expr(*deg), "π × 2.000² × 45.0/360");
  EXPECT_FALSE(FB::sector_display(2.0, 93, 4.0 * 93 / 360 * pi));
  EXPECT_EQ(FB::sector_expr({"1.000", "1/2", "180", ""}), "π × 1.000² ÷ 2");
  EXPECT_EQ(FB::sector_expr({"1.000", "3/4", "270", ""}), "π × 1.000² × 3/4");
  EXPECT_FALSE(FB::sector_display(0, 90, 1));
  EXPECT_FALSE(FB::sector_display(1, 90, -1));
}

DrawingEntity figure(const char* name, PointList pts, double area, bool composed = false) {
  DrawingEntity e("POLYGON", 1);
  e.points = std::move(pts);
  e.area = area;
  e.is_composed = composed;
  FormulaRecord rec;
  rec.formula_name = name;
  e.formula = rec;
  return e;
}

TEST(DisplayFormulaName, AtRealSize) {
  const char* gauss = "ガウスの面積公式（シューレース公式）";
  const char* rect = "矩形面積公式（幅 x 高さ）";
  // Right angles within 10°, sides differ by more than 5 %, w·h misses the
  // area by 3 (tolerance 1 at sf 1; 0.75 after scaling by 0.5²).
  const PointList box = {{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}};
  const DrawingEntity off3 = figure(gauss, box, 6e6 + 3);
  EXPECT_EQ(FB::display_formula_name(off3, 1.0), gauss);
  EXPECT_EQ(FB::display_formula_name(off3, 0.5), rect);
  // A rectangle name whose area misses by 0.5 stays at sf 1 and falls back at 50.
  const PointList small = {{0, 0}, {300, 0}, {300, 200}, {0, 200}};
  EXPECT_EQ(FB::display_formula_name(figure(rect, small, 60000.5), 1.0), rect);
  EXPECT_EQ(FB::display_formula_name(figure(rect, small, 60000.5, true), 50.0), "LINE自動接続ポリゴン（シューレース公式）");
  EXPECT_EQ(FB::display_formula_name(figure(rect, small, 60000.5), 50.0), gauss);
  // Five points with one on a side show as a rectangle at any factor.
  const PointList five = {{0, 0}, {1500, 0}, {3000, 0}, {3000, 2000}, {0, 2000}};
  for (double sf : {0.5, 1.0, 2.0, 100.0}) {
    EXPECT_EQ(FB::display_formula_name(figure(gauss, five, 6e6), sf), rect) << sf;
  }
  // A closing duplicate is ignored; a near-square becomes 正方形.
  const PointList sq = {{0, 0}, {1000, 0}, {1000, 1020}, {0, 1020}, {0, 0}};
  EXPECT_EQ(FB::display_formula_name(figure(gauss, sq, 1020000), 1.0), "正方形");
  for (const char* keep : {"円の面積公式", "三斜求積法（三角形分割）", "手動計測 — 長方形", "混合閉図形面積（LINE×2+ARC×1）"}) {
    EXPECT_EQ(FB::display_formula_name(figure(keep, box, 6e6), 1.0), keep);
  }
  const PointList pent = {{0, 0}, {3000, 0}, {3000, 2000}, {1500, 2600}, {0, 2000}};
  EXPECT_EQ(FB::display_formula_name(figure(gauss, pent, 6e6), 1.0), gauss);
  DrawingEntity none("POLYGON", 2);
  EXPECT_EQ(FB::display_formula_name(none), "");
}

}  // namespace
