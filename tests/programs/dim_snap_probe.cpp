// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, pairs every closed polyline of the
// drawing with its written dimensions and opens the dimension snap dialog
// modally over the window through the prompter; prints what the dialog shows
// and takes a screenshot (OUT_DIR/dim_snap_dialog.png). For the end-to-end
// check under a virtual display.
//   korvane_dim_snap_probe FOLDER OUT_DIR DRAWING
// Prints "[plans] N", "[row] cell | cell | …" per table row, "[summary] …",
// "[summary_colors] text-rgb background-rgb", "[shot] dim_snap_dialog saved|failed".
#include "probe_shots.h"

#include "core/scale/dim_snap.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/dim_snap_dialog.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

namespace {

using probe::say;

std::vector<korvane::DimSnapPlan> make_plans(korvane::DrawingView* view) {
  const auto index = korvane::build_dim_index(view->entities);
  std::vector<korvane::DimSnapPlan> plans;
  for (const korvane::EntityPtr& e : view->entities) {
    if (!e || e->deleted || e->entity_type != "LWPOLYLINE" || e->points.size() < 3) continue;
    auto props = korvane::propose_edge_snaps(e->points, index,
                                             [view](double x, double y) { return view->get_scale_factor(x, y); });
    if (!props.empty()) plans.push_back({e, std::move(props)});
  }
  return plans;
}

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
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->_act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->_scale_dlg) win->_scale_dlg->accept_button()->click();
        auto plans = make_plans(win->_view);
        say(QStringLiteral("[plans] %1").arg(plans.size()));
        korvane::DimSnapDialog dialog(plans, win->_view, win);
        probe::while_modal([&] { korvane::prompter().exec_dialog(dialog); },
                           [&](QWidget*) {
                             report(&dialog);
                             probe::shot(QStringLiteral("dim_snap_dialog"));
                           });
        win->close();
      });
    });
  });
}
