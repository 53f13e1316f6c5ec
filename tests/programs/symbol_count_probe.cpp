// Starts the real program, opens a drawing through the toolbar's open
// action, opens the symbol count window beside it, counts with nested
// references and the given text patterns, clicks the first symbol row and
// takes a screenshot. For the end-to-end check under a virtual display.
//   korvane_symbol_count_probe FOLDER DRAWING OUT_DIR [PATTERNS]
// Prints "[summary] text", "[marks] n", "[shot] NAME saved|failed", "[done]".
#include "probe_shots.h"

#include "core/canvas/tool_marks.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/symbol_count_dialog.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

namespace {

using probe::say;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[2]));
  korvane::ScopedPrompter scoped(&prompts);
  const QString patterns = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  char* args[] = {argv[0], argv[1], argv[3]};
  return probe::run_program(3, args, [patterns](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win, patterns] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(1500, win, [win, patterns] {
        auto* dlg = new korvane::SymbolCountDialog(win->tool_windows().tool_host());
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->move(win->geometry().center() - QPoint(200, 150));
        dlg->show();
        dlg->nested_box()->setChecked(true);
        dlg->pattern_edit()->setText(patterns);
        dlg->run();
        say(QStringLiteral("[summary] ") + dlg->summary_label()->text());
        if (dlg->symbol_table()->rowCount() > 0) dlg->symbol_table()->cellClicked(0, 0);
        say(QStringLiteral("[marks] %1").arg(win->_view->tools().marks.marks() ? win->_view->tools().marks.marks()->points.size() : 0));
        QTimer::singleShot(700, win, [win, dlg] {
          probe::shot(QStringLiteral("symbol_count"));
          dlg->close();
          say(QStringLiteral("[marks after close] %1").arg(win->_view->tools().marks.marks() ? 1 : 0));
          say(QStringLiteral("[done]"));
          win->close();
        });
      });
    });
  });
}
