// Starts the real program with the settings it finds and takes screenshots
// of the guides it shows: the welcome guide of a first start (closed with its
// box on), then the first-use guide of the edit mode after its toolbar
// button and the measure mode's when the window goes back to it. For the
// end-to-end check under a virtual display.
//   korvane_guide_probe FOLDER OUT_DIR
// Prints "[welcome] title|x y w h" (or "[welcome] none"), "[mode_guide]
// title|x y w h", "[measure_guide] title|x y w h", "[shot] NAME
// saved|failed" and "[done]".
#include "probe_shots.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

namespace {

using probe::say;
using probe::screen_rect;
using probe::shot;

}  // namespace

int main(int argc, char** argv) {
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    // The welcome guide opens 800 ms after the window.
    QTimer::singleShot(1500, win, [] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) {
        say(QStringLiteral("[welcome] none"));
        return;
      }
      say(QStringLiteral("[welcome] ") + modal->windowTitle() + QStringLiteral("|") + screen_rect(modal));
      shot(QStringLiteral("welcome"));
      modal->close();
    });
    QTimer::singleShot(2500, win, [win] {
      probe::while_modal([win] { win->toolbar().widgets()._act_edit->trigger(); },
                         [](QWidget* guide) {
                           say(QStringLiteral("[mode_guide] ") + guide->windowTitle() + QStringLiteral("|") +
                               screen_rect(guide));
                           shot(QStringLiteral("edit_guide"));
                         });
      // The measure mode's guide, the longest: back from the edit mode.
      probe::while_modal([win] { win->toolbar().widgets()._act_measure->trigger(); },
                         [](QWidget* guide) {
                           say(QStringLiteral("[measure_guide] ") + guide->windowTitle() + QStringLiteral("|") +
                               screen_rect(guide));
                           shot(QStringLiteral("measure_guide"));
                         });
      say(QStringLiteral("[done]"));
      win->close();
    });
  });
}
