// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, presses the measure panel's
// "部屋検出" and clicks once with real mouse events at the drawing point X,Y;
// then reports what the click measured and takes a screenshot
// (OUT_DIR/region_detect.png). For the end-to-end check under a virtual
// display.
//   korvane_region_detect_probe FOLDER OUT_DIR DRAWING X,Y
// Prints "[button] …" after the press, "[status] …" after the click,
// "[detected] n" (figures on AI_DETECT), "[area] drawing units²",
// "[rows] n" (measure-table rows of each) and "[table] …" (the area each
// row shows), "[button] …" once more and
// "[shot] region_detect saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

namespace {

using probe::say;

void detect_and_report(korvane::MainWindow* win, korvane::PointF at) {
  korvane::DrawingView* v = win->_view;
  win->region_detect().widgets().detect_btn->click();
  say(QStringLiteral("[button] ") + win->region_detect().widgets().detect_btn->text());
  const korvane::PointF s = v->_to_screen(at.x, at.y);
  probe::click_at(v, QPointF(s.x, s.y));
  say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
  int detected = 0;
  for (const korvane::EntityPtr& e : v->entities) {
    if (!e || e->layer != "AI_DETECT") continue;
    ++detected;
    say(QStringLiteral("[area] %1").arg(e->area, 0, 'f', 4));
    int rows = 0;
    for (int r = 0; r < win->measure_table().widgets()._table->rowCount(); ++r) {
      const QTableWidgetItem* it = win->measure_table().widgets()._table->item(r, 0);
      if (!it || it->data(Qt::UserRole).value<korvane::EntityPtr>() != e) continue;
      ++rows;
      if (const QTableWidgetItem* area = win->measure_table().widgets()._table->item(r, 3))
        say(QStringLiteral("[table] ") + area->text());
    }
    say(QStringLiteral("[rows] %1").arg(rows));
  }
  say(QStringLiteral("[detected] %1").arg(detected));
  say(QStringLiteral("[button] ") + win->region_detect().widgets().detect_btn->text());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const QString at = QString::fromLocal8Bit(argv[4]);
  const korvane::PointF point{at.section(QLatin1Char(','), 0, 0).toDouble(), at.section(QLatin1Char(','), 1, 1).toDouble()};
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [point](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, point] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, point] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        detect_and_report(win, point);
        QTimer::singleShot(800, win, [win] {
          probe::shot(QStringLiteral("region_detect"));
          win->close();
        });
      });
    });
  });
}
