// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, records ten glass accepts in the
// learning store, selects the first composed region (the user's one
// measurement), switches the purpose to glass and presses the AI button;
// takes a screenshot of the highlights and the result panel, then presses
// "✓ すべて選択". For the end-to-end check under a virtual display.
//   korvane_ai_suggest_probe FOLDER OUT_DIR DRAWING
// Prints "[highlighted] n", "[panel] visible|hidden", "[shot] ai_suggest saved|failed", "[selected] n".
#include "probe_shots.h"

#include "core/learning/candidate_features.h"
#include "io/learning/learning_db.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QFrame>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

using probe::say;

int count(const korvane::DrawingView* v, bool highlighted) {
  return static_cast<int>(std::count_if(v->entities.begin(), v->entities.end(), [&](const korvane::EntityPtr& e) {
    return e && (highlighted ? e->extra()._highlight_color.has_value() : static_cast<bool>(e->selected));
  }));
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
        {
          korvane::LearningDB db;
          for (int i = 0; i < 10; ++i) {
            korvane::CandidateFeatures f;
            f.area_mm2 = 1e6;
            f.cx = -1e6;
            db.record_feedback(i, "accept", f, "", "glass", "click");
          }
        }
        for (const korvane::EntityPtr& e : v->entities)
          if (e && e->is_composed && !e->deleted) {
            e->selected = true;
            break;
          }
        win->purpose()._set_measure_purpose(QStringLiteral("glass"), QStringLiteral("probe"));
        QTimer::singleShot(300, win, [win, v] {
          win->ai_suggest().widgets().suggest_btn->click();
          say(QStringLiteral("[highlighted] %1").arg(count(v, true)));
          say(QStringLiteral("[panel] %1").arg(win->ai_suggest().widgets().panel->isVisible() ? "visible" : "hidden"));
          QTimer::singleShot(500, win, [win, v] {
            probe::shot(QStringLiteral("ai_suggest"));
            win->ai_suggest().widgets().apply_all_btn->click();
            say(QStringLiteral("[selected] %1").arg(count(v, false)));
            win->close();
          });
        });
      });
    });
  });
}
