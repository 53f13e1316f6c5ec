// The application object: routes every exception that escapes an event
// handler to the uncaught-error path and lets the event loop go on.
#pragma once

#include <QApplication>

namespace korvane {

class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace korvane
