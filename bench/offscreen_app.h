// The one QApplication of a benchmark program that builds widgets: offscreen,
// with the settings in a temporary folder of its own.
#pragma once

#include "ui/window/prompter.h"

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

namespace bench_support {

inline QApplication& offscreen_app() {
  static int argc = 1;
  static char name[] = "korvane_bench";
  static char* argv[] = {name, nullptr};
  static QTemporaryDir settings;
  // Never destroyed: at exit, Qt's own per-thread font cache is gone before
  // function statics are, and a QApplication destroyed then crashes.
  static QApplication* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    return new QApplication(argc, argv);
  }();
  return *instance;
}

// Boxes and dialogs never wait for an answer: each box takes its default
// button, each dialog is rejected. Installed for the program's lifetime.
class NoDialogs : public korvane::WidgetPrompter {
 public:
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString&, const QString&,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton d) override {
    return d;
  }
  int exec_dialog(QDialog&) override { return QDialog::Rejected; }
};

inline void install_no_dialogs() {
  static NoDialogs prompts;
  static korvane::ScopedPrompter scoped(&prompts);
}

}  // namespace bench_support
