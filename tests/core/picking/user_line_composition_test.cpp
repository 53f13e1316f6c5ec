/*
 * Checks two steps around composed regions: whether a region is plausible as a building element,
 * and how nearly touching line ends are pulled together. The validity cases combine an outline
 * with a stated area and compare them with an area limit and the drawing bounds. The merge cases
 * change the lines in place, so results are read from the same entities that were passed in.
 */
#include "core/picking/user_line_composition.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// The area is set independently of the points, which lets a case state a value the outline would
// not give, such as a negative one.
EntityPtr region(PointList pts, double area) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
  e->points = std::move(pts);
  e->area = area;
  e->is_composed = true;
  return e;
}

EntityPtr line(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  return e;
}

TEST(ComposedValidity, PlausibleBuildingElements) {
  // The area limit below is 0.3 × 1,000,000 = 300,000, so the first case fails at 350,000. The L
  // covers 160,000 of its 500 × 500 box, or 64 %, and passes; the bow-tie states 50,000 of the
  // same box, or 20 %, and fails. The flat box has no height and so no box area to compare with.
  const double bounds = 1000.0 * 1000.0;
  struct Case {
    const char* name;
    EntityPtr r;
    bool valid;
  } cases[] = {
      {"35 % of the drawing", region({{0, 0}, {700, 0}, {700, 500}, {0, 500}}, 350000), false},
      {"L filling 60 %", region({{0, 0}, {500, 0}, {500, 200}, {200, 200}, {200, 500}, {0, 500}}, 160000), true},
      {"bow-tie at 20 %", region({{0, 0}, {500, 500}, {500, 0}, {0, 500}}, 50000), false},
      {"two points", region({{0, 0}, {5, 5}}, 0), false},
      {"negative area", region({{0, 0}, {10, 0}, {10, 10}}, -1), false},
      {"flat box", region({{0, 0}, {10, 0}, {20, 0}}, 0), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_composed(*c.r, 0.3 * bounds, bounds), c.valid) << c.name;
  // Without bounds only the area limit counts.
  EXPECT_TRUE(is_valid_composed(*cases[0].r, 1e9, 0.0));
}

TEST(UserLineMerge, CornersMeetAtTheirMeans) {
  const EntityList lines{line(1, {0, 0}, {1000, 2}), line(2, {1002, 0}, {1000, 800}), line(3, {1000, 803}, {0, 800}),
                         line(4, {0, 799}, {1, 1})};
  merge_user_line_endpoints(lines, 5.0);
  // Both ends must hold the identical point after the merge, not just close ones.
  EXPECT_EQ(lines[0]->points[1], lines[1]->points[0]);
  // The ends (1000, 2) and (1002, 0) are about 2.83 apart, within 5, and their mean is (1001, 1).
  EXPECT_EQ(lines[0]->points[1], (PointF{1001, 1}));
  EXPECT_EQ(lines[0]->points[0], (PointF{0.5, 0.5}));
  EXPECT_EQ(lines[2]->points[1], (PointF{0, 799.5}));
  // A short side lowers the distance: 0.3 × 8 = 2.4 keeps 3-unit gaps open.
  const EntityList short_side{line(1, {0, 0}, {8, 0}), line(2, {11, 0}, {11, 100})};
  merge_user_line_endpoints(short_side, 5.0);
  EXPECT_EQ(short_side[0]->points[1], (PointF{8, 0}));
}

}  // namespace
}  // namespace korvane
