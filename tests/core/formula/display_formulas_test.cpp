#include "core/formula/formula_builder.h"
#include "core/formula/shape_summary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

using namespace korvane;

namespace {

using FB = FormulaBuilder;
using Texts = std::vector<std::string>;

TEST(DisplayChecks, ProductForms) {
  EXPECT_EQ(FB::rectangle_display(2.7304, 1.82, 4.969328, "round"), (Texts{"2.7304", "1.8200", "4.9693"}));
  EXPECT_EQ(FB::rectangle_display(0.455, 0.91, 0.455 * 0.91, "round"), (Texts{"0.455", "0.910", "0.4141"}));
  EXPECT_FALSE(FB::rectangle_display(3.55292, 17.10124, 60.7593376208, "round"));
  EXPECT_EQ(FB::triangle_display(5.0, 3.21, 8.025, "round"), (Texts{"5.000", "3.210", "8.0250"}));
  EXPECT_EQ(FB::trapezoid_display(2, 3, 1.5, 3.75, "round"), (Texts{"2.000", "3.000", "1.500", "3.7500"}));
  const double nan = std::nan("");
  for (auto bad : {FB::rectangle_display(0, 1, 1, "round"), FB::rectangle_display(1, -1, 1, "round"), FB::rectangle_display(1, 1, 0, "round"),
                   FB::rectangle_display(nan, 1, 1, "round"), FB::rectangle_display(1, 1, INFINITY, "round"),
                   FB::trapezoid_display(1, 0, 1, 1, "round")}) {
    EXPECT_FALSE(bad);
  }
  // The manual dialog passes its own area digits.
  EXPECT_EQ(FB::rectangle_display(2.0, 1.5, 3.0, "round", 3, 2), (Texts{"2.000", "1.500", "3.00"}));
}

TEST(DisplayChecks, Sectors) {
  const double pi = std::numbers::pi;
  const auto q = FB::sector_display(2.0, 90, pi, "round");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->r, "2.000");
  EXPECT_EQ(q->kind, "1/4");
  EXPECT_EQ(q->theta, "90");
  EXPECT_EQ(q->area, "3.1416");
  EXPECT_EQ(FB::sector_expr(*q), "π × 2.000² ÷ 4");
  const auto full = FB::sector_display(2.0, 0, 4 * pi, "round");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->kind, "full");
  EXPECT_EQ(full->area, "12.5664");
  EXPECT_EQ(FB::sector_expr(*full), "π × 2.000²");
  const auto deg = FB::sector_display(2.0, 45, pi / 2, "round");
  ASSERT_TRUE(deg);
  EXPECT_EQ(deg->kind, "deg");
  EXPECT_EQ(deg->theta, "45.0");
  EXPECT_EQ(deg->area, "1.5708");
  EXPECT_EQ(FB::sector_expr(*deg), "π × 2.000² × 45.0/360");
  EXPECT_FALSE(FB::sector_display(2.0, 93, 4.0 * 93 / 360 * pi, "round"));
  EXPECT_EQ(FB::sector_expr({"1.000", "1/2", "180", ""}), "π × 1.000² ÷ 2");
  EXPECT_EQ(FB::sector_expr({"1.000", "3/4", "270", ""}), "π × 1.000² × 3/4");
  EXPECT_FALSE(FB::sector_display(0, 90, 1, "round"));
  EXPECT_FALSE(FB::sector_display(1, 90, -1, "round"));
}

// The area text is the figure's value as the list rounding shows it, and a
// formula is offered only where its shown lengths, worked out and rounded
// the same way, give that text: on the edges where the modes part and on
// float and CAD noise, which never costs or adds a unit.
TEST(DisplayChecks, AreaTextFollowsTheRoundingMode) {
  struct Case {
    double w, h, area;
    const char* mode;
    std::optional<Texts> want;
  };
  const double short_w = 4.49998, noisy_w = 4.5 - 1e-7;
  const Case cases[] = {
      {short_w, 1.9, short_w * 1.9, "truncate", std::nullopt},  // 8.549962 is 8.5499: 4.500 × 1.900 is not
      {short_w, 1.9, short_w * 1.9, "round", Texts{"4.500", "1.900", "8.5500"}},
      {short_w, 1.9, short_w * 1.9, "ceil", Texts{"4.500", "1.900", "8.5500"}},
      {noisy_w, 1.9, noisy_w * 1.9, "truncate", Texts{"4.500", "1.900", "8.5500"}},
      {noisy_w, 1.9, noisy_w * 1.9, "ceil", Texts{"4.500", "1.900", "8.5500"}},
      {3.64, 2.73, 9937200 / 1e6, "truncate", Texts{"3.640", "2.730", "9.9372"}},
      {3.64, 2.73, 9937200 / 1e6, "ceil", Texts{"3.640", "2.730", "9.9372"}},
      {1.234, 2.345, 2.89373, "truncate", Texts{"1.234", "2.345", "2.8937"}},
      {1.234, 2.345, 2.89373, "round", Texts{"1.234", "2.345", "2.8937"}},
      {1.234, 2.345, 2.89373, "ceil", Texts{"1.234", "2.345", "2.8938"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FB::rectangle_display(c.w, c.h, c.area, c.mode), c.want) << c.w << " × " << c.h << " " << c.mode;
  }
  // Halves of the same products: base × height ÷ 2 and (a + b) × h ÷ 2.
  EXPECT_EQ(FB::triangle_display(1.234, 2.345, 1.446865, "truncate"), (Texts{"1.234", "2.345", "1.4468"}));
  EXPECT_EQ(FB::triangle_display(1.234, 2.345, 1.446865, "round"), (Texts{"1.234", "2.345", "1.4469"}));
  EXPECT_EQ(FB::trapezoid_display(1.0, 1.234, 2.345, 2.619365, "truncate"),
            (Texts{"1.000", "1.234", "2.345", "2.6193"}));
  EXPECT_EQ(FB::trapezoid_display(1.0, 1.234, 2.345, 2.619365, "ceil"), (Texts{"1.000", "1.234", "2.345", "2.6194"}));
  // A quarter circle of radius 1 m: π ÷ 4 = 0.785398…
  for (const auto& [mode, area] : {std::pair{"truncate", "0.7853"}, {"round", "0.7854"}, {"ceil", "0.7854"}}) {
    const auto q = FB::sector_display(1.0, 90, std::numbers::pi / 4, mode);
    ASSERT_TRUE(q) << mode;
    EXPECT_EQ(q->area, area) << mode;
  }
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
  // A closing duplicate is ignored; 正方形 only where the sides show alike
  // (the basis prints 1.000 m × 1.020 m for the near-square).
  const PointList sq = {{0, 0}, {1000, 0}, {1000, 1020}, {0, 1020}, {0, 0}};
  EXPECT_EQ(FB::display_formula_name(figure(gauss, sq, 1020000), 1.0), rect);
  EXPECT_EQ(FB::display_formula_name(figure("正方形", sq, 1020000), 1.0), rect);
  const PointList square = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  EXPECT_EQ(FB::display_formula_name(figure(rect, square, 1e6), 1.0), "正方形");
  for (const char* keep : {"円の面積公式", "三斜求積法（三角形分割）", "手動計測 — 長方形", "混合閉図形面積（LINE×2+ARC×1）"}) {
    EXPECT_EQ(FB::display_formula_name(figure(keep, box, 6e6), 1.0), keep);
  }
  const PointList pent = {{0, 0}, {3000, 0}, {3000, 2000}, {1500, 2600}, {0, 2000}};
  EXPECT_EQ(FB::display_formula_name(figure(gauss, pent, 6e6), 1.0), gauss);
  DrawingEntity none("POLYGON", 2);
  EXPECT_EQ(FB::display_formula_name(none), "");
}

}  // namespace

// The name follows the basis's decision in each rounding mode: 2000 ×
// 3569.37 mm is 7.13874 m², listed 7.1387 (切捨て, 四捨五入) or 7.1388 (切上げ);
// the sides as shown, 2.000 × 3.569 = 7.1380 or 2.0000 × 3.5694 = 7.1388,
// give the area only under 切上げ, so elsewhere the method is the
// coordinate one, as the basis says. 4500 × 1900 is a rectangle always.
TEST(DisplayFormulaName, RectangleOnlyWhereTheShownSidesGiveTheArea) {
  const char* gauss = "ガウスの面積公式（シューレース公式）";
  const char* rect = "矩形面積公式（幅 x 高さ）";
  const DrawingEntity odd = figure(rect, {{0, 0}, {2000, 0}, {2000, 3569.37}, {0, 3569.37}}, 2000 * 3569.37);
  const DrawingEntity clean = figure(rect, {{0, 0}, {4500, 0}, {4500, 1900}, {0, 1900}}, 4500 * 1900);
  DrawingEntity composed = odd;
  composed.is_composed = true;
  const struct {
    const char* mode;
    const char* odd;
  } cases[] = {{"truncate", gauss}, {"round", gauss}, {"ceil", rect}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(FB::display_formula_name(odd, 1.0, c.mode), c.odd);
    EXPECT_EQ(FB::display_formula_name(clean, 1.0, c.mode), rect);
    EXPECT_EQ(_shape_summary(&*odd.formula, odd, c.mode, 1.0).rfind("長方形", 0) == 0, c.odd == rect);
    EXPECT_EQ(_shape_summary(&*clean.formula, clean, c.mode, 1.0), "長方形  4.500m × 1.900m");
  }
  EXPECT_EQ(FB::display_formula_name(composed, 1.0, "truncate"), "LINE自動接続ポリゴン（シューレース公式）");
}
