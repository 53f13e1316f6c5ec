// Starts the real program, opens a drawing, measures its first composed
// rooms, opens the room finish window with a default ceiling height and
// openings in the first room, clicks the first room's row and takes a
// screenshot. For the end-to-end check under a virtual display.
//   korvane_room_finish_probe FOLDER DRAWING OUT_DIR
// Prints "[rooms] n", "[totals] text", "[focus] yes|no", "[shot] NAME saved|failed", "[done]".
#include "probe_shots.h"

#include "core/canvas/tool_marks.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/room_finish_dialog.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[2]));
  korvane::ScopedPrompter scoped(&prompts);
  char* args[] = {argv[0], argv[1], argv[3]};
  return probe::run_program(3, args, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(1500, win, [win] {
        int measured = 0;
        for (const korvane::EntityPtr& e : win->_view->entities) {
          if (measured < 6 && e->area > 0 && !e->deleted && e->points.size() >= 4) {
            e->selected = true;
            ++measured;
          }
        }
        win->_view->figure_all_order();
        win->_view->update();
        auto* dlg = new korvane::RoomFinishDialog(win->tool_windows().tool_host());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->move(win->geometry().topLeft() + QPoint(420, 430));
        dlg->resize(1100, 500);
        dlg->show();
        dlg->default_height_box()->setValue(2400);
        if (dlg->table()->rowCount() > 0)
          dlg->table()->item(0, korvane::RoomFinishDialog::OPENINGS)->setText(QStringLiteral("D 800x2000, W 1690x1100"));
        if (dlg->table()->rowCount() > 0) dlg->table()->cellClicked(0, 1);
        probe::say(QStringLiteral("[rooms] %1").arg(dlg->table()->rowCount()));
        probe::say(QStringLiteral("[totals] ") + dlg->totals_label()->text());
        probe::say(QStringLiteral("[focus] ") + (win->_view->tools().marks.marks() ? QStringLiteral("yes") : QStringLiteral("no")));
        QTimer::singleShot(700, win, [win, dlg] {
          probe::shot(QStringLiteral("room_finish"));
          dlg->close();
          probe::say(QStringLiteral("[done]"));
          win->close();
        });
      });
    });
  });
}
