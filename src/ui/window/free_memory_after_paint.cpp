/*
 * Restarts a single-shot timer at each paint of the watched widget; when it runs out, one worker
 * thread frees memory and then counts itself.
 */
#include "ui/window/free_memory_after_paint.h"

#include "core/platform/free_memory.h"

#include <QEvent>
#include <QWidget>

namespace korvane {

FreeMemoryAfterPaint::FreeMemoryAfterPaint(QWidget* view, int delay_ms) : QObject(view) {
  _timer.setSingleShot(true);
  _timer.setInterval(delay_ms);
  connect(&_timer, &QTimer::timeout, this, [this] {
    // One give-back at a time; a paint after it starts the wait again.
    if (_threads.running() > 0) return;
    _threads.start([this] {
      give_back_free_memory();
      _given_back.fetch_add(1);
    });
  });
  view->installEventFilter(this);
}

FreeMemoryAfterPaint::~FreeMemoryAfterPaint() { _threads.join_all(); }

bool FreeMemoryAfterPaint::eventFilter(QObject* watched, QEvent* event) {
  // Starting a running timer restarts it: with a 500 ms delay, paints at 0 and 300 give one
  // timeout, at 800.
  if (event->type() == QEvent::Paint) _timer.start();
  return QObject::eventFilter(watched, event);
}

}  // namespace korvane
