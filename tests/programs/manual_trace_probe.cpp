// Starts the real program, switches to manual mode and traces a 4000 × 3000
// rectangle with mouse clicks, closing it on its first corner; then takes a
// screenshot of the screen and saves the canvas's output image. For the
// end-to-end check under a virtual display.
//   korvane_manual_trace_probe FOLDER OUT_DIR
// Prints "[canvas] x y w h", "[shape] label|area m²|closed" per confirmed
// shape, "[shot] NAME saved|failed", "[render] saved|failed" and "[done]".
#include "probe_shots.h"

#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTimer>

namespace {

using probe::say;

void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
  QMouseEvent ev(type, pos, w->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

void click(QWidget* w, QPointF pos) {
  send(w, QEvent::MouseMove, pos, Qt::NoButton);
  send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
  send(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(1200, win, [win] {
      win->toolbar().widgets()._act_manual->trigger();
      korvane::DrawingView* view = win->_view;
      say(QStringLiteral("[canvas] ") + probe::screen_rect(view));
      // 0.12 px per drawing unit; drawing (x, y) at (120 + 0.12 x, 480 − 0.12 y).
      view->_scale = 0.12;
      view->_offset = {120.0, 480.0};
      auto at = [](double x, double y) { return QPointF(120.0 + 0.12 * x, 480.0 - 0.12 * y); };
      for (const auto& [x, y] : {std::pair{0.0, 0.0}, {4000.0, 0.0}, {4000.0, 3000.0}, {0.0, 3000.0}}) click(view, at(x, y));
      click(view, at(0, 0) + QPointF(4, 3));  // near the first corner: closes
      send(view, QEvent::MouseMove, at(6000, 1500), Qt::NoButton);
      for (const auto& s : view->_manual_shapes) {
        view->renumber_manual_shapes();
        say(QStringLiteral("[shape] %1|%2|%3")
                .arg(QString::fromStdString(s->label))
                .arg(view->get_manual_shape_area_m2(*s), 0, 'f', 4)
                .arg(s->closed ? 1 : 0));
      }
      view->update();
      QTimer::singleShot(400, win, [win, view] {
        probe::shot(QStringLiteral("manual_trace"));
        const bool saved =
            view->images().render_to_image().save(QDir(probe::out_dir()).filePath(QStringLiteral("manual_render.png")), "PNG");
        say(QStringLiteral("[render] ") + (saved ? QStringLiteral("saved") : QStringLiteral("failed")));
        say(QStringLiteral("[done]"));
        win->project().set_unsaved(false);  // ends without the question about unsaved work
        win->close();
      });
    });
  });
}
