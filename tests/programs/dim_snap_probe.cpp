// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, clicks the COUNT smallest closed
// figures in measure mode (every closed polyline without COUNT) and presses
// "📐 記載寸法に合わせる"; while its
// dialog is up, prints what it shows, takes a screenshot
// (OUT_DIR/dim_snap_dialog.png) and presses its OK button; then reports the
// fitted regions and takes a screenshot of the window (OUT_DIR/dim_snap_fitted.png).
// For the end-to-end check under a virtual display.
//   korvane_dim_snap_probe FOLDER OUT_DIR DRAWING [COUNT]
// Prints "[plans] N" (figures with proposals), "[row] cell | cell | …" per table row, "[summary] …",
// "[summary_colors] text-rgb background-rgb", "[status] …", "[fitted] area"
// per fitted region, "[shot] NAME saved|failed".
#include "probe_shots.h"

#include "core/scale/dim_snap.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/dim_snap_controller.h"
#include "ui/dialogs/dim_snap_dialog.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

namespace {

using probe::say;

void report(korvane::DimSnapDialog* d) {
  QTableWidget* t = d->table();
  for (int r = 0; r < t->rowCount(); ++r) {
    QStringList cells;
    cells << (t->item(r, 0)->checkState() == Qt::Checked ? QStringLiteral("☑") : QStringLiteral("☐"));
    for (int c = 1; c < t->columnCount(); ++c) cells << t->item(r, c)->text();
    say(QStringLiteral("[row] ") + cells.join(QStringLiteral(" | ")));
  }
  say(QStringLiteral("[summary] ") + d->summary_label()->text());
  // The colours the summary is really painted with: its darkest pixel (the
  // text) and its most common one (the surface).
  const QImage img = d->summary_label()->grab().toImage();
  QRgb darkest = qRgb(255, 255, 255);
  std::map<QRgb, int> counts;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y) | 0xff000000u;
      ++counts[p];
      if (qGray(p) < qGray(darkest)) darkest = p;
    }
  }
  QRgb surface = 0;
  int most = -1;
  for (const auto& [p, n] : counts) {
    if (n > most) {
      most = n;
      surface = p;
    }
  }
  say(QStringLiteral("[summary_colors] %1 %2").arg(qGray(darkest)).arg(qGray(surface)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int count = argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : -1;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [count](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, count] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, count] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        int clicks = count;
        if (clicks < 0) {
          clicks = 0;
          for (const korvane::EntityPtr& e : win->_view->entities)
            clicks += e && !e->deleted && e->entity_type == "LWPOLYLINE" && e->points.size() >= 3;
        }
        probe::click_smallest_regions(win, clicks);
        korvane::EntityList targets;
        for (const korvane::EntityPtr& e : win->_view->entities) {
          if (e && e->selected && !e->deleted && e->points.size() >= 3 && !e->extra().dim_snap) targets.push_back(e);
        }
        say(QStringLiteral("[plans] %1").arg(win->_view->propose_dim_snaps(targets).size()));
        QTimer::singleShot(900, win, [] {
          auto* dialog = qobject_cast<korvane::DimSnapDialog*>(QApplication::activeModalWidget());
          if (!dialog) {
            say(QStringLiteral("[error] no dimension snap dialog"));
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
          }
          report(dialog);
          probe::shot(QStringLiteral("dim_snap_dialog"));
          dialog->ok_button()->click();
        });
        win->dim_snap().button()->click();
        QApplication::processEvents();
        say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
        for (const korvane::EntityPtr& e : win->_view->entities) {
          if (e && e->extra().dim_snap && e->selected) say(QStringLiteral("[fitted] %1").arg(e->area, 0, 'f', 4));
        }
        QTimer::singleShot(600, win, [win] {
          probe::shot(QStringLiteral("dim_snap_fitted"));
          win->close();
        });
      });
    });
  });
}
