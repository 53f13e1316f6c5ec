// Starts the real program, opens a drawing through the toolbar's open action
// (the file dialog answered with the given path), then takes a screenshot of
// the whole screen and ends. For the end-to-end check under a virtual display.
// With a second shot, the scale confirmation window that the load opened is
// accepted first and the screen taken again.
//   korvane_open_probe FOLDER DRAWING SHOT.png [AFTER_ACCEPT.png]
#include "probe_shots.h"

#include "app/startup.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const QString drawing = QString::fromLocal8Bit(argv[2]);
  const QString shot = QString::fromLocal8Bit(argv[3]);
  const QString after = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString();
  korvane::StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  options.fetch = [](korvane::FetchCancel&) -> korvane::VersionRecord { throw std::runtime_error("no network"); };
  options.make_window = [shot, after] {
    auto w = std::make_unique<korvane::MainWindow>();
    korvane::MainWindow* win = w.get();
    QTimer::singleShot(500, win, [win, shot, after] {
      win->_act_open_dxf->trigger();
      std::printf("[status] %s\n", win->statusBar()->currentMessage().toUtf8().constData());
      QTimer::singleShot(1500, win, [win, shot, after] {
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG");
        std::printf("[shot] %s\n", saved ? "saved" : "failed");
        if (after.isEmpty() || !win->_scale_dlg) {
          if (!after.isEmpty()) std::printf("[dialog] none\n");
          std::fflush(stdout);
          win->close();
          return;
        }
        std::printf("[dialog] %s\n", win->_scale_dlg->windowTitle().toUtf8().constData());
        win->_scale_dlg->accept_button()->click();
        std::printf("[status] %s\n", win->statusBar()->currentMessage().toUtf8().constData());
        QTimer::singleShot(800, win, [win, after] {
          const bool saved2 = QGuiApplication::primaryScreen()->grabWindow(0).save(after, "PNG");
          std::printf("[after] %s\n", saved2 ? "saved" : "failed");
          std::fflush(stdout);
          win->close();
        });
      });
    });
    return w;
  };
  probe::FilePrompter prompts(drawing);
  korvane::ScopedPrompter scoped(&prompts);
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}
