#include "app/startup.h"

#include "app/app_logs.h"
#include "core/platform/app_version.h"
#include "core/platform/freeze_watchdog.h"
#include "core/platform/thread_stacks.h"
#include "io/learning/learning_db_writer.h"
#include "io/platform/program_paths.h"
#include "ui/app/app_icon.h"
#include "ui/app/application.h"
#include "ui/app/qt_translations.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/process_services.h"
#include "ui/window/prompter.h"
#include "ui/app/single_instance.h"
#include "ui/app/uncaught_error.h"

#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace korvane {

namespace {

// Worker-count default of the machine-learning library, unless the
// environment sets it already.
void set_worker_defaults() {
  const unsigned n = std::thread::hardware_concurrency();
  const std::string count = std::to_string(n == 0 ? 1 : n);
  setenv("OMP_NUM_THREADS", count.c_str(), 0);
}

std::terminate_handler g_previous_terminate = nullptr;

// Errors that nothing else takes (outside the event loop, or in a thread
// without a handler): logged before the process ends.
void on_terminate() {
  if (std::current_exception()) report_current_exception();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// A start-up failure: startup_error.txt, the "起動エラー" box, exit code 1.
int startup_failure(const QString& program_folder, const std::string& message,
                    std::unique_ptr<Application>& app, int& argc, char** argv) {
  std::string report = "Traceback (most recent call last):\n";
  try {
    report += platform::format_frames(platform::symbolize(platform::current_stack_pcs(64)), 64);
  } catch (...) {
  }
  report += message;
  const QString path = QDir(program_folder).filePath(QStringLiteral("startup_error.txt"));
  {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      file.write(report.data(), static_cast<qint64>(report.size()));
    }
  }
  try {
    if (!app) app = std::make_unique<Application>(argc, argv);
    prompter().critical(nullptr, QStringLiteral("起動エラー"),
                        QStringLiteral("Korvane の起動に失敗しました:\n\n") +
                            QString::fromStdString(message) + QStringLiteral("\n\n詳細: ") + path);
  } catch (...) {
  }
  std::cout << report << std::endl;
  return 1;
}

}  // namespace

int _main_entry(int argc, char** argv, StartupOptions options) {
  set_worker_defaults();
  const QString program = options.program_folder.isEmpty() ? program_folder() : options.program_folder;

  // 1-2. The logs; a folder that cannot be written leaves the process without them.
  const QString logs = log_folder_for(program);
  set_error_log_path(prepare_error_log(logs));
  open_fault_log(logs);

  // 3. Errors that nothing else takes.
  g_previous_terminate = std::set_terminate(on_terminate);

  std::unique_ptr<Application> app;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<UpdateCheck> update_check;
  try {
    // 4. The application object.
    app = std::make_unique<Application>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(APP_VERSION));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Qt's standard buttons and file dialog speak Japanese like the program.
    install_qt_japanese(*app);
    if (const QIcon icon = _get_app_icon(); !icon.isNull()) QApplication::setWindowIcon(icon);

    // 5. One instance per user.
    QString name;
    bool serve = false;
    try {
      name = instance_name();
      if (is_enabled()) {
        if (notify_running_instance(name)) return 0;
        serve = true;
      }
    } catch (...) {
      serve = false;
    }

    // Drawings decoded from projects by earlier runs that ended without
    // tidying up (a crash, a kill) are removed.
    try {
      ProjectController::_remove_stale_embedded_drawings();
    } catch (...) {
    }

    // 6. The main window.
    window = options.make_window ? options.make_window() : std::make_unique<MainWindow>();
    if (!window) throw std::runtime_error("main window could not be created");
    window->show();
    // Plugins are loaded by now: crash dumps name them too.
    platform::refresh_crash_dump_modules();

    // 7. The single-instance server.
    if (serve) {
      try {
        MainWindow* w = window.get();
        auto server = std::make_unique<SingleInstanceServer>(name, [w] { bring_to_front(w); });
        if (server->start()) window->process_services().single_instance_server = std::move(server);
      } catch (...) {
      }
    }

    // 8. The freeze watchdog and its heartbeat.
    try {
      auto watchdog = std::make_unique<FreezeWatchdog>([] { return fault_log_fd(); }, 6.0);
      watchdog->start();
      FreezeWatchdog* dog = watchdog.get();
      auto* timer = new QTimer(window.get());
      timer->setInterval(2000);
      QObject::connect(timer, &QTimer::timeout, window.get(), [dog] { dog->beat(); });
      timer->start();
      dog->beat();
      window->process_services().freeze_watchdog = std::move(watchdog);
      window->process_services().freeze_watchdog_timer = timer;
    } catch (...) {
    }

    // 9. The version check.
    update_check = start_update_check(window.get(), options.fetch);

    // 10. The event loop.
    const int code = QApplication::exec();
    update_check.reset();
    window.reset();
    // Learning writes still waiting for the store's lock are stored now.
    LearningDbWriter::finish(std::chrono::seconds(10));
    return code;
  } catch (const std::exception& e) {
    update_check.reset();
    window.reset();
    return startup_failure(program, e.what(), app, argc, argv);
  } catch (...) {
    update_check.reset();
    window.reset();
    return startup_failure(program, "unknown error", app, argc, argv);
  }
}

}  // namespace korvane
