// Points the per-user settings stores at a temporary folder for one test (and
// for child processes started from it, through XDG_CONFIG_HOME).
#pragma once

#include <QSettings>
#include <QTemporaryDir>

namespace korvane::testing {

class TempSettingsHome {
 public:
  TempSettingsHome() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
  }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

}  // namespace korvane::testing
