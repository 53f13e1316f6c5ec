// A range drag around a plan in measure mode selects each place once: the
// rooms, not the column squares, jamb pieces and mats inside them, nor the
// building outline over them; the total of what stays selected is the floor
// area, known by construction.
#include "support/measure_canvas.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::composed_box;

struct RangePlaces : testing::MeasureCanvasTest {
  void drag(double x0, double y0, double x1, double y1) {
    view.measure_tool().apply_range_selection(RectF{100 + x0 / 10, 500 - y1 / 10, (x1 - x0) / 10, (y1 - y0) / 10}, false,
                                false);
  }
};

TEST_F(RangePlaces, ADragAroundAPlanCountsEachPlaceOnce) {
  // Outer wall face 10450 × 4300; a 5000 × 4000 room and a 3640 × 2730
  // tatami room of six mats behind 150 walls; column squares of 150 in the
  // corners; a 100 × 50 jamb piece in the first room's doorway.
  long long id = 0;
  const EntityPtr outline = composed_box(++id, 0, 0, 10450, 4300);
  const EntityPtr room = composed_box(++id, 150, 150, 5150, 4150);
  const EntityPtr tatami = composed_box(++id, 5300, 150, 8940, 2880);
  EntityList list = {outline, room, tatami};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      list.push_back(composed_box(++id, 5300 + i * 1820, 150 + j * 910, 5300 + (i + 1) * 1820, 150 + (j + 1) * 910));
  for (const PointF c : {PointF{0, 0}, PointF{10300, 0}, PointF{0, 4150}, PointF{10300, 4150}})
    list.push_back(composed_box(++id, c.x, c.y, c.x + 150, c.y + 150));
  list.push_back(composed_box(++id, 2000, 150, 2100, 200));
  show_measure(list);
  drag(-500, -500, 11000, 4800);
  double total = 0.0;
  int n = 0;
  for (const EntityPtr& e : view.entities) {
    if (!e->selected) continue;
    total += e->area;
    ++n;
  }
  EXPECT_TRUE(room->selected);
  EXPECT_TRUE(tatami->selected);
  EXPECT_FALSE(outline->selected);
  EXPECT_EQ(n, 2);
  EXPECT_DOUBLE_EQ(total, 5000.0 * 4000.0 + 3640.0 * 2730.0);
}

}  // namespace
}  // namespace korvane
