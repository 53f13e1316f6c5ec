// One figure per place in a selection of many figures: rooms against the
// column squares, jamb pieces, mats and strips inside them, building
// outlines against their rooms, regions reaching across a wall; totals
// checked against the union of the places, known by construction.
#include "core/figures/selection_places.h"

#include "core/geos/geos_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvane;

namespace {

long long next_id = 1;

// A selected composed rectangle (x0, y0)–(x1, y1).
EntityPtr box(double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", next_id++);
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->area = (x1 - x0) * (y1 - y0);
  e->centroid = {(x0 + x1) / 2, (y0 + y1) / 2};
  e->is_composed = true;
  e->selected = true;
  return e;
}

double selected_area(const EntityList& list) {
  double a = 0.0;
  for (const EntityPtr& e : list) a += e->selected ? e->area : 0.0;
  return a;
}

TEST(SelectionPlaces, TheRoomStaysAndWhatLiesInOrOverItGoes) {
  // A 4000 × 3000 room; column squares of 150 at two corners, half over
  // the room's edge; a 100 × 50 jamb piece inside; six 1820 × 910 mats and
  // a floor-board strip of another room elsewhere.
  const EntityPtr room = box(0, 0, 4000, 3000);
  EntityList list = {box(-75, -75, 75, 75), room, box(3925, 2925, 4075, 3075), box(1000, 0, 1100, 50)};
  EXPECT_EQ(keep_one_figure_per_place(list), 3);
  EXPECT_TRUE(room->selected);
  EXPECT_DOUBLE_EQ(selected_area(list), 12e6);

  // A tatami room of six mats that tile it wholly: the room, not the mats.
  const EntityPtr tatami = box(10000, 0, 13640, 2730);
  EntityList mats = {tatami};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j) mats.push_back(box(10000 + i * 1820, j * 910, 10000 + (i + 1) * 1820, (j + 1) * 910));
  EXPECT_EQ(keep_one_figure_per_place(mats), 6);
  EXPECT_TRUE(tatami->selected);
  EXPECT_DOUBLE_EQ(selected_area(mats), 3640.0 * 2730.0);
}

TEST(SelectionPlaces, ABuildingOutlineGivesWayToItsRooms) {
  // Outer face 10450 × 4300 around two 5000 × 4000 rooms behind 150 walls;
  // a column square in one room's corner and one in the outer wall's corner.
  const EntityPtr outline = box(0, 0, 10450, 4300);
  const EntityPtr a = box(150, 150, 5150, 4150), b = box(5300, 150, 10300, 4150);
  const EntityPtr column = box(150, 150, 300, 300), in_wall = box(0, 0, 150, 150);
  EntityList list = {outline, column, a, b, in_wall};
  EXPECT_EQ(keep_one_figure_per_place(list), 3);
  EXPECT_FALSE(outline->selected);
  EXPECT_FALSE(column->selected);
  EXPECT_FALSE(in_wall->selected);
  EXPECT_TRUE(a->selected && b->selected);
  EXPECT_DOUBLE_EQ(selected_area(list), 40e6);
  // One room inside it is a room and a cupboard, not an assembly: the outline stays.
  EntityList one = {box(0, 0, 10450, 4300), box(150, 150, 5150, 4150)};
  EXPECT_EQ(keep_one_figure_per_place(one), 1);
  EXPECT_TRUE(one[0]->selected);
}

TEST(SelectionPlaces, ARegionAcrossAWallGoesNeighboursAndDeductionsStay) {
  // Two rooms side by side share the edge x = 3000 (no overlap); a region
  // from the middle of one into the other reaches across the wall.
  const EntityPtr left = box(0, 0, 3000, 3000), right = box(3000, 0, 6000, 3000);
  const EntityPtr across = box(1500, 500, 4500, 2500);
  // A deducted hole inside the left room keeps its selection.
  const EntityPtr hole = box(500, 500, 1000, 1000);
  hole->subtract = true;
  EntityList list = {left, across, right, hole};
  EXPECT_EQ(keep_one_figure_per_place(list, [](const DrawingEntity& e) { return e.subtract; }), 1);
  EXPECT_FALSE(across->selected);
  EXPECT_TRUE(left->selected && right->selected && hole->selected);
  // A sliver (1 % or less of the smaller figure) is no overlap.
  EntityList touching = {box(0, 0, 3000, 3000), box(2990, 0, 6000, 3000)};
  EXPECT_EQ(keep_one_figure_per_place(touching), 0);
}

TEST(SelectionPlaces, OverlapAreasWithAndWithoutGeos) {
  const PointList ell = {{0, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}, {1000, 3000}, {0, 3000}};
  const PointList square = {{500, 500}, {2500, 500}, {2500, 2500}, {500, 2500}};
  // The L covers the square's 2000 × 500 strip and its 500 × 1500 stem above it.
  const double expected = 2000.0 * 500.0 + 500.0 * 1500.0;
  EXPECT_NEAR(outline_overlap_area(ell, square), expected, 1e-6);
  geos::ScopedGeosOff off;
  EXPECT_NEAR(outline_overlap_area(ell, square), expected, 1e-6);
  EXPECT_NEAR(outline_overlap_area(square, ell), expected, 1e-6);
}

EntityPtr line_on(long long id, const char* layer) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->layer = layer;
  e->points = {{0, 0}, {1, 0}};
  return e;
}

TEST(SelectionPlaces, BoxesBetweenDimensionLinesAreNoRooms) {
  // Lines 1–4 on dimension layers, 5–6 walls.
  EntityList list = {line_on(1, "寸法"), line_on(2, "寸法線"), line_on(3, "A-DIM"), line_on(4, "dim"),
                     line_on(5, "WALL"), line_on(6, "壁")};
  const EntityPtr between_dims = box(-3000, 0, -1000, 600);
  between_dims->source_ids = {1, 2, 3, 4};
  const EntityPtr room = box(0, 0, 4000, 3000);
  room->source_ids = {5, 6, 1, 2};  // a room edge that a dimension line runs along
  const EntityPtr own_layer = box(-3000, 1000, -1000, 1600);
  own_layer->layer = "DIM";
  list.insert(list.end(), {between_dims, room, own_layer});
  EXPECT_EQ(deselect_dimension_regions(list), 2);
  EXPECT_FALSE(between_dims->selected);
  EXPECT_FALSE(own_layer->selected);
  EXPECT_TRUE(room->selected);
  EXPECT_FALSE(is_dimension_layer("WALL"));
}

}  // namespace
