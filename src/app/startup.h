// The one entry of the process: logs, error handling, the application object,
// single instance, the main window with its services, the version check and
// the event loop.
#pragma once

#include "app/version_check.h"

#include <QString>

#include <functional>
#include <memory>

namespace korvane {

class MainWindow;

struct StartupOptions {
  // Where "startup_error.txt" goes and the logs live; empty: the program's own folder.
  QString program_folder;
  // Builds the main window; empty: MainWindow().
  std::function<std::unique_ptr<MainWindow>()> make_window;
  // The version fetch; empty: the service address of the settings.
  VersionFetch fetch;
};

// Runs the program and answers the process exit code: the event loop's, 0
// after activating a running instance, 1 after a failed start.
int _main_entry(int argc, char** argv, StartupOptions options = {});

}  // namespace korvane
