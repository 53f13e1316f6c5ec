// Points the per-user settings stores at a temporary folder for one test (and
// for child processes started from it, through XDG_CONFIG_HOME). The window
// reads the learning store when it is built: that store lies in the same
// folder for the test's life (KORVANE_LEARNING_DB_DIR, put back afterwards).
// The welcome guide counts as seen: a window shows it from a timer some
// 800 ms after it is built, which a slow test run would otherwise catch as
// an unexpected dialog. Tests of the welcome guide clear that key first.
#pragma once

#include "io/platform/settings_store.h"

#include <QSettings>
#include <QTemporaryDir>

namespace korvane::testing {

class TempSettingsHome {
 public:
  TempSettingsHome() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
    had_learning_dir_ = qEnvironmentVariableIsSet("KORVANE_LEARNING_DB_DIR");
    old_learning_dir_ = qgetenv("KORVANE_LEARNING_DB_DIR");
    qputenv("KORVANE_LEARNING_DB_DIR", (dir_.path() + QStringLiteral("/learning")).toLocal8Bit());
    SettingsStore main(SettingsScope::Main);
    main.set_value(QStringLiteral("welcome_guide_shown"), true);
    main.sync();
  }
  ~TempSettingsHome() {
    if (had_learning_dir_) qputenv("KORVANE_LEARNING_DB_DIR", old_learning_dir_);
    else qunsetenv("KORVANE_LEARNING_DB_DIR");
  }
  TempSettingsHome(const TempSettingsHome&) = delete;
  TempSettingsHome& operator=(const TempSettingsHome&) = delete;
  QString path() const { return dir_.path(); }
  // The folder of the learning store while this object lives.
  QString learning_dir() const { return dir_.path() + QStringLiteral("/learning"); }

 private:
  QTemporaryDir dir_;
  bool had_learning_dir_ = false;
  QByteArray old_learning_dir_;
};

}  // namespace korvane::testing
