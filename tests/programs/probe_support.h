// What the end-to-end probes share: their prompter (the file dialog answers
// with the drawing; boxes are printed and answered No) and the start of the
// real program with a given window.
#pragma once

#include "app/startup.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace korvane::testing {

class FilePrompter : public WidgetPrompter {
 public:
  explicit FilePrompter(QString file) : file_(std::move(file)) {}
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file_; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    std::printf("[box] %s\n%s\n[end]\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
    return QMessageBox::No;
  }

 private:
  QString file_;
};

// Runs the program with the program folder argv[1], no network, the drawing
// as the file dialog's answer and `make_window` building the window.
inline int run_probe_program(char** argv, const QString& drawing,
                             std::function<std::unique_ptr<MainWindow>()> make_window) {
  StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  options.fetch = [](FetchCancel&) -> VersionRecord { throw std::runtime_error("no network"); };
  options.make_window = std::move(make_window);
  FilePrompter prompts(drawing);
  ScopedPrompter scoped(&prompts);
  int qt_argc = 1;
  return _main_entry(qt_argc, argv, std::move(options));
}

}  // namespace korvane::testing
