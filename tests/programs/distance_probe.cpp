// Starts the real program, opens a drawing, switches to distance mode and
// measures with two clicks on the canvas from drawing point (0, 0) to a
// point slightly off level at (2500, 30); then starts a second segment,
// hovers near level and takes the screenshot "distance". First-use guides
// are closed unseen. For the end-to-end check under a virtual display.
//   korvane_distance_probe FOLDER OUT_DIR DRAWING
// Prints "[segment] label length (x1,y1)-(x2,y2)" per segment and
// "[shot] distance saved|failed".
#include "probe_shots.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/prompter.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

class FilePrompter : public korvane::WidgetPrompter {
 public:
  explicit FilePrompter(QString file) : file_(std::move(file)) {}
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file_; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    probe::say(QStringLiteral("[box] ") + title + QStringLiteral("\n") + text);
    // The probe ends the program on purpose, unsaved work and all.
    return title == QStringLiteral("未保存データの確認") ? QMessageBox::Yes : QMessageBox::No;
  }
  int exec_dialog(QDialog& dialog) override {
    probe::say(QStringLiteral("[dialog] ") + dialog.windowTitle());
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
  FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(1000, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        win->toolbar().widgets()._act_distance->trigger();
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
        std::fflush(stdout);
        // A second segment under way from the far corner, hovering near level.
        click_at(v, 2500, 1500);
        send_mouse(v, QEvent::MouseMove, screen_of(v, 1200, 1530), Qt::NoButton, Qt::NoButton);
        QTimer::singleShot(700, win, [win] {
          probe::shot(QStringLiteral("distance"));
          win->close();
        });
      });
    });
  });
}
