// Starts the real program, opens a drawing, switches to distance mode and
// measures with two clicks on the canvas from drawing point (0, 0) to a
// point slightly off level at (2500, 30); then starts a second segment and
// hovers, and takes a screenshot of the whole screen. For the end-to-end
// check under a virtual display.
//   korvane_distance_probe FOLDER DRAWING SHOT.png
#include "app/startup.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

class FilePrompter : public korvane::WidgetPrompter {
 public:
  explicit FilePrompter(QString file) : file_(std::move(file)) {}
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file_; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    std::printf("[box] %s\n%s\n[end]\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
    return QMessageBox::No;
  }
  // First-use guides are closed unseen: nothing modal over the canvas.
  int exec_dialog(QDialog& dialog) override {
    std::printf("[dialog] %s\n", dialog.windowTitle().toUtf8().constData());
    return QDialog::Rejected;
  }

 private:
  QString file_;
};

void send_mouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

QPointF screen_of(const korvane::DrawingView* v, double x, double y) {
  const korvane::PointF p = v->_to_screen(x, y);
  return {p.x, p.y};
}

void click_at(korvane::DrawingView* v, double x, double y) {
  const QPointF p = screen_of(v, x, y);
  send_mouse(v, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
  send_mouse(v, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  send_mouse(v, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const QString drawing = QString::fromLocal8Bit(argv[2]);
  const QString shot = QString::fromLocal8Bit(argv[3]);
  korvane::StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  options.fetch = [](korvane::FetchCancel&) -> korvane::VersionRecord { throw std::runtime_error("no network"); };
  options.make_window = [shot] {
    auto w = std::make_unique<korvane::MainWindow>();
    korvane::MainWindow* win = w.get();
    QTimer::singleShot(500, win, [win, shot] {
      win->_act_open_dxf->trigger();
      QTimer::singleShot(1000, win, [win, shot] {
        if (win->_scale_dlg) win->_scale_dlg->accept_button()->click();
        win->_act_distance->trigger();
        korvane::DrawingView* v = win->_view;
        v->_snap_enabled = false;  // the clicks land exactly where they are sent
        click_at(v, 0, 0);
        click_at(v, 2500, 30);
        for (const auto& g : v->_dist_groups) {
          for (const auto& s : g->segments) {
            std::printf("[segment] %s %.3f (%.3f,%.3f)-(%.3f,%.3f)\n", s.label.c_str(), s.dist_mm, s.p1.x, s.p1.y,
                        s.p2.x, s.p2.y);
          }
        }
        // A second segment under way from the far end, hovering near level.
        click_at(v, 2500, 1500);
        send_mouse(v, QEvent::MouseMove, screen_of(v, 1200, 1530), Qt::NoButton, Qt::NoButton);
        std::fflush(stdout);
        QTimer::singleShot(700, win, [win, shot] {
          const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG");
          std::printf("[shot] %s\n", saved ? "saved" : "failed");
          std::fflush(stdout);
          win->close();
        });
      });
    });
    return w;
  };
  FilePrompter prompts(drawing);
  korvane::ScopedPrompter scoped(&prompts);
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}
