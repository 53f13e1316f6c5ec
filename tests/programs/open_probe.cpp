// Starts the real program, opens a drawing through the toolbar's open action
// (the file dialog answered with the given path), then takes a screenshot of
// the whole screen and ends. For the end-to-end check under a virtual display.
// With a second shot, the scale confirmation window that the load opened is
// accepted first and the screen taken again. KORVANE_PROBE_STEP chooses what
// is done before the first shot: "layers" opens the layer list and prints the
// JWW note; "calibrate" starts the two-point calibration and clicks its first
// point on the first line of the drawing, the cursor resting near the second.
//   korvane_open_probe FOLDER DRAWING SHOT.png [AFTER_ACCEPT.png]
#include "probe_shots.h"

#include "app/startup.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/window_toolbar.h"
#include "ui/window/prompter.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QScrollArea>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

namespace {

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// What KORVANE_PROBE_STEP asks for, after the drawing is open.
void probe_step(korvane::MainWindow* win) {
  const QByteArray step = qgetenv("KORVANE_PROBE_STEP");
  if (step == "layers") {
    win->layers()._toggle_layer_panel();
    // The panel column scrolls: bring the note into view for the shot.
    for (QWidget* w = win->layers().widgets().jww_hidden_lbl->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
        QApplication::processEvents();
        scroll->ensureWidgetVisible(win->layers().widgets().jww_hidden_lbl);
        break;
      }
    }
    std::printf("[layers] %s\n", win->layers().widgets().toggle_btn->text().toUtf8().constData());
    std::printf("[jww_note] %s\n", win->layers().widgets().jww_hidden_lbl->text().toUtf8().constData());
  } else if (step == "calibrate") {
    korvane::DrawingView* v = win->_view;
    for (const korvane::EntityPtr& e : v->entities) {
      if (e->entity_type != "LINE" || e->points.size() < 2) continue;
      win->scale_zones()._start_calibration();
      const korvane::PointF a = v->_to_screen(e->points[0].x, e->points[0].y);
      const korvane::PointF b = v->_to_screen(e->points[1].x, e->points[1].y);
      send_mouse(v, QEvent::MouseMove, QPointF(a.x, a.y), Qt::NoButton);
      send_mouse(v, QEvent::MouseButtonPress, QPointF(a.x, a.y), Qt::LeftButton);
      send_mouse(v, QEvent::MouseButtonRelease, QPointF(a.x, a.y), Qt::LeftButton);
      send_mouse(v, QEvent::MouseMove, QPointF(b.x + 3, b.y + 3), Qt::NoButton);
      std::printf("[calibration] p1=%d status=%s\n", v->tools().calibration.p1().has_value() ? 1 : 0,
                  win->statusBar()->currentMessage().toUtf8().constData());
      break;
    }
  }
  std::fflush(stdout);
}

}  // namespace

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
      win->toolbar().widgets()._act_open_dxf->trigger();
      std::printf("[status] %s\n", win->statusBar()->currentMessage().toUtf8().constData());
      QTimer::singleShot(1000, win, [win] { probe_step(win); });
      QTimer::singleShot(1500, win, [win, shot, after] {
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG");
        std::printf("[shot] %s\n", saved ? "saved" : "failed");
        if (after.isEmpty() || !win->scale_zones().confirm_dialog()) {
          if (!after.isEmpty()) std::printf("[dialog] none\n");
          std::fflush(stdout);
          win->close();
          return;
        }
        std::printf("[dialog] %s\n", win->scale_zones().confirm_dialog()->windowTitle().toUtf8().constData());
        win->scale_zones().confirm_dialog()->accept_button()->click();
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
  probe::FilePrompter prompts(drawing, {QStringLiteral("キャリブレーション開始")});
  korvane::ScopedPrompter scoped(&prompts);
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}
