#include "core/geometry/boundary_calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

EntityPtr seg(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  e->layer = "L" + std::to_string(id);
  return e;
}

EntityPtr arc(long long id, double cx, double cy, double r, double sa, double ea) {
  auto e = std::make_shared<DrawingEntity>("ARC", id);
  e->arc_mut().arc_cx = cx;
  e->arc_mut().arc_cy = cy;
  e->arc_mut().arc_r = r;
  e->arc_mut().arc_sa = sa;
  e->arc_mut().arc_ea = ea;
  e->points = {{cx + r, cy}};
  return e;
}

}  // namespace

TEST(Boundary, RectangleInAnyOrderAndDirection) {
  // Sides of a 2000 x 1000 rectangle, shuffled, two of them reversed.
  EntityList picks = {seg(3, {2000, 1000}, {0, 1000}), seg(1, {0, 0}, {2000, 0}), seg(4, {0, 0}, {0, 1000}),
                      seg(2, {2000, 1000}, {2000, 0})};
  EntityPtr r = BoundaryCalculator::calc(picks);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entity_type, "手動境界(LINE)");
  EXPECT_DOUBLE_EQ(r->area, 2'000'000.0);
  EXPECT_EQ(r->entity_id, 800004);
  EXPECT_EQ(r->layer, "L3");
  EXPECT_EQ(r->color, (Color{255, 160, 0}));
  EXPECT_TRUE(r->is_composed);
  EXPECT_FALSE(r->selected);
  EXPECT_EQ(r->source_ids, (std::vector<long long>{3, 1, 4, 2}));
  ASSERT_EQ(r->points.size(), 5u);  // closed back onto the first point
  EXPECT_EQ(r->points.front(), r->points.back());
  ASSERT_TRUE(r->formula.has_value());
  EXPECT_NE(r->formula->formula_name.find("矩形"), std::string::npos) << r->formula->formula_name;
}

TEST(Boundary, VShapeEnclosesATriangle) {
  EntityPtr r = BoundaryCalculator::calc({seg(12, {0, 0}, {100, 100}), seg(40, {100, 100}, {200, 0})});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entity_id, 800040);
  EXPECT_EQ(r->points, (PointList{{0, 0}, {100, 100}, {200, 0}}));
  EXPECT_DOUBLE_EQ(r->area, 10'000.0);
  EXPECT_EQ(r->formula->formula_name.find("矩形"), std::string::npos);
}

TEST(Boundary, HalfCircleForwardAndBackward) {
  const double half = std::numbers::pi * 1000.0 * 1000.0 / 2.0;
  // Arc first, then the diameter: the arc runs 0° → 180° in 1° steps.
  EntityPtr a = BoundaryCalculator::calc({arc(1, 0, 0, 1000, 0, 180), seg(2, {-1000, 0}, {1000, 0})});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entity_type, "手動境界(LINE+ARC)");
  ASSERT_EQ(a->points.size(), 182u);
  EXPECT_NEAR(a->points[1].x, 1000 * std::cos(std::numbers::pi / 180), 1e-9);
  EXPECT_NEAR(a->points[1].y, 1000 * std::sin(std::numbers::pi / 180), 1e-9);
  EXPECT_NEAR(a->area, half, half * 1e-4);
  ASSERT_TRUE(a->formula.has_value());
  EXPECT_NE(a->formula->formula_name.find("LINE×1+ARC×1"), std::string::npos) << a->formula->formula_name;

  // Line first from (1000,0) to (-1000,0): the arc is travelled backward.
  EntityPtr b = BoundaryCalculator::calc({seg(1, {1000, 0}, {-1000, 0}), arc(2, 0, 0, 1000, 0, 180)});
  ASSERT_TRUE(b);
  ASSERT_EQ(b->points.size(), 182u);  // 2 line points + 180 arc points after the shared one
  EXPECT_NEAR(b->points[2].x, 1000 * std::cos(179 * std::numbers::pi / 180), 1e-9);
  EXPECT_NEAR(b->points.back().x, 1000.0, 1e-9);
  EXPECT_NEAR(b->area, half, half * 1e-4);

  auto chain = BoundaryCalculator::_order_segs(
      {{false, {1000, 0}, {-1000, 0}}, {true, {1000, 0}, {-1000, 0}, nullptr, 0, 0, 1000, 0, 180}}, 1e9);
  ASSERT_TRUE(chain);
  auto dense = BoundaryCalculator::_build_dense(*chain);
  ASSERT_EQ(dense.seg_infos.size(), 2u);
  EXPECT_EQ(dense.seg_infos[1].type, "ARC");
  EXPECT_FALSE(dense.seg_infos[1].is_fwd);
  EXPECT_DOUBLE_EQ(dense.seg_infos[1].sa, 180.0);
  EXPECT_DOUBLE_EQ(dense.seg_infos[1].ea, 0.0);
  EXPECT_EQ(dense.seg_infos[1].n_pts, 181);
}

TEST(Boundary, ArcAcrossZeroDegrees) {
  // 270° → 90° counter-clockwise passes 0°: the end angle gets +360.
  EntityPtr r = BoundaryCalculator::calc({arc(1, 0, 0, 100, 270, 90), seg(2, {0, 100}, {0, -100})});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->points.size(), 182u);
  EXPECT_NEAR(r->points[90].x, 100.0, 1e-9);  // 0° lies halfway
  EXPECT_NEAR(r->area, std::numbers::pi * 100 * 100 / 2, 2.0);
}

TEST(Boundary, GapsChainingAndFailures) {
  // A line starting 5 units from the previous end: a bridging edge joins the
  // two and the outline still runs along the whole picked line.
  EntityPtr r = BoundaryCalculator::calc(
      {seg(1, {0, 0}, {100, 0}), seg(2, {105, 0}, {100, 100}), seg(3, {100, 100}, {0, 100})});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->points, (PointList{{0, 0}, {100, 0}, {105, 0}, {100, 100}, {0, 100}}));
  EXPECT_DOUBLE_EQ(r->area, 100.0 * 100.0 + 5.0 * 100.0 / 2.0);
  // A wall stopping 5 short of the corner loses nothing of the room.
  r = BoundaryCalculator::calc({seg(1, {0, 0}, {95, 0}), seg(2, {100, 0}, {100, 100}), seg(3, {100, 100}, {0, 100}),
                                seg(4, {0, 100}, {0, 0})});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->area, 10'000.0);
  // An arc that starts away from the previous end is bridged the same way:
  // a half disc of radius 50 whose diameter stops 10 short of the arc.
  r = BoundaryCalculator::calc({seg(1, {-50, 0}, {40, 0}), arc(2, 0, 0, 50, 0, 180)});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->points[2], (PointF{50, 0}));
  EXPECT_EQ(BoundaryCalculator::calc(
                {seg(1, {0, 0}, {100, 0}), seg(2, {105, 0}, {100, 100}), seg(3, {100, 100}, {0, 100})}, 4.0),
            nullptr);

  // Three collinear lines enclose nothing.
  EXPECT_EQ(BoundaryCalculator::calc({seg(1, {0, 0}, {1, 0}), seg(2, {1, 0}, {2, 0}), seg(3, {2, 0}, {3, 0})}), nullptr);
  // Fewer than two usable pieces.
  auto lone = std::make_shared<DrawingEntity>("POINT", 9);
  lone->points = {{0, 0}};
  EXPECT_EQ(BoundaryCalculator::calc({seg(1, {0, 0}, {1, 1})}), nullptr);
  EXPECT_EQ(BoundaryCalculator::calc({seg(1, {0, 0}, {1, 1}), lone}), nullptr);

  // Equal distance: the later candidate wins, backward over forward.
  auto chain = BoundaryCalculator::_order_segs(
      {{false, {0, 0}, {10, 0}}, {false, {10, 0}, {10, 10}}, {false, {10, 10}, {10, 0}}}, 1e9);
  ASSERT_TRUE(chain);
  EXPECT_EQ((*chain)[1].seg.start, (PointF{10, 10}));
  EXPECT_FALSE((*chain)[1].forward);
  EXPECT_DOUBLE_EQ(BoundaryCalculator::_dist({0, 0}, {3, 4}), 5.0);
}
