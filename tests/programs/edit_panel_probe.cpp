// Starts the real program, switches to the edit mode and takes a
// screenshot of its side panel (OUT_DIR/edit_panel.png) after pressing the
// canvas's H key once. For the check under a virtual display.
//   korvane_edit_panel_probe FOLDER OUT_DIR
// Prints "[constraint] …" and the "[shot]" line.
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>

int main(int argc, char** argv) {
  probe::FilePrompter prompts(QString{});
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(600, win, [win] {
      // The first entry into a mode may show its guide: close it.
      QTimer::singleShot(800, win, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      });
      QTimer::singleShot(1400, win, [win] {
        win->_view->set_line_constraint_by_key("H");
        probe::say(QStringLiteral("[constraint] ") + (win->edit().widgets()._lc_h->isChecked() ? QStringLiteral("H checked")
                                                                               : QStringLiteral("H not checked")));
        probe::shot(QStringLiteral("edit_panel"));
        win->close();
      });
      win->toolbar().widgets()._act_edit->trigger();
    });
  });
}
