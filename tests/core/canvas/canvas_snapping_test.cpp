#include "core/canvas/canvas_model.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_line;

// Scale 1 and offset 0: drawing (x, y) lies at screen (x, −y).
class SnapCanvas : public ::testing::Test {
 protected:
  void SetUp() override {
    line = make_line(1, 0, 0, 100, 0);
    c.entities = {line, make_line(2, 0, 200, 100, 200)};
  }
  CanvasModel c;
  EntityPtr line;
};

TEST_F(SnapCanvas, DraggedEndIsSkippedButItsOwnMiddleCounts) {
  // dragging vertex 1 of the line, the cursor near that vertex and 8 px from nothing else
  auto p = c._find_snap_point({98, 0}, std::make_pair(line, 1));
  EXPECT_FALSE(p.has_value()) << "only the dragged vertex lies within 12 px";
  EXPECT_FALSE(c._snap_type.has_value());
  p = c._find_snap_point({55, 0}, std::make_pair(line, 1));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (PointF{50, 0}));
  EXPECT_EQ(c._snap_type, "midpoint");
  // Screen (3, −4) is drawing (3, 4), 5 px from the line's start.
  p = c._find_snap_point({3, -4});
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (PointF{0, 0}));
  EXPECT_EQ(c._snap_type, "endpoint");
}

TEST_F(SnapCanvas, NearestEndpointStrictlyWithinTolerance) {
  auto hit = c._find_nearest_endpoint({100, -200 + 11.9});
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first->entity_id, 2);
  EXPECT_EQ(hit->second, 1);
  EXPECT_FALSE(c._find_nearest_endpoint({112, 0}).has_value()) << "12 px is not below 12";
  line->is_composed = true;
  EXPECT_FALSE(c._find_nearest_endpoint({100, 0}).has_value()) << "composed figures take no part";
}

TEST_F(SnapCanvas, RectanglePointPrefersActiveSnapThenEngineThenRawPoint) {
  EXPECT_EQ(c._rect_snap_point({3, -2}), (PointF{0, 0})) << "line end within 15 px";
  c._snap_enabled = false;
  EXPECT_EQ(c._rect_snap_point({3, -2}), (PointF{3, 2}));
  // A snap already held wins even while snapping is switched off.
  c._active_snap = std::make_shared<SnapPoint>(SnapPoint{7, 8, "endpoint", 1, 1});
  EXPECT_EQ(c._rect_snap_point({3, -2}), (PointF{7, 8}));
}

TEST_F(SnapCanvas, HoverSnapReportsOnlyChanges) {
  EXPECT_TRUE(c._update_hover_snap({2, 0}));
  ASSERT_TRUE(c._active_snap);
  EXPECT_EQ(c._active_snap->kind, "endpoint");
  EXPECT_FALSE(c._update_hover_snap({3, 1})) << "same answer, no repaint";
  // Halfway between the lines nothing is in reach, so losing the snap counts as a change; the next
  // call finds nothing again and reports none.
  EXPECT_TRUE(c._update_hover_snap({50, -100}));
  EXPECT_FALSE(c._active_snap);
  EXPECT_FALSE(c._update_hover_snap({50, -101}));
}

}  // namespace
}  // namespace korvane
