// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window and clicks once at a drawing point with
// real mouse events, as the user measures a room; then reports what the click
// did and takes a screenshot (OUT_DIR/click_room.png). For the end-to-end
// check under a virtual display.
//   korvane_click_probe FOLDER OUT_DIR DRAWING X Y
// Prints "[deferred] 0|1", "[lines] n", "[selected] n", "[area] drawing units²"
// per selected figure, "[status] …", "[shot] click_room saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>

namespace {

using probe::say;

void click_at(QWidget* w, QPointF pos) {
  QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

void click_and_report(korvane::MainWindow* win, korvane::PointF at) {
  korvane::DrawingView* v = win->_view;
  long long lines = 0;
  for (const korvane::EntityPtr& e : v->entities) lines += e && !e->deleted && e->entity_type == "LINE";
  say(QStringLiteral("[deferred] %1").arg(v->_composed_deferred ? 1 : 0));
  say(QStringLiteral("[lines] %1").arg(lines));
  const korvane::PointF s = v->_to_screen(at.x, at.y);
  click_at(v, QPointF(s.x, s.y));
  int selected = 0;
  for (const korvane::EntityPtr& e : v->entities) {
    if (!e || e->deleted || !e->selected) continue;
    ++selected;
    say(QStringLiteral("[area] %1").arg(e->area, 0, 'f', 4));
  }
  say(QStringLiteral("[selected] %1").arg(selected));
  say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const korvane::PointF at{std::atof(argv[4]), std::atof(argv[5])};
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [at](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, at] {
      win->_act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, at] {
        if (win->_scale_dlg) win->_scale_dlg->accept_button()->click();
        click_and_report(win, at);
        QTimer::singleShot(800, win, [win] {
          probe::shot(QStringLiteral("click_room"));
          win->close();
        });
      });
    });
  });
}
