// Starts the real program with the room closer switched on, opens a plan
// through the toolbar's open action, accepts the scale confirmation window,
// leaves the purpose unspecified, fences the plan (walls on "壁") with a
// detection range and presses the AI button; takes a screenshot of the
// highlighted rooms and the result panel, then presses "✓ すべて選択".
// For the end-to-end check under a virtual display.
//   korvane_room_closer_probe FOLDER OUT_DIR DRAWING
// Prints "[button] text", "[rooms] n", "[panel] visible|hidden", "[shot] room_closer saved|failed",
// "[selected] n", "[area] total" (selected rooms, drawing units²).
#include "probe_shots.h"

#include "io/platform/settings_store.h"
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
#include <limits>

namespace {

using probe::say;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      {
        korvane::SettingsStore s(korvane::SettingsScope::Program);
        s.set_value(QStringLiteral("use_room_closer"), true);
        s.sync();
      }
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        korvane::DrawingView* v = win->_view;
        win->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QStringLiteral("probe"));
        say(QStringLiteral("[button] %1").arg(win->ai_suggest().widgets().suggest_btn->text()));
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const korvane::EntityPtr& e : v->entities) {
          if (!e || e->layer != "壁") continue;
          for (const auto& p : e->points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
          }
        }
        v->_room_region_rect = korvane::RectF{x0 - 1500, y0 - 1500, x1 - x0 + 3000, y1 - y0 + 3000};
        QTimer::singleShot(300, win, [win, v] {
          win->ai_suggest().widgets().suggest_btn->click();
          say(QStringLiteral("[rooms] %1").arg(win->ai_suggest().ai_candidates().size()));
          say(QStringLiteral("[panel] %1").arg(win->ai_suggest().widgets().panel->isVisible() ? "visible" : "hidden"));
          QTimer::singleShot(500, win, [win, v] {
            probe::shot(QStringLiteral("room_closer"));
            win->ai_suggest().widgets().apply_all_btn->click();
            int selected = 0;
            double area = 0.0;
            for (const korvane::EntityPtr& e : v->entities) {
              if (e && e->selected && e->is_room_closure) {
                ++selected;
                area += e->area;
              }
            }
            say(QStringLiteral("[selected] %1").arg(selected));
            say(QStringLiteral("[area] %1").arg(area, 0, 'f', 3));
            win->close();
          });
        });
      });
    });
  });
}
