// Starts the real program, opens a drawing through the toolbar's open action,
// goes to edit mode's hand-picked boundary, clicks the figures at the given
// drawing points with real mouse events, takes a screenshot of the picks
// (OUT_DIR/boundary_picks.png), presses "📐 面積計算" and takes one of the
// result (OUT_DIR/boundary_area.png). For the check under a virtual display.
//   korvane_boundary_probe FOLDER OUT_DIR DRAWING X,Y...
// Prints "[list] …" after the picks, the boxes shown, "[mode] measure|other",
// "[rows] n" of the measure table and the "[shot]" lines.
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>

#include <vector>

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::vector<korvane::PointF> picks;
  for (int i = 4; i < argc; ++i) {
    const QString t = QString::fromLocal8Bit(argv[i]);
    picks.push_back({t.section(QLatin1Char(','), 0, 0).toDouble(), t.section(QLatin1Char(','), 1, 1).toDouble()});
  }
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [picks](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, picks] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, picks] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        // The first entry into a mode may show its guide: close it.
        QTimer::singleShot(700, win, [] {
          if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        QTimer::singleShot(1300, win, [win, picks] {
          win->edit().widgets()._rb_boundary->setChecked(true);
          korvane::DrawingView* v = win->_view;
          for (const korvane::PointF& p : picks) {
            const korvane::PointF s = v->_to_screen(p.x, p.y);
            probe::click_at(v, QPointF(s.x, s.y));
          }
          probe::say(QStringLiteral("[list] ") + win->boundary().widgets().list->text());
          QTimer::singleShot(500, win, [win] {
            probe::shot(QStringLiteral("boundary_picks"));
            win->boundary().widgets().calc_btn->click();
            probe::say(QStringLiteral("[mode] ") + (win->_view->app_mode == korvane::AppMode::MEASURE
                                                        ? QStringLiteral("measure")
                                                        : QStringLiteral("other")));
            if (win->measure_table().widgets()._table)
              probe::say(QStringLiteral("[rows] %1").arg(win->measure_table().widgets()._table->rowCount()));
            QTimer::singleShot(800, win, [win] {
              probe::shot(QStringLiteral("boundary_area"));
              win->close();
            });
          });
        });
        win->toolbar().widgets()._act_edit->trigger();
      });
    });
  });
}
