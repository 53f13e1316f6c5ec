// The edit panel in the real window: the constraint buttons follow the
// canvas's H/V keys, the sub-mode buttons drive the canvas (a pending
// first point is dropped), the closure tolerance reaches the canvas, and
// the buttons reach the window's operations.
#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace korvane {
namespace {

using testing::WindowTest;

// Pins the start state that the later tests lean on: the radio buttons and the canvas's own fields
// must agree before anything is clicked.
TEST_F(WindowTest, EditPanelStartsInSelectAndAuto) {
  EXPECT_TRUE(window->edit().widgets()._rb_edit_sel->isChecked());
  EXPECT_TRUE(window->edit().widgets()._lc_auto->isChecked());
  EXPECT_EQ(window->_view->_line_constraint, "auto");
  EXPECT_EQ(window->_view->edit_submode, "edit_select");
  // isVisibleTo asks whether the box would show if the edit panel did, so the check holds although
  // the panel itself may not be on screen.
  EXPECT_FALSE(window->boundary().widgets().box->isVisibleTo(window->modes().panels()._panel_edit));
  EXPECT_EQ(window->undo().widgets().edit_status->text(), QStringLiteral("編集: 0件の変更"));
  EXPECT_DOUBLE_EQ(window->edit().widgets()._tol_spin->value(), 0.2);
  EXPECT_DOUBLE_EQ(window->edit().widgets()._snap_tol_spin->value(), 20.0);
}

TEST_F(WindowTest, EditPanelFollowsTheCanvasConstraintKeys) {
  // The call goes to the canvas and the checks read the panel, so this proves the direction from
  // canvas to buttons. The same key a second time switches back to auto, while "V" after that sets
  // its own button.
  window->_view->set_line_constraint_by_key("H");
  EXPECT_TRUE(window->edit().widgets()._lc_h->isChecked());
  EXPECT_EQ(window->_view->_line_constraint, "H");
  window->_view->set_line_constraint_by_key("H");
  EXPECT_TRUE(window->edit().widgets()._lc_auto->isChecked());
  EXPECT_EQ(window->_view->_line_constraint, "auto");
  window->_view->set_line_constraint_by_key("V");
  EXPECT_TRUE(window->edit().widgets()._lc_v->isChecked());
  // A button sets the canvas.
  window->edit().widgets()._lc_free->setChecked(true);
  EXPECT_EQ(window->_view->_line_constraint, "");
}

TEST_F(WindowTest, EditPanelSubModesDriveTheCanvas) {
  // setChecked emits toggled but not clicked, so a panel that listened to clicked alone would
  // leave the canvas unchanged here.
  window->edit().widgets()._rb_add_line->setChecked(true);
  EXPECT_EQ(window->_view->edit_submode, "edit_add_line");
  // Plants a first point as if one end of a line had been placed. Leaving the sub-mode and coming
  // back must drop it, or the next click would finish a line from a stale start.
  window->_view->_add_line_first = PointF{10, 20};
  window->edit().widgets()._rb_edit_sel->setChecked(true);
  EXPECT_EQ(window->_view->edit_submode, "edit_select");
  window->edit().widgets()._rb_add_line->setChecked(true);
  EXPECT_FALSE(window->_view->_add_line_first.has_value());
  window->edit().widgets()._rb_boundary->setChecked(true);
  EXPECT_EQ(window->_view->edit_submode, "edit_boundary");
  EXPECT_TRUE(window->boundary().widgets().box->isVisibleTo(window->modes().panels()._panel_edit));
  window->edit().widgets()._rb_edit_sel->setChecked(true);
  EXPECT_TRUE(window->boundary().widgets().box->isVisibleTo(window->modes().panels()._panel_edit));  // stays once shown
}

TEST_F(WindowTest, EditPanelClosureToleranceReachesTheCanvas) {
  // QDoubleSpinBox signals only a changed value and clamps to its range, so 3.5 has to lie inside
  // the range and differ from the start value.
  window->edit().widgets()._closure_tol_spin->setValue(3.5);
  EXPECT_DOUBLE_EQ(window->_view->CLOSURE_TOL, 3.5);
}

TEST_F(WindowTest, EditPanelSaveButtonRunsTheDxfOutput) {
  window->edit().widgets()._btn_edit_save_dxf->click();
  // ASSERT stops the test here, since back() on an empty list is undefined behaviour. The message
  // shows that the click got as far as the output's check for a loaded drawing.
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("DXFを先に読み込んでください。"));
}

}  // namespace
}  // namespace korvane
