// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, then teaches the learning store the
// sizes and places of every composed region (as a user who measured them for
// glass would), switches the purpose to glass and waits for the canvas hints.
// For the end-to-end check under a virtual display.
//   korvane_hints_probe FOLDER OUT_DIR DRAWING
// Prints "[composed] n", "[hints] n" and "[shot] hints saved|failed".
#include "probe_shots.h"

#include "core/learning/candidate_features.h"
#include "core/learning/composed_scorer.h"
#include "core/learning/learned_statistics.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

using probe::say;

void teach(korvane::DrawingView* v) {
  korvane::LearningDB db;
  int n = 0;
  for (const korvane::EntityPtr& e : v->entities) {
    if (!e || !e->is_composed || e->deleted || e->points.size() < 3) continue;
    double x0 = e->points[0].x, x1 = x0, y0 = e->points[0].y, y1 = y0;
    for (const auto& p : e->points) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    // Written as a click writes them: real size by the figure's own scale.
    const double s = v->_learn_scale(e.get());
    const double w = (x1 - x0) * s, h = (y1 - y0) * s;
    korvane::CandidateFeatures f;
    f.area_mm2 = e->area * s * s;
    f.n_vertices = 4;
    f.fill_ratio = 1.0;
    f.aspect_ratio = std::max(w, h) / std::min(w, h);
    f.cx = e->centroid.x;
    f.cy = e->centroid.y;
    db.record_feedback(e->entity_id, "accept", f, "", "glass", "click");
    // The template a click writes.
    const korvane::ShapeTemplate t = korvane::template_of_shape(e->points, e->area, s, "glass", 1.0, "click");
    db.record_shape_template(t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm, t.fill_ratio,
                             t.purpose, t.weight, t.source);
    ++n;
  }
  korvane::ShapeClusterManager::rebuild_for_purpose("glass", db);
  say(QStringLiteral("[composed] %1").arg(n));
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
        // The pass of the load has ended by now; the purpose change starts the next.
        QTimer::singleShot(2000, win, [win] {
          teach(win->_view);
          win->purpose()._set_measure_purpose(QStringLiteral("glass"), QStringLiteral("probe"));
          QTimer::singleShot(2500, win, [win] {
            say(QStringLiteral("[hints] %1").arg(win->_view->overlays().candidate_hint_entities().size()));
            // How the first region scores, for a failing run's log.
            auto ctx = win->_view->click_learning().build_composed_score_context();
            for (const korvane::EntityPtr& e : win->_view->entities) {
              if (!e || !e->is_composed) continue;
              const auto r = korvane::UnifiedScorer::score(e.get(), "glass", &ctx->context);
              say(QStringLiteral("[region] %1 x %2 at %3 mm per unit")
                      .arg(e->points[1].x - e->points[0].x)
                      .arg(e->points[2].y - e->points[1].y)
                      .arg(win->_view->_learn_scale(e.get())));
              say(QStringLiteral("[explain] ") + QString::fromStdString(korvane::UnifiedScorer::explain(r)));
              break;
            }
            probe::shot(QStringLiteral("hints"));
            win->close();
          });
        });
      });
    });
  });
}
