// The take-off tools' marks on the canvas: what each mark looks like, the
// zoom onto a box, and that the marks stay off every output image.
#include "core/canvas/canvas_fixtures.h"
#include "core/canvas/tool_marks.h"
#include "support/image_pixels.h"
#include "ui/canvas/drawing_view.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::pixels_near;
using testing_canvas::make_square;

class ToolMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    // The drawing spans 20,000 × 10,000 units.
    view.set_entities({make_square(1, 0, 0, 2000), make_square(2, 18000, 8000, 2000)});
    view._scale = 0.04;
    view._offset = {0.0, 600.0};
  }
  QPoint at(double x, double y) const {
    const PointF p = view._to_screen(x, y);
    return QPointF(p.x, p.y).toPoint();
  }
  int near(const QImage& img, QPoint centre, int half, QColor c, int tol = 40) const {
    return pixels_near(img.copy(QRect(centre - QPoint(half, half), QSize(2 * half + 1, 2 * half + 1))), c, tol);
  }
  DrawingView view;
};

TEST_F(ToolMarksTest, AnEmptyRecordClearsAndFocusNeedsMarks) {
  view.tools().marks.set_focus(ToolBox{0, 0, 1, 1});
  EXPECT_FALSE(view.tools().marks.marks());
  auto marks = std::make_shared<ToolMarks>();
  marks->points = {{1, 1}};
  view.tools().marks.set(marks);
  ASSERT_TRUE(view.tools().marks.marks());
  view.tools().marks.set(std::make_shared<ToolMarks>());
  EXPECT_FALSE(view.tools().marks.marks()) << "an empty record clears like clear()";
  view.tools().marks.set(marks);
  view.tools().marks.set_focus(ToolBox{0, 0, 5, 5});
  ASSERT_TRUE(view.tools().marks.marks()->focus);
  view.set_entities({make_square(3, 0, 0, 100)});
  EXPECT_FALSE(view.tools().marks.marks()) << "a new drawing keeps no mark of the old one";
}

TEST_F(ToolMarksTest, ZoomOntoAPointUsesOneHundredthOfTheDrawing) {
  view.zoom_to_bbox(5000, 5000, 5000, 5000);
  // Floor 200 units, margin 1.5: the 600 px side spans 300 units.
  EXPECT_DOUBLE_EQ(view._scale, 2.0);
  EXPECT_EQ(view._to_screen(5000, 5000), (PointF{400, 300}));
  view.zoom_to_bbox(2000, 1000, 0, 0, 0.0);
  EXPECT_DOUBLE_EQ(view._scale, 0.4);  // width limits: 800 px over 2,000 units
  EXPECT_EQ(view._to_screen(1000, 500), (PointF{400, 300}));
}

TEST_F(ToolMarksTest, EachMarkIsDrawnInItsColourAndNoneReachesOutput) {
  auto marks = std::make_shared<ToolMarks>();
  marks->points = {{5000, 3000}};
  marks->added = {{{9000, 3000}}};                                // one point: a 4 px circle
  marks->removed = {{{11000, 1000}, {13000, 1000}}};               // dashed red
  marks->boxes = {{14000, 4000, 15000, 5000}, {16000, 1000, 17000, 2000}};
  marks->focus = ToolBox{16000, 1000, 17000, 2000};                // over the second box
  view.tools().marks.set(marks);
  const QImage img = view.grab().toImage();
  const QColor pink(255, 60, 160), green(20, 170, 60), red(220, 40, 40), orange(255, 140, 0), focus(255, 90, 0);
  EXPECT_GT(near(img, at(5000, 3000), 8, pink), 20);
  // The circle's ring at radius 4, its centre left open.
  EXPECT_GT(near(img, at(9000, 3000) + QPoint(4, 0), 1, green), 0);
  EXPECT_EQ(near(img, at(9000, 3000), 1, green), 0);
  EXPECT_EQ(near(img, at(9000, 3000) + QPoint(8, 0), 1, green), 0);
  EXPECT_GT(near(img, at(12000, 1000), 100, red), 20);
  // Boxes grow by 6 px; the focus box lies over its box, thicker.
  const QPoint box_left = at(14000, 4500) - QPoint(6, 0);
  EXPECT_GT(near(img, box_left, 1, orange, 70), 0);
  const QPoint focus_left = at(16000, 1500) - QPoint(6, 0);
  // 3.5 px wide: two whole columns of the focus colour (a thin pen fills
  // at most one),
  // with nothing of the box below showing.
  EXPECT_GE(near(img, focus_left, 1, focus, 8), 6);
  EXPECT_EQ(near(img, focus_left, 1, orange, 30), 0) << "the focus is drawn after the boxes";

  const QImage out = view.images().render_to_image();
  EXPECT_EQ(near(out, at(5000, 3000), 8, pink), 0);
  EXPECT_EQ(near(out, focus_left, 2, focus), 0);
  view._print_rendering = true;
  const QImage printed = view.grab().toImage();
  view._print_rendering = false;
  EXPECT_EQ(near(printed, at(5000, 3000), 8, pink), 0);
}

}  // namespace
}  // namespace korvane
