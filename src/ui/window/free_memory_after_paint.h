// Gives the heap's free pages back to the system a while after a widget
// last painted, on a worker thread: the memory that a drawing's load, its
// classification and the painting threads freed leaves the process's
// resident size once the view rests, instead of staying with the window.
#pragma once

#include "core/platform/tracked_threads.h"

#include <QObject>
#include <QTimer>

#include <atomic>

class QWidget;

namespace korvane {

class FreeMemoryAfterPaint : public QObject {
 public:
  // Watches `view` (and is destroyed with it); `delay_ms` after its last
  // paint the free pages go back.
  FreeMemoryAfterPaint(QWidget* view, int delay_ms);
  ~FreeMemoryAfterPaint() override;

  // How many give-backs have finished.
  int given_back() const { return _given_back.load(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer _timer;
  std::atomic<int> _given_back{0};
  TrackedThreads _threads;  // last: joined before the counter goes
};

}  // namespace korvane
