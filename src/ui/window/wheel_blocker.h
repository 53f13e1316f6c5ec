// Wheel events over the panel column scroll the column: an unfocused combo or
// spin box passes them on to its parents instead of changing its value.
#pragma once

#include <QObject>

class QWidget;

namespace korvane {

class WheelBlocker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Gives every combo and spin box under `parent_widget` a blocker (one, a child
// of `parent_widget`) and takes focus only by a click or Tab.
void install_no_wheel_filter(QWidget* parent_widget);

}  // namespace korvane
