// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale, measures the smallest room with a click, switches the
// print frame on (A3 landscape) and takes a screenshot; then renders the
// framed area at 150 dpi with the floor block and saves it as PNG. For the
// end-to-end check under a virtual display.
//   korvane_print_frame_probe FOLDER OUT_DIR DRAWING
// Then opens the print-frame window with its frame and takes a second
// screenshot (OUT_DIR/print_dialog.png).
// Prints "[canvas] x y w h", "[handle] NAME x y" (widget coordinates) per
// handle, "[shot] print_frame saved|failed", "[render] W H saved|failed",
// "[dialog] x y w h STATUS", "[shot] print_dialog saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QLabel>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

using probe::say;

void measure_smallest(korvane::DrawingView* v) {
  korvane::EntityPtr best;
  for (const korvane::EntityPtr& e : v->entities) {
    if (e && !e->deleted && e->area > 0.0 && e->points.size() >= 3 && (!best || e->area < best->area)) best = e;
  }
  if (!best) return;
  const korvane::PointF s = v->_to_screen(best->centroid.x, best->centroid.y);
  probe::click_at(v, QPointF(s.x, s.y));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        korvane::DrawingView* v = win->_view;
        measure_smallest(v);
        v->_print_frame_paper = "A3";
        v->_print_frame_orient = "landscape";
        v->_print_frame_aspect_lock = true;
        v->tools().print_frame.set_active(true);
        v->tools().print_frame.place();
        v->update();
        say(QStringLiteral("[canvas] ") + probe::screen_rect(v));
        for (const auto& h : v->tools().print_frame.handles_screen()) {
          say(QStringLiteral("[handle] %1 %2 %3").arg(QString::fromStdString(h.name)).arg(h.x).arg(h.y));
        }
        QTimer::singleShot(600, win, [win, v] {
          probe::shot(QStringLiteral("print_frame"));
          const QImage img = v->images().render_print_area(150, true);
          const bool saved = img.save(QDir(probe::out_dir()).filePath(QStringLiteral("print_150.png")), "PNG");
          say(QStringLiteral("[render] %1 %2 %3")
                  .arg(img.width())
                  .arg(img.height())
                  .arg(saved ? QStringLiteral("saved") : QStringLiteral("failed")));
          // The output window over the drawing, its frame shown.
          win->exports()._show_print_frame_dialog(QStringLiteral("pdf"));
          korvane::PrintFrameDialog* dlg = win->exports().print_frame_dialog();
          dlg->move(win->mapToGlobal(QPoint(900, 80)));
          dlg->_btn_frame->click();
          QTimer::singleShot(600, win, [win, dlg] {
            say(QStringLiteral("[dialog] ") + probe::rect_text(dlg->frameGeometry()) + QStringLiteral(" ") +
                dlg->_status->text());
            probe::shot(QStringLiteral("print_dialog"));
            win->close();
          });
        });
      });
    });
  });
}
