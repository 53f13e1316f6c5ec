// Starts the real program, opens a large drawing through the toolbar's open
// action, answers Yes to the deferral question and to "LINE自動接続を実行",
// waits for the worker, clicks into the first L-inferred rectangle and takes
// a screenshot. For the end-to-end check under a virtual display.
//   korvane_compose_probe FOLDER DRAWING OUT_DIR
// Prints "[box] title", "[status] text", "[rect] id|x y w h" (the rectangle
// on the screen), "[selected] yes|no", "[shot] NAME saved|failed", "[done]".
#include "probe_shots.h"

#include "core/picking/rectangle_inference.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/prompter.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QMouseEvent>
#include <QStatusBar>

#include <algorithm>

namespace {

using probe::say;

class YesPrompter : public korvane::WidgetPrompter {
 public:
  explicit YesPrompter(QString file) : file_(std::move(file)) {}
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file_; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString&,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    say(QStringLiteral("[box] ") + title);
    return QMessageBox::Yes;
  }

 private:
  QString file_;
};

void send(QWidget* w, QEvent::Type type, QPointF at) {
  QMouseEvent ev(type, at, w->mapToGlobal(at), Qt::LeftButton,
                 type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

void click_first_rectangle(korvane::MainWindow* win) {
  korvane::DrawingView* view = win->_view;
  korvane::EntityPtr rect;
  for (const korvane::EntityPtr& e : view->entities) {
    if (korvane::is_inferred_rectangle(*e) && (!rect || e->entity_id < rect->entity_id)) rect = e;
  }
  if (!rect) {
    say(QStringLiteral("[rect] none"));
    return;
  }
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const korvane::PointF& p : rect->points) {
    const korvane::PointF s = view->_to_screen(p.x, p.y);
    x0 = std::min(x0, s.x), x1 = std::max(x1, s.x), y0 = std::min(y0, s.y), y1 = std::max(y1, s.y);
  }
  const QPoint g = view->mapToGlobal(QPoint(static_cast<int>(x0), static_cast<int>(y0)));
  say(QStringLiteral("[rect] %1|").arg(rect->entity_id) +
      probe::rect_text(QRect(g.x(), g.y(), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0))));
  const korvane::PointF c = view->_to_screen(rect->centroid.x, rect->centroid.y);
  send(view, QEvent::MouseButtonPress, QPointF(c.x, c.y));
  send(view, QEvent::MouseButtonRelease, QPointF(c.x, c.y));
  say(QStringLiteral("[selected] ") + (rect->selected ? QStringLiteral("yes") : QStringLiteral("no")));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  YesPrompter prompts(QString::fromLocal8Bit(argv[2]));
  korvane::ScopedPrompter scoped(&prompts);
  char* args[] = {argv[0], argv[1], argv[3]};
  return probe::run_program(3, args, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      auto* poll = new QTimer(win);
      QObject::connect(poll, &QTimer::timeout, win, [win, poll] {
        if (win->compose().compose_thread()) return;
        poll->stop();
        say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
        click_first_rectangle(win);
        QTimer::singleShot(500, win, [win] {
          probe::shot(QStringLiteral("l_rect"));
          say(QStringLiteral("[done]"));
          win->close();
        });
      });
      poll->start(100);
    });
  });
}
