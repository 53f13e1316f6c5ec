// Manual tracing inside the window: leaving the mode and opening a drawing
// end the shape in progress, and manual undo brings a dropped one back.
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QKeyEvent>

namespace korvane::testing {
namespace {

// Checks what becomes of a half-traced manual shape when the window leaves manual mode or loads a
// drawing. Each test puts the shape straight into the view's state instead of clicking it in, then
// acts through the mode or open controller. A mode switch keeps the dropped shape for undo.
TEST_F(WindowTest, ManualUndoBringsBackThePolygonDroppedByAModeSwitch) {
  DrawingView& v = *window->_view;
  v.click_learning().set_learning_writer(nullptr);
  window->modes()._switch_mode(AppMode::MANUAL);
  auto traced = std::make_shared<ManualShape>(0);
  traced->vertices = {{0, 0}, {100, 0}, {100, 50}};
  v._manual_current = traced;
  v._manual_next_id = 1;
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_FALSE(v._manual_current);
  window->modes()._switch_mode(AppMode::MANUAL);
  // Ctrl+Z on the canvas runs manual undo.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
  QApplication::sendEvent(&v, &press);
  ASSERT_TRUE(v._manual_current);
  EXPECT_EQ(v._manual_current->vertices, traced->vertices);
  // The drop had left one undo step; undoing it moves that step to the redo stack, so the counts
  // become 0 and 1.
  EXPECT_EQ(v.manual_undo_count(), 0);
  EXPECT_EQ(v._manual_redo_stack.size(), 1u);
}

TEST_F(WindowTest, OpeningADrawingEndsTheShapeInProgress) {
  DrawingView& v = *window->_view;
  window->modes()._switch_mode(AppMode::MANUAL);
  v._manual_current = std::make_shared<ManualShape>(0);
  v._manual_current->vertices = {{0, 0}, {100, 0}};
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), v.mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(&v, &move);
  // Makes sure the mouse move did set a hover point, otherwise the check after loading would prove
  // nothing.
  ASSERT_TRUE(v.tools().manual.hover());
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), dxf_squares(1))));
  EXPECT_FALSE(v._manual_current);
  EXPECT_FALSE(v.tools().manual.hover());
  EXPECT_TRUE(v._manual_shapes.empty());
}

}  // namespace
}  // namespace korvane::testing
