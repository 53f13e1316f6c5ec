// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, clicks the `count` smallest closed
// regions on the canvas with real mouse events, prints the measure table's
// rows and totals and takes a screenshot (OUT_DIR/measure_table.png). For the
// end-to-end check under a virtual display.
//   korvane_measure_probe FOLDER OUT_DIR DRAWING [COUNT]
// Prints "[row] No | label | group | area | formula" per table row,
// "[total] …", "[perimeter] …", "[shot] measure_table saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

using probe::say;

void report_table(korvane::MainWindow* win) {
  QTableWidget* t = win->measure_table().widgets()._table;
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < 5; ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    say(QStringLiteral("[row] ") + cells.join(QStringLiteral(" | ")));
  }
  say(QStringLiteral("[total] ") + win->measure_table().widgets()._lbl_total->text());
  say(QStringLiteral("[perimeter] ") + win->measure_table().widgets()._lbl_perimeter->text());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int count = argc > 4 ? std::atoi(argv[4]) : 3;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [count](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, count] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, count] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        probe::click_smallest_regions(win, count);
        QTimer::singleShot(1000, win, [win] {
          report_table(win);
          probe::shot(QStringLiteral("measure_table"));
          win->close();
        });
      });
    });
  });
}
