/*
 * Checks how a hatch entity's flat point list is cut back into rings and how perimeter, labels,
 * edges and formula text are derived from them. entity_rings is the gate: it needs ring ends that
 * fit the points, and when it yields nothing the ring-based functions yield nothing too, while the
 * perimeter falls back to one closed outline. Since ends and flags refer to positions in the
 * points, an edit to the points can invalidate them.
 */
#include "core/conversion/hatch_rings.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

// One outer 10 m × 8 m ring (with an extra point on its bottom edge and a
// closing duplicate) and two 1 m × 1 m holes, in millimetres.
DrawingEntity hatch_with_two_holes() {
  DrawingEntity e("HATCH", 1);
  e.points = {{0, 0}, {5000, 0}, {10000, 0}, {10000, 8000}, {0, 8000}, {0, 0},
              {1000, 1000}, {1000, 2000}, {2000, 2000}, {2000, 1000},
              {5000, 5000}, {5000, 6000}, {6000, 6000}, {6000, 5000}};
  // Each end is one past a ring's last point, giving the ranges 0–5, 6–9 and 10–13. The first
  // range counts the extra edge point and the closing duplicate.
  e.extra_mut().hatch_ring_ends = std::vector<int>{6, 10, 14};
  e.extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  e.area = 80e6 - 2e6;
  return e;
}

TEST(HatchRings, OuterRingAndTwoHoles) {
  const DrawingEntity e = hatch_with_two_holes();
  const auto rings = entity_rings(e);
  ASSERT_TRUE(rings);
  ASSERT_EQ(rings->size(), 3u);
  EXPECT_EQ((*rings)[0].pts.size(), 5u);  // closing duplicate gone, edge point kept
  EXPECT_FALSE((*rings)[0].is_hole);
  EXPECT_TRUE((*rings)[1].is_hole);
  EXPECT_TRUE((*rings)[2].is_hole);
  EXPECT_EQ(ring_labels(*rings), (std::vector<std::string>{"外周", "穴1（控除）", "穴2（控除）"}));
  EXPECT_EQ(entity_shape_ring_summary(e), "ハッチング（外周 1・穴 2）");
  // Hole outlines add to the perimeter although their areas are subtracted: 2 × (10000 + 8000) +
  // 4000 + 4000 = 44000.
  EXPECT_DOUBLE_EQ(entity_perimeter_mm(e), 36000.0 + 4000.0 + 4000.0);
  const auto display = entity_ring_display(e);
  ASSERT_TRUE(display);
  // The display rings also drop the point at (5000, 0), which lies on a straight side, so five
  // points become four corners.
  EXPECT_EQ((*display)[0].pts.size(), 4u);
}

TEST(HatchRings, FormulaLinesReproduceTheArea) {
  const auto lines = ring_formula_lines(hatch_with_two_holes(), "round");
  ASSERT_TRUE(lines);
  const std::vector<std::string> expected = {
      "形状: ハッチング（外周 1・穴 2）",
      "計算方法: 輪郭ごとに座標法（外周から穴を控除）",
      "外周: 4角形  周長 = 36.000 m  面積 = 80.0000 m²",
      "穴1（控除）: 4角形  周長 = 4.000 m  面積 = 1.0000 m²",
      "穴2（控除）: 4角形  周長 = 4.000 m  面積 = 1.0000 m²",
      "→ 80.0000 − 1.0000 − 1.0000 = 78.0000 m² (座標法)",
  };
  EXPECT_EQ(*lines, expected);
  // The factor 2 applies to lengths once and to areas squared: 36 m becomes 72 m and 80 m² becomes
  // 320 m². The last argument sets the area decimals; lengths stay at three.
  const auto scaled = ring_formula_lines(hatch_with_two_holes(), "round", 2.0, 2);
  ASSERT_TRUE(scaled);
  EXPECT_EQ((*scaled)[2], "外周: 4角形  周長 = 72.000 m  面積 = 320.00 m²");
  EXPECT_EQ(scaled->back(), "→ 320.00 − 4.00 − 4.00 = 312.00 m² (座標法)");
}

TEST(HatchRings, TwoOuterRingsAndAHoleFirst) {
  DrawingEntity e("HATCH", 2);
  e.points = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {3000, 0}, {4000, 0}, {4000, 1000}};
  e.extra_mut().hatch_ring_ends = std::vector<int>{4, 7};
  e.extra_mut().hatch_ring_holes = std::vector<bool>{false, false};
  e.area = 1.5e6;
  const auto rings = entity_rings(e);
  ASSERT_TRUE(rings);
  // Outlines are numbered only when there are several; a single one is labelled without a number.
  EXPECT_EQ(ring_labels(*rings), (std::vector<std::string>{"外周1", "外周2"}));
  EXPECT_EQ(entity_shape_ring_summary(e), "ハッチング（外周 2）");
  // The second ring is a triangle with legs of 1000, hence 0.5 m² beside the 1 m² square.
  EXPECT_EQ(ring_formula_lines(e, "round")->back(), "→ 1.0000 + 0.5000 = 1.5000 m² (座標法)");
  // A hole listed first carries the minus sign in front.
  e.extra_mut().hatch_ring_holes = std::vector<bool>{true, false};
  // substr counts UTF-8 bytes, not characters: the arrow and the minus sign take three each, so 3
  // + 1 + 3 + 6 + 3 = 16.
  EXPECT_EQ(ring_formula_lines(e, "round")->back().substr(0, 16), "→ −1.0000 + ");
  // Hole flags that do not match the ring count make every ring outer.
  e.extra_mut().hatch_ring_holes = std::vector<bool>{true};
  EXPECT_EQ(ring_labels(*entity_rings(e)), (std::vector<std::string>{"外周1", "外周2"}));
}

TEST(HatchRings, NotAMultiRingHatch) {
  struct Case {
    const char* name;
    PointList pts;
    std::optional<std::vector<int>> ends;
  };
  const PointList sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {20, 20}, {30, 20}, {30, 30}};
  // The seven points accept only ends that increase, stay within the list and finish at exactly 7.
  // {10, 7} shows that a correct last end is not enough, and {2, 4} that rings of two points do
  // not count.
  const Case cases[] = {
      {"no ends", sq, std::nullopt},
      {"one ring", sq, std::vector<int>{7}},
      {"last end no longer matches after an edit", sq, std::vector<int>{4, 8}},
      {"decreasing ends", sq, std::vector<int>{5, 4, 7}},
      {"an end beyond the points", sq, std::vector<int>{10, 7}},
      {"a negative end", sq, std::vector<int>{-3, 7}},
      {"no points", {}, std::vector<int>{0, 0}},
      {"only degenerate rings", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, std::vector<int>{2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawingEntity e("HATCH", 3);
    e.points = c.pts;
    e.extra_mut().hatch_ring_ends = c.ends;
    EXPECT_FALSE(entity_rings(e));
    EXPECT_FALSE(entity_ring_edges(e));
    EXPECT_FALSE(entity_shape_ring_summary(e));
    EXPECT_FALSE(ring_formula_lines(e, "round"));
    // The fallback measures all points as one closed outline, ignoring the unusable ends; the
    // empty list must give 0.
    EXPECT_DOUBLE_EQ(entity_perimeter_mm(e), c.pts.size() < 2 ? 0.0 : ring_closed_length(c.pts));
  }
}

TEST(HatchRings, EdgesLeanInsideOuterRingsAndOutsideHoles) {
  // The flag asks for edges between real corners only. Each edge carries a reference point on its
  // filled side, which for the outer ring is the ring's centre.
  const auto edges = entity_ring_edges(hatch_with_two_holes(), true);
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 12u);  // 4 + 4 + 4, no connecting edges
  EXPECT_EQ((*edges)[0].ref, (PointF{5000, 4000}));
  // First hole edge (1000,1000)→(1000,2000), hole centre (1500,1500):
  // reflected through the edge midpoint to (500,1500), on the filled side.
  EXPECT_EQ((*edges)[4].start, (PointF{1000, 1000}));
  EXPECT_EQ((*edges)[4].ref, (PointF{500, 1500}));
  // Without the simplification the point at (5000, 0) splits the bottom side in two: 5 + 4 + 4 =
  // 13.
  EXPECT_EQ(entity_ring_edges(hatch_with_two_holes(), false)->size(), 13u);
}

TEST(Perimeter, ShortOutlines) {
  DrawingEntity one("POINT", 4);
  one.points = {{3, 4}};
  EXPECT_EQ(entity_perimeter_mm(one), 0.0);
  DrawingEntity line("LINE", 5);
  line.points = {{0, 0}, {3, 4}};
  // The outline is closed even for two points, so the 5-unit line is counted out and back.
  EXPECT_EQ(entity_perimeter_mm(line), 10.0);
  EXPECT_EQ(ring_closed_length(PointList{}), 0.0);
}

}  // namespace
