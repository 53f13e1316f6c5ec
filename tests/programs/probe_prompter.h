// The prompter of the end-to-end probes: the file dialog answers with the
// drawing; boxes are printed and answered No.
#pragma once

#include "ui/window/prompter.h"

#include <cstdio>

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

}  // namespace korvane::testing
