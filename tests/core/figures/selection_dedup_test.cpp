#include "core/figures/selection_dedup.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;

namespace {

// A selected square figure of side `side` centred at (cx, cy).
EntityPtr square(const char* type, double cx, double cy, double side, bool composed = false) {
  auto e = std::make_shared<DrawingEntity>(type, 1);
  const double h = side / 2;
  e->points = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
  e->area = side * side;
  e->centroid = {cx, cy};
  e->selected = true;
  e->is_composed = composed;
  return e;
}

// A drawing figure of the given area centred at (cx, cy).
EntityPtr of_area(double cx, double cy, double area) { return square("LWPOLYLINE", cx, cy, std::sqrt(area)); }

TEST(SelectionDedup, ComposedRegionOverADrawingPolyline) {
  EntityList ents = {square("LWPOLYLINE", 1000, 1000, 900), square("POLYGON(LINE結合)", 1000, 1000, 3000, true)};
  EXPECT_EQ(_dedup_overlapping_selection(ents), 1);
  EXPECT_TRUE(ents[0]->selected);
  EXPECT_FALSE(ents[1]->selected);
  EntityList user = {square("LWPOLYLINE", 1000, 1000, 900), square("POLYGON(LINE結合)", 1000, 1000, 3000, true)};
  user[1]->is_user_added = true;
  EXPECT_EQ(_dedup_overlapping_selection(user), 0);
  EXPECT_TRUE(user[1]->selected);
}

TEST(SelectionDedup, DrawingFiguresAmongThemselves) {
  struct Case {
    const char* name;
    EntityList ents;
    std::vector<bool> kept;
    int count;
  };
  Case cases[] = {
      {"centroids 600 apart", {of_area(1000, 1000, 1e6), of_area(1600, 1000, 1e6)}, {true, true}, 0},
      {"areas 100 and 95", {of_area(1000, 1000, 100), of_area(1000, 1000, 95)}, {false, true}, 1},
      {"areas 100 and 70", {of_area(1000, 1000, 100), of_area(1000, 1000, 70)}, {true, true}, 0},
      // A figure that already lost no longer competes: 125 has no
      // near-identical twin left once 100 is gone.
      {"areas 80, 100 and 125", {of_area(1000, 1000, 80), of_area(1000, 1000, 100), of_area(1000, 1000, 125)},
       {true, false, true}, 1},
      {"areas 100, 95, 92: the first loses once", {of_area(1000, 1000, 100), of_area(1000, 1000, 95), of_area(1000, 1000, 92)},
       {false, false, true}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_dedup_overlapping_selection(c.ents), c.count);
    for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(c.ents[i]->selected, c.kept[i]) << i;
  }
}

TEST(SelectionDedup, ComposedRegionsAndMeasuredRegions) {
  EntityList two = {square("POLYGON(LINE結合)", 500, 500, 1000, true), square("POLYGON(LINE結合)", 500, 500, 990, true)};
  two[0]->is_user_added = true;
  EXPECT_EQ(_dedup_overlapping_selection(two), 1);
  EXPECT_TRUE(two[0]->selected);
  EXPECT_FALSE(two[1]->selected);  // automatic, even though smaller

  EntityList restored = {square("POLYGON", 700, 700, 1000), square("POLYGON(LINE結合)", 700, 700, 1000, true)};
  restored[0]->is_measured_region = true;
  EXPECT_EQ(_dedup_overlapping_selection(restored), 1);
  EXPECT_TRUE(restored[0]->selected);
  EXPECT_FALSE(restored[1]->selected);
}

TEST(SelectionDedup, NothingToDo) {
  EntityList one = {of_area(1000, 1000, 100)};
  EXPECT_EQ(_dedup_overlapping_selection(one), 0);
  // Centroids at the origin count as never set.
  EntityList origin = {of_area(0, 0, 100), of_area(0, 0, 95)};
  EXPECT_EQ(_dedup_overlapping_selection(origin), 0);
  EXPECT_TRUE(origin[0]->selected && origin[1]->selected);
  EntityList deleted = {of_area(1000, 1000, 100), of_area(1000, 1000, 95)};
  deleted[1]->deleted = true;
  EXPECT_EQ(_dedup_overlapping_selection(deleted), 0);
}

}  // namespace
