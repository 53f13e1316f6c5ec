// The one QApplication of a benchmark program that builds widgets: offscreen,
// with the settings in a temporary folder of its own.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <memory>

namespace bench_support {

inline QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "korvane_bench";
  static char* argv[] = {name, nullptr};
  static QTemporaryDir settings;
  static std::unique_ptr<QApplication> instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *instance;
}

}  // namespace bench_support
