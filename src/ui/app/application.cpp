/*
 * Wraps Qt's event dispatch so that an exception is caught and reported before it can unwind
 * through the event loop; the event then counts as unhandled.
 */
#include "ui/app/application.h"

#include "ui/app/uncaught_error.h"

namespace korvane {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    report_current_exception();
    return false;
  }
}

}  // namespace korvane
