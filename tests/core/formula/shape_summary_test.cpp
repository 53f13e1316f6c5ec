/*
 * Checks the one-line text that describes a figure. A formula record is consulted first; when its
 * name or sides do not settle the text, the outline's vertices decide, and a figure that is no
 * polygon falls back to its entity type. Lengths go in as millimetres and come out as metres with
 * three decimals.
 */
#include "core/formula/shape_summary.h"

#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

DrawingEntity polygon(PointList pts, double area, std::string type = "LWPOLYLINE") {
  DrawingEntity e(std::move(type), 1);
  e.points = std::move(pts);
  e.area = area;
  return e;
}

FormulaRecord record(std::string name, ParamList params) {
  FormulaRecord f;
  f.formula_name = std::move(name);
  f.params = std::move(params);
  return f;
}

TEST(ShapeSummary, RecordsNameTheirShape) {
  const DrawingEntity rect = polygon({{0, 0}, {4045, 0}, {4045, 3000}, {0, 3000}}, 4045.0 * 3000.0);
  struct Case {
    const char* what;
    FormulaRecord f;
    double sf;
    std::string expected;
  };
  // Widths are read with or without the unit and under either label, and unreadable text such as
  // "abc" is passed over. In the mismatch case 4000 × 3000 = 12000000 differs from the area of
  // 12135000, so the 4.045 m comes from the outline and not from the record.
  const std::vector<Case> cases = {
      {"rectangle record", record("長方形の面積", {{"幅", "4045.0 mm"}, {"高さ", "3000.0 mm"}}), 1.0,
       "長方形  4.045m × 3.000m"},
      {"zone factor scales the sides", record("矩形", {{"幅", "4045.0 mm"}, {"高さ", "3000.0 mm"}}), 2.0,
       "長方形  8.090m × 6.000m"},
      {"last readable width wins", record("正方形", {{"幅", "1 mm"}, {"幅", "abc"}, {"幅(W)", "4045"}, {"高さ", "3000"}}),
       1.0, "長方形  4.045m × 3.000m"},
      // Sides that do not reproduce the area fall through to the outline.
      {"mismatching sides", record("長方形", {{"幅", "4000"}, {"高さ", "3000"}}), 1.0, "長方形  4.045m × 3.000m"},
      {"circle", record("円の面積", {{"半径", "1500.0 mm"}}), 1.0, "円  半径1.500m"},
      {"mixed", record("混合図形（LINE×ARC）", {}), 1.0, "混合図形 (LWPOLYLINE)"},
      {"coordinate method", record("座標法", {}), 1.0, "長方形  4.045m × 3.000m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(_shape_summary(&c.f, rect, "round", c.sf), c.expected);
  }
  // A rectangle record of a figure without area shows its sides as given.
  DrawingEntity no_area = rect;
  no_area.area = 0;
  const FormulaRecord r = record("長方形", {{"幅", "4045"}, {"高さ", "3000"}});
  EXPECT_EQ(_shape_summary(&r, no_area, "round"), "長方形  4.045m × 3.000m");
}

TEST(ShapeSummary, GeometryDecidesWithoutRecord) {
  EXPECT_EQ(_shape_summary(nullptr, polygon({{0, 0}, {1000, 0}, {0, 1000}}, 500000), "round"), "三角形");
  // A collinear extra vertex and a closing point do not count.
  EXPECT_EQ(_shape_summary(nullptr, polygon({{0, 0}, {500, 0}, {1000, 0}, {1000, 2000}, {0, 2000}, {0, 0}}, 2e6), "round"),
            "長方形  1.000m × 2.000m");
  // Only the two left corners are right angles, so four sides alone do not make a rectangle.
  EXPECT_EQ(_shape_summary(nullptr, polygon({{0, 0}, {1000, 0}, {1500, 1000}, {0, 1000}}, 1.25e6), "round"), "四角形");
  // Twelve points on a circle, 30° apart, are still named by their vertex count; no circle is
  // inferred from them.
  PointList ring;
  for (int i = 0; i < 12; ++i)
    ring.push_back({1000 * std::cos(i * M_PI / 6), 1000 * std::sin(i * M_PI / 6)});
  EXPECT_EQ(_shape_summary(nullptr, polygon(ring, 3e6), "round"), "12角形");
  EXPECT_EQ(_shape_summary(nullptr, polygon({{0, 0}, {1, 1}}, 0, "LINE"), "round"), "LINE");
  // A name given as text is shown unchanged, even for a figure without points.
  EXPECT_EQ(_shape_summary("円弧図形", polygon({}, 0), "round"), "円弧図形");
  EXPECT_EQ(_shape_summary("", polygon({{0, 0}, {1000, 0}, {0, 1000}}, 5e5), "round"), "三角形");

  DrawingEntity hatch("HATCH", 2);
  // Both rings share one flat point list. The ring ends 4 and 8 are exclusive, so points 0 to 3
  // form the outer ring and 4 to 7 the hole, and the area is 9e6 - 1e6 = 8e6.
  hatch.points = {{0, 0}, {3000, 0}, {3000, 3000}, {0, 3000}, {1000, 1000}, {2000, 1000}, {2000, 2000}, {1000, 2000}};
  hatch.extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  hatch.extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  hatch.area = 8e6;
  EXPECT_EQ(_shape_summary(nullptr, hatch, "round"), "ハッチング（外周 1・穴 1）");
}

}  // namespace
}  // namespace korvane
