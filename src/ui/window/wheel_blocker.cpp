/*
 * Keeps the wheel from changing input boxes that lack focus, using one shared event filter on the
 * boxes that exist when it is installed.
 */
#include "ui/window/wheel_blocker.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace korvane {

bool WheelBlocker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && !w->hasFocus() && (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))) {
      // Returning true keeps the event from the box; ignoring it lets Qt offer it to the parent
      // widget.
      event->ignore();
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void install_no_wheel_filter(QWidget* parent_widget) {
  auto* blocker = new WheelBlocker(parent_widget);
  const auto boxes = parent_widget->findChildren<QWidget*>();
  for (QWidget* w : boxes) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
      // StrongFocus leaves out focus by wheel, which would otherwise make the hasFocus() test
      // pass.
      w->setFocusPolicy(Qt::StrongFocus);
      w->installEventFilter(blocker);
    }
  }
}

}  // namespace korvane
