/*
 * Checks that switching the calculation method rewrites a figure's formula record but leaves its
 * area and points alone. A helper builds an entity, apply_calc_method runs on it in a chosen
 * order, and the record is compared with a copy taken beforehand. The order matters: a triangle
 * method sets the first record aside, and gauss or an empty method brings it back.
 */
#include "core/formula/calc_method.h"

#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The record is built from the polygon and only its name is replaced, so a CIRCLE made here still
// carries polygon parameters. With std::nullopt the entity has no record.
EntityPtr figure(std::string type, PointList pts, double area, std::optional<std::string> record_name) {
  auto e = std::make_shared<DrawingEntity>(std::move(type), 1);
  e->points = std::move(pts);
  e->area = area;
  if (record_name) {
    FormulaRecord f = FormulaBuilder::for_polygon(e->points, area);
    f.formula_name = *record_name;
    e->formula = std::move(f);
  }
  return e;
}

// A concave hexagon with its notch at (2000, 2000): 4000 × 2000 + 2000 × 2000 = 12e6.
const PointList kL = {{0, 0}, {4000, 0}, {4000, 2000}, {2000, 2000}, {2000, 4000}, {0, 4000}};

TEST(CalcMethod, TriangleMethodsNeverChangeAnAreaAndGaussGivesTheFirstRecordBack) {
  const EntityPtr e = figure("LWPOLYLINE", kL, 12e6, "ガウスの面積公式（シューレース公式）");
  const FormulaRecord first = *e->formula;
  const PointList pts = e->points;
  // sansa comes round again after heron, so a move between triangle methods must not store a
  // triangle record over the kept one.
  for (const char* m : {"sansa", "heron", "sansa", "gauss"}) {
    SCOPED_TRACE(m);
    apply_calc_method({e}, m);
    EXPECT_EQ(e->area, 12e6);
    EXPECT_EQ(e->points, pts);
    ASSERT_TRUE(e->formula);
    EXPECT_EQ(e->formula->result, 12e6);
    if (std::string(m) == "gauss") {
      EXPECT_TRUE(*e->formula == first);
    } else {
      EXPECT_EQ(e->formula->triangle_method, m);
    }
  }
  // A second round keeps the same stored record.
  apply_calc_method({e}, "heron");
  apply_calc_method({e}, "");
  EXPECT_TRUE(*e->formula == first);
}

TEST(CalcMethod, FiguresWithoutTrianglesKeepTheirRecords) {
  const PointList sq = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  // The first three have a usable square and area, so only their type or record name can exclude
  // them; the fourth has two points, the fifth no area.
  const std::vector<EntityPtr> keep = {
      figure("CIRCLE", sq, 1e6, "円の面積"),
      figure("HATCH", sq, 1e6, "ハッチング面積"),
      figure("LINE+ARC", sq, 1e6, "混合閉図形面積（LINE×3+ARC×1）1°近似＋シューレース公式"),
      figure("LWPOLYLINE", {{0, 0}, {1000, 0}}, 1e6, "ガウス"),
      figure("LWPOLYLINE", sq, 0.0, "ガウス"),
  };
  std::vector<FormulaRecord> before;
  for (const auto& e : keep) before.push_back(*e->formula);
  for (const char* m : {"sansa", "heron", "gauss"}) {
    apply_calc_method(keep, m);
    for (std::size_t i = 0; i < keep.size(); ++i) {
      SCOPED_TRACE(keep[i]->entity_type + " " + m);
      EXPECT_TRUE(*keep[i]->formula == before[i]);
      EXPECT_FALSE(keep[i]->_formula_gauss_kept);
    }
  }
}

TEST(CalcMethod, AFigureMeasuredWithoutRecordHasNoneAgain) {
  const EntityPtr e = figure("LWPOLYLINE", kL, 12e6, std::nullopt);
  apply_calc_method({e}, "sansa");
  ASSERT_TRUE(e->formula);
  EXPECT_EQ(e->formula->triangle_method, "sansa");
  apply_calc_method({e}, "heron");
  apply_calc_method({e}, "gauss");
  EXPECT_FALSE(e->formula);
  // The flag stays set without a record: having none is itself the state that was kept.
  EXPECT_TRUE(e->_formula_gauss_kept);
  // An unknown method changes nothing.
  apply_calc_method({e}, "simpson");
  EXPECT_FALSE(e->formula);
}

TEST(CalcMethod, ButtonLabelsAndSheetNotes) {
  EXPECT_EQ(excel_method_label("gauss"), "座標求積表付き");
  EXPECT_EQ(excel_method_label("sansa"), "三斜求積表付き");
  EXPECT_EQ(excel_method_label("heron"), "ヘロン求積表付き");
  EXPECT_EQ(excel_method_label("simpson"), "座標求積表付き");
  EXPECT_EQ(excel_sheet_note("simpson"), "「座標求積表」シートに求積表を含みます。");
  EXPECT_EQ(excel_sheet_note("sansa"),
            "「計算根拠 — 三斜求積法」シートに三角形ごとの内訳（三斜求積表）を、\n「（参考）座標求積表」シートに座標求積表を含みます。");
  EXPECT_EQ(excel_sheet_note("heron"),
            "「計算根拠 — ヘロンの公式」シートに三角形ごとの内訳（3 辺と面積）を、\n「（参考）座標求積表」シートに座標求積表を含みます。");
}

}  // namespace
}  // namespace korvane
