// A main window built offscreen with its settings in a temporary folder and
// a scripted prompter, plus small DXF drawings written by the test.
#pragma once

#include "support/scripted_prompter.h"
#include "support/temp_settings.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace korvane::testing {

// DXF text of an ENTITIES section holding `body`.
inline std::string dxf_of(const std::string& body) {
  return "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

inline std::string dxf_line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
  auto n = [](double v) { return std::to_string(v); };
  return "  0\nLINE\n  8\n" + layer + "\n 10\n" + n(x1) + "\n 20\n" + n(y1) + "\n 11\n" + n(x2) + "\n 21\n" + n(y2) +
         "\n";
}

// A closed room of `w` × `h` drawing units with its lower left corner at the origin.
inline std::string dxf_room(double w, double h) {
  return dxf_of(dxf_line(0, 0, w, 0) + dxf_line(w, 0, w, h) + dxf_line(w, h, 0, h) + dxf_line(0, h, 0, 0));
}

// `count` separate squares of side 100 in a row, each of four lines.
inline std::string dxf_squares(int count, int extra_lines = 0) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    const double x = i * 200.0;
    body += dxf_line(x, 0, x + 100, 0) + dxf_line(x + 100, 0, x + 100, 100) + dxf_line(x + 100, 100, x, 100) +
            dxf_line(x, 100, x, 0);
  }
  for (int i = 0; i < extra_lines; ++i) body += dxf_line(i * 10.0, 500, i * 10.0 + 5, 500);
  return dxf_of(body);
}

inline QString sha16_of_file(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().left(16));
}

inline void spin_events(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files.isValid());
    window = std::make_unique<MainWindow>();
  }
  void TearDown() override { window.reset(); }

  QString write(const QString& name, const std::string& bytes) {
    const QString p = QDir(files.path()).filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return p;
  }
  QString status() const { return window->statusBar()->currentMessage(); }
  // Titles of the boxes shown so far.
  QStringList titles() const {
    QStringList t;
    for (const auto& s : prompts.shown) t << s.title;
    return t;
  }

  TempSettingsHome settings_home;
  QTemporaryDir files;
  ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  std::unique_ptr<MainWindow> window;
};

}  // namespace korvane::testing
