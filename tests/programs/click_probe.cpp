// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window and clicks at drawing points with real
// mouse events in measure mode, each click "X,Y" plain or "ctrl:X,Y" /
// "alt:X,Y" with that key held ("rect-tool" presses the measure panel's
// two-point rectangle button); then reports what the clicks did and takes a
// screenshot (OUT_DIR/click_room.png). For the end-to-end check under a
// virtual display.
//   korvane_click_probe FOLDER OUT_DIR DRAWING CLICK...
// Prints "[deferred] 0|1", "[lines] n", "[status] …" after each click,
// "[selected] n", "[area] drawing units²" per selected figure,
// "[shot] click_room saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <vector>

namespace {

using probe::say;

struct Click {
  korvane::PointF at;
  Qt::KeyboardModifiers keys;
  bool rect_button = false;  // "rect-tool": press the panel's "□ 2点で枠" instead
};

Click parse_click(QString text) {
  if (text == QStringLiteral("rect-tool")) return {{0, 0}, Qt::NoModifier, true};
  Qt::KeyboardModifiers keys = Qt::NoModifier;
  if (text.startsWith(QStringLiteral("ctrl:"))) keys = Qt::ControlModifier;
  if (text.startsWith(QStringLiteral("alt:"))) keys = Qt::AltModifier;
  if (keys != Qt::NoModifier) text = text.section(QLatin1Char(':'), 1);
  return {{text.section(QLatin1Char(','), 0, 0).toDouble(), text.section(QLatin1Char(','), 1, 1).toDouble()}, keys};
}

void click_at(QWidget* w, QPointF pos, Qt::KeyboardModifiers keys) {
  QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, keys);
  QApplication::sendEvent(w, &move);
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, keys);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, keys);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

void click_and_report(korvane::MainWindow* win, const std::vector<Click>& clicks) {
  korvane::DrawingView* v = win->_view;
  long long lines = 0;
  for (const korvane::EntityPtr& e : v->entities) lines += e && !e->deleted && e->entity_type == "LINE";
  say(QStringLiteral("[deferred] %1").arg(v->_composed_deferred ? 1 : 0));
  say(QStringLiteral("[lines] %1").arg(lines));
  for (const Click& c : clicks) {
    if (c.rect_button) {
      if (win->measure().widgets()._btn_rect_tool) win->measure().widgets()._btn_rect_tool->click();
      say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
      continue;
    }
    const korvane::PointF s = v->_to_screen(c.at.x, c.at.y);
    click_at(v, QPointF(s.x, s.y), c.keys);
    say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
  }
  int selected = 0;
  for (const korvane::EntityPtr& e : v->entities) {
    if (!e || e->deleted || !e->selected) continue;
    ++selected;
    say(QStringLiteral("[area] %1").arg(e->area, 0, 'f', 4));
  }
  say(QStringLiteral("[selected] %1").arg(selected));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::vector<Click> clicks;
  for (int i = 4; i < argc; ++i) clicks.push_back(parse_click(QString::fromLocal8Bit(argv[i])));
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [clicks](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, clicks] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, clicks] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        click_and_report(win, clicks);
        QTimer::singleShot(800, win, [win] {
          probe::shot(QStringLiteral("click_room"));
          win->close();
        });
      });
    });
  });
}
