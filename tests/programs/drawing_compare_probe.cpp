// Starts the real program, opens a drawing through the toolbar's open
// action, measures its closed polylines into two groups (the ones whose box
// touches y = 3000 from above into the second), opens the comparison window
// from the tools road, compares with the old side, clicks the first change
// place and takes a screenshot. For the end-to-end check under a virtual
// display.
//   korvane_drawing_compare_probe FOLDER DRAWING OLD_SIDE OUT_DIR
// Prints "[summary] text", "[places] n", "[areas] n", "[marks] added removed
// boxes focus", "[shot] NAME saved|failed", "[marks after close] n", "[done]".
#include "probe_shots.h"

#include "core/canvas/tool_marks.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/drawing_compare_dialog.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/window_toolbar.h"

#include <QDialog>
#include <QLabel>
#include <QTableWidget>

#include <algorithm>

namespace {

using probe::say;

void measure_polylines(korvane::MainWindow* win) {
  korvane::DrawingView& v = *win->_view;
  v._measure_groups = {korvane::MeasureGroup{0, "居室", 1}, korvane::MeasureGroup{1, "廊下", 1}};
  for (const korvane::EntityPtr& e : v.entities) {
    if (e->is_composed || e->entity_type != "LWPOLYLINE" || !(e->area > 0)) continue;
    double y0 = e->points[0].y;
    for (const auto& p : e->points) y0 = std::min(y0, p.y);
    e->selected = true;
    e->measure_group = y0 >= 3000 ? 1 : 0;
  }
  v.figure_all_order();
  v.update();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[2]));
  korvane::ScopedPrompter scoped(&prompts);
  const QString old_side = QString::fromLocal8Bit(argv[3]);
  char* args[] = {argv[0], argv[1], argv[4]};
  return probe::run_program(3, args, [old_side](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, old_side] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(1500, win, [win, old_side] {
        // The start-up guide and the scale question would hide the canvas.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w != win && w->isVisible() && qobject_cast<QDialog*>(w)) w->close();
        win->setGeometry(0, 0, 1600, 1000);
        measure_polylines(win);
        auto* dlg = qobject_cast<korvane::DrawingCompareDialog*>(win->tool_windows()._show_drawing_compare());
        if (!dlg) {
          say(QStringLiteral("[error] no comparison window"));
          win->close();
          return;
        }
        dlg->move(1600 - dlg->width() - 10, 60);
        QObject::connect(dlg, &korvane::DrawingCompareDialog::compared, win, [win, dlg](bool made) {
          say(QStringLiteral("[made] %1").arg(made ? 1 : 0));
          say(QStringLiteral("[summary] ") + dlg->summary_label()->text().replace('\n', QStringLiteral(" / ")));
          say(QStringLiteral("[places] %1").arg(dlg->change_table()->rowCount()));
          say(QStringLiteral("[areas] %1").arg(dlg->measure_table()->rowCount()));
          if (dlg->change_table()->rowCount() > 0) dlg->change_table()->cellClicked(0, 0);
          // Back to the whole drawing so that every mark shows; the focus box stays.
          win->_view->zoom_to_bbox(-500, -500, 8000, 4700, 0.05);
          const auto& m = win->_view->tools().marks.marks();
          say(QStringLiteral("[marks] %1 %2 %3 %4")
                  .arg(m ? m->added.size() : 0)
                  .arg(m ? m->removed.size() : 0)
                  .arg(m ? m->boxes.size() : 0)
                  .arg(m && m->focus ? 1 : 0));
          QTimer::singleShot(700, win, [win, dlg] {
            probe::shot(QStringLiteral("drawing_compare"));
            dlg->close();
            say(QStringLiteral("[marks after close] %1").arg(win->_view->tools().marks.marks() ? 1 : 0));
            say(QStringLiteral("[done]"));
            win->close();
          });
        });
        dlg->set_old_path(old_side);
        if (!dlg->run()) say(QStringLiteral("[error] not started: ") + dlg->summary_label()->text());
      });
    });
  });
}
