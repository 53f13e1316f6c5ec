// Starts the real program, presses the toolbar's "🧰 集計" and takes a
// screenshot while its menu is open. For the end-to-end check under a
// virtual display.
//   korvane_tools_menu_probe FOLDER OUT_DIR
// Prints "[menu] entries", "[button] x y w h", "[popup] x y w h", "[shot] NAME saved|failed", "[done]".
#include "probe_shots.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(1200, win, [win] {
      QTimer::singleShot(600, win, [win] {
        QWidget* popup = QApplication::activePopupWidget();
        if (auto* menu = qobject_cast<QMenu*>(popup)) {
          QStringList texts;
          for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("---") : a->text());
          probe::say(QStringLiteral("[menu] ") + texts.join(QStringLiteral(" | ")));
          probe::say(QStringLiteral("[popup] ") + probe::screen_rect(menu));
        }
        const korvane::WindowToolbar::Widgets& bar = win->toolbar().widgets();
        if (QWidget* b = bar._toolbar->widgetForAction(bar._act_tools))
          probe::say(QStringLiteral("[button] ") + probe::screen_rect(b));
        probe::shot(QStringLiteral("tools_menu"));
        if (popup) popup->close();
        probe::say(QStringLiteral("[done]"));
        QTimer::singleShot(200, win, [win] { win->close(); });
      });
      win->toolbar().widgets()._act_tools->trigger();
    });
  });
}
