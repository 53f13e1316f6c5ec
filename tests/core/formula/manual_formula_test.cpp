#include "core/formula/manual_formula.h"

#include "core/formula/basis_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

std::shared_ptr<ManualShape> shape(PointList verts, double area, std::string name, ParamList params) {
  auto s = std::make_shared<ManualShape>(0);
  s->vertices = std::move(verts);
  s->closed = true;
  s->area = area;
  FormulaRecord f;
  f.formula_name = std::move(name);
  f.params = std::move(params);
  f.params.insert(f.params.begin(), {"図形ラベル", s->label});
  s->formula = std::move(f);
  return s;
}

std::vector<std::string> simplify(const ManualShape& s, const CanvasModel* view = nullptr) {
  return _simplify_formula(s, s.formula ? &*s.formula : nullptr, "round", view);
}

// A canvas whose one zone around the origin has factor `factor`.
void zone(CanvasModel& c, double factor) {
  c._base_scale = 1.0;
  c._scale_zones = {ScaleZone{RectF{-100000, -100000, 200000, 200000}, factor}};
}

std::shared_ptr<ManualShape> rect_4000_3000() {
  return shape({{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}, 12e6, "手動計測 — 長方形",
               {{"頂点数", "4"}, {"幅  W", "4000.0000"}, {"高さ H", "3000.0000"}});
}

TEST(ManualFormula, RectangleAtPaperAndZoneScale) {
  auto r = rect_4000_3000();
  EXPECT_EQ(simplify(*r), (std::vector<std::string>{"形状: 長方形", "幅  = 4.000 m", "高さ = 3.000 m",
                                                   "面積 = 4.000 × 3.000 = 12.0000 m²"}));
  CanvasModel c;
  zone(c, 100.0);
  EXPECT_EQ(simplify(*r, &c), (std::vector<std::string>{"形状: 長方形", "幅  = 400.000 m", "高さ = 300.000 m",
                                                       "面積 = 400.000 × 300.000 = 120000.0000 m²"}));
  // Sides off the area: the coordinate lines.
  r->formula->params.back().second = "3100.0000";
  EXPECT_EQ(simplify(*r), (std::vector<std::string>{"形状: 四角形（幅×高さの式が面積と一致しないため座標法で計算）",
                                                   "面積 = 12.0000 m²  (座標法)"}));
  // An exactly named size that is no number is an error of the record.
  r->formula->params.back().second = "abc";
  EXPECT_THROW(simplify(*r), std::invalid_argument);
}

TEST(ManualFormula, TriangleAndTrapezoid) {
  // Right triangle 3000 × 4000: base (longest side) 5000, height 2400, 6 m².
  auto t = shape({{0, 0}, {3000, 0}, {0, 4000}}, 6e6, "手動計測 — 直角三角形",
                 {{"頂点数", "3"}, {"底辺（最長辺）", "5000.0000"}, {"高さ（2S/底辺）", "2400.0000"}});
  EXPECT_EQ(simplify(*t), (std::vector<std::string>{"形状: 三角形", "底辺 = 5.000 m", "高さ = 2.400 m",
                                                   "面積 = 5.000 × 2.400 ÷ 2 = 6.0000 m²"}));
  // Trapezoid 2000 / 4000, height 3000: 9 m².
  auto z = shape({{0, 0}, {4000, 0}, {3000, 3000}, {1000, 3000}}, 9e6, "手動計測 — 台形",
                 {{"頂点数", "4"}, {"上底 a", "2000.0000"}, {"下底 b", "4000.0000"}, {"高さ h", "3000.0000"}});
  EXPECT_EQ(simplify(*z), (std::vector<std::string>{"形状: 台形", "上底 = 2.000 m", "下底 = 4.000 m", "高さ = 3.000 m",
                                                   "面積 = (2.000 + 4.000) × 3.000 ÷ 2 = 9.0000 m²"}));
}

TEST(ManualFormula, SemicircleAndSectors) {
  const double half = std::numbers::pi * 1000.0 * 1000.0 / 2.0;  // 1.5708 m²
  auto semi = shape({{-1000, 0}, {1000, 0}}, half, "手動計測 — 半円（r=1000）",
                    {{"頂点数", "12"}, {"半径  r", "1000.0000"}, {"中心角 θ", "180.0000°  =  π rad"}});
  EXPECT_EQ(simplify(*semi), (std::vector<std::string>{"形状: 半円", "半径 r = 1.000 m", "角度 = 180° (半円)",
                                                      "面積 = π × 1.000² ÷ 2 = 1.5708 m²"}));
  // Without a central angle the record is tested as a full circle: a half
  // circle's area does not fit and the coordinate lines follow.
  semi->formula->params.pop_back();
  EXPECT_EQ(simplify(*semi), (std::vector<std::string>{"形状: 半円（円弧の式が面積と一致しないため座標法で計算）",
                                                      "面積 = 1.5708 m²  (座標法)"}));
  auto full = shape({{1000, 0}}, std::numbers::pi * 1e6, "手動計測 — 円（r=1000）", {{"半径  r", "1000.0000"}});
  EXPECT_EQ(simplify(*full), (std::vector<std::string>{"形状: 円", "半径 r = 1.000 m", "角度 = 360° (円)",
                                                      "面積 = π × 1.000² = 3.1416 m²"}));
}

TEST(ManualFormula, CompositeParts) {
  // A 2000 × 2000 square with a half circle of r 1000 on one side.
  const double arc = std::numbers::pi * 1e6 / 2.0;
  auto c = shape({{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}}, 4e6 + arc, "手動計測 — 矩形 ＋ 半円",
                 {{"  [直線部] 面積", "4000000.0000"}, {"  [扇形] 円弧区分面積", "1570796.3268"}});
  EXPECT_EQ(simplify(*c), (std::vector<std::string>{"形状: 複合図形", "  直線部分 = 4.0000 m²", "  弧部分1 = 1.5708 m²",
                                                   "面積 = 4.0000 + 1.5708 = 5.5708 m²"}));
}

// The parts of an arc-edged area as shown add up to the area as shown, in
// every mode: the unit the rounding of the parts left over goes to the part
// it was cut from.
TEST(ManualFormula, CompositePartsAddUpToTheShownArea) {
  const double seg = 2.7955951125100773;  // the segment of a 4 m chord on a 2.5 m radius
  const struct {
    CompositeParts parts;
    double total;
    const char* mode;
    const char* sum;
    const char* area;
  } cases[] = {
      {{8.0, {seg}}, 8.0 + seg, "truncate", "8.0000 + 2.7956", "10.7956"},
      {{8.0, {seg}}, 8.0 + seg, "round", "8.0000 + 2.7956", "10.7956"},
      {{8.0, {seg}}, 8.0 + seg, "ceil", "8.0000 + 2.7956", "10.7956"},
      {{10.0, {-0.12345}}, 9.87655, "truncate", "10.0000 − 0.1235", "9.8765"},
      {{10.0, {-0.12345}}, 9.87655, "ceil", "10.0000 − 0.1234", "9.8766"},
      {{1.00004, {1.00004, 1.00004}}, 3.00012, "truncate", "1.0001 + 1.0000 + 1.0000", "3.0001"},
  };
  for (const auto& c : cases) {
    const CompositeShown shown = composite_shown(c.parts, c.total, 4, c.mode);
    EXPECT_EQ(composite_sum_text(shown), c.sum) << c.mode << " " << c.total;
    EXPECT_EQ(shown.total.str(), c.area) << c.mode << " " << c.total;
  }
  // Parts that do not make the total are shown as they are.
  const CompositeShown apart = composite_shown({5.0, {1.0}}, 8.0, 4, "truncate");
  EXPECT_EQ(composite_sum_text(apart), "5.0000 + 1.0000");
}

TEST(ManualFormula, PolygonSidesAreListedUpToEight) {
  auto make = [](int n) {
    ParamList p = {{"頂点数", std::to_string(n)}, {"周長", std::to_string(n * 1234.5)}};
    for (int i = 1; i <= n; ++i) p.push_back({"  辺" + std::to_string(i) + "の長さ", "1234.5000"});
    return shape({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 1e6, "手動計測 — " + std::to_string(n) + "角形", p);
  };
  const auto eight = simplify(*make(8));
  ASSERT_EQ(eight.size(), 11u);
  EXPECT_EQ(eight[0], "形状: 8角形");
  EXPECT_EQ(eight[1], "周長 = 9.876 m");
  EXPECT_EQ(eight[2], "  辺1の長さ = 1.234 m");  // 1.2345 held below the tie: 1.234
  EXPECT_EQ(eight.back(), "面積 = 1.0000 m²  (座標法)");
  const auto nine = simplify(*make(9));
  EXPECT_EQ(nine.size(), 3u);
  // Zone factor 10: a side of 1234.5 mm shows as 12.345 m.
  CanvasModel c;
  zone(c, 10.0);
  const auto scaled = simplify(*make(5), &c);
  EXPECT_EQ(scaled[2], "  辺1の長さ = 12.345 m");
  EXPECT_EQ(scaled.back(), "面積 = 100.0000 m²  (座標法)");
  // No record at all: a plain polygon.
  ManualShape bare(3);
  bare.area = 2e6;
  EXPECT_EQ(_simplify_formula(bare, nullptr, "round"), (std::vector<std::string>{"形状: 多角形", "面積 = 2.0000 m²  (座標法)"}));
}

TEST(ManualFormula, SimpleLinesCountOnlyIncludedShapes) {
  auto a = rect_4000_3000();
  auto b = rect_4000_3000();
  b->label = "B";
  auto x = rect_4000_3000();
  x->label = "C";
  x->subtract = true;
  const auto lines = _build_simple_lines({a, b, x}, "round");
  EXPECT_EQ(lines.front(), "■ 加算図形");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  加算 小計 = 24.0000 m²"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "  [C] " + repeat_text("━", 14)), lines.end());
  EXPECT_EQ(lines[lines.size() - 3], " 合計面積 = 24.0000 m²");
  EXPECT_EQ(lines.back(), " 24.0000 m² ÷ 3.305785 = 7.2600 坪");
  // The digits follow the last window built.
  set_formula_display_dp(2);
  EXPECT_EQ(_build_simple_lines({a}, "round").back(), " 12.00 m² ÷ 3.305785 = 3.63 坪");
  set_formula_display_dp(4);
}

}  // namespace
}  // namespace korvane
