// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, switches to edit mode and starts a
// line in the add-line submode with real mouse events: the first click on the
// first LINE's first end, the cursor then resting level with it, 40 px past its
// other end. Reports what the edit overlay drew and takes a screenshot
// (OUT_DIR/edit_add_line.png). For the end-to-end check under a virtual display.
//   korvane_edit_probe FOLDER OUT_DIR DRAWING
// Prints "[mode] edit", "[first] 0|1", "[markers] n", "[preview] label",
// "[shot] edit_add_line saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

using probe::say;

// The first-visit guide of edit mode is closed unseen: the probe looks at the canvas.
class NoGuidePrompter : public probe::FilePrompter {
 public:
  using probe::FilePrompter::FilePrompter;
  int exec_dialog(QDialog& dialog) override {
    say(QStringLiteral("[guide] ") + dialog.windowTitle());
    return 0;
  }
};

void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button) {
  QMouseEvent e(type, pos, w->mapToGlobal(pos), button, type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void start_line(korvane::MainWindow* win) {
  korvane::DrawingView* v = win->_view;
  win->modes()._switch_mode(korvane::AppMode::EDIT);
  say(QStringLiteral("[mode] %1").arg(v->app_mode == korvane::AppMode::EDIT ? QStringLiteral("edit")
                                                                             : QStringLiteral("other")));
  // The edit panel's submode and constraint buttons come later; both are set
  // as the panel sets them (add-line submode, "auto" when the panel is built).
  v->edit_submode = std::string(korvane::CanvasModel::EDIT_ADD_LINE);
  v->_line_constraint = "auto";
  for (const korvane::EntityPtr& e : v->entities) {
    if (!e || e->deleted || e->entity_type != "LINE" || e->points.size() < 2) continue;
    const korvane::PointF s = v->_to_screen(e->points.front().x, e->points.front().y);
    const QPointF first(s.x, s.y);
    send(v, QEvent::MouseMove, first, Qt::NoButton);
    send(v, QEvent::MouseButtonPress, first, Qt::LeftButton);
    send(v, QEvent::MouseButtonRelease, first, Qt::LeftButton);
    const korvane::PointF t = v->_to_screen(e->points.back().x, e->points.back().y);
    send(v, QEvent::MouseMove, QPointF(t.x + 40, first.y()), Qt::NoButton);
    break;
  }
  say(QStringLiteral("[first] %1").arg(v->_add_line_first ? 1 : 0));
  v->repaint();
  QApplication::processEvents();
  say(QStringLiteral("[markers] %1").arg(v->tools().edit.markers_painted()));
  say(QStringLiteral("[preview] ") + v->tools().edit.preview_label());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  NoGuidePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        start_line(win);
        QTimer::singleShot(600, win, [win] {
          probe::shot(QStringLiteral("edit_add_line"));
          win->close();
        });
      });
    });
  });
}
