// What the window system does with a release while a modal box is up: the
// box takes it and the window under the pointer never sees it. A press that
// opens a modal box (a question after the second calibration point) loses
// its release that way.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace korvane::testing {

// Releases the left button over `target` at `pos` (widget coordinates)
// through the window system while a real application-modal dialog is shown.
inline void release_while_modal_box(QWidget& target, QPoint pos) {
  QDialog box;
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  QApplication::processEvents();
  QWidget* top = target.window();
  QTest::mouseRelease(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, target.mapTo(top, pos));
  box.hide();
  QApplication::processEvents();
}

}  // namespace korvane::testing
