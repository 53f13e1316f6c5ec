// Runs the real start-up with a program folder of the test's choosing and a
// recording prompter, so that tests can start the program as a child process.
//   korvane_startup_probe FOLDER [fail-window | throw-in-handlers]
// Boxes are printed to stdout as "[box] <title>\n<text>\n[end]".
#include "app/startup.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"
#include "ui/app/uncaught_error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

class PrintingPrompter : public korvane::WidgetPrompter {
 public:
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons,
                                      QMessageBox::StandardButton default_button) override {
    std::printf("[box] %s\n%s\n[end]\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
    return default_button;
  }
};

// Throws from its event handler, which only the application's notify catches.
class ThrowingObject : public QObject {
 public:
  using QObject::QObject;
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("event handler failed");
    return QObject::event(e);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  korvane::StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  const char* mode = argc >= 3 ? argv[2] : "";
  options.fetch = [](korvane::FetchCancel&) -> korvane::VersionRecord {
    throw std::runtime_error("no network in tests");
  };
  if (std::strcmp(mode, "fail-window") == 0) {
    options.make_window = []() -> std::unique_ptr<korvane::MainWindow> {
      throw std::runtime_error("window construction failed");
    };
  } else if (std::strcmp(mode, "throw-in-handlers") == 0) {
    options.make_window = [] {
      auto w = std::make_unique<korvane::MainWindow>();
      korvane::MainWindow* win = w.get();
      // A slot that throws (through the slot guard), then an event handler
      // that throws (through notify); the loop must go on to the last timer.
      QTimer::singleShot(0, win, korvane::guard_slot([] { throw std::runtime_error("slot failed"); }));
      auto* thrower = new ThrowingObject(win);
      QTimer::singleShot(10, win, [win, thrower] {
        QCoreApplication::postEvent(thrower, new QEvent(QEvent::User));
        // Queued behind the throwing event.
        QTimer::singleShot(0, win, [] {
          std::printf("[loop alive]\n");
          std::fflush(stdout);
          QCoreApplication::exit(0);
        });
      });
      return w;
    };
  } else {
    // The ordinary way out: the window is closed, the event loop ends.
    options.make_window = [] {
      auto w = std::make_unique<korvane::MainWindow>();
      korvane::MainWindow* win = w.get();
      QTimer::singleShot(50, win, [win] { win->close(); });
      return w;
    };
  }
  PrintingPrompter printing;
  korvane::ScopedPrompter scoped(&printing);
  // Remaining arguments go to Qt untouched.
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}
