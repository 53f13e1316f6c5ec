// Starts the real program, installs the area-agreement drawing (figures,
// groups, zones, manual shapes, distances), chooses the triangle method
// 三斜求積法 and opens the calculation-basis window from the toolbar. Prints
// the window title and the basis pane, shows the basis tab and takes a
// screenshot (OUT_DIR/formula_dialog.png). For the end-to-end check under a
// virtual display.
//   korvane_formula_probe FOLDER OUT_DIR
#include "probe_shots.h"

#include "core/formula/calc_method.h"
#include "../support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/formula_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace {

using probe::say;

}  // namespace

int main(int argc, char** argv) {
  probe::FilePrompter prompts(QString{});
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      const korvane::testing::AreaAgreement a = korvane::testing::install_area_agreement(*win->_view);
      win->_on_selection(a.figures());
      if (!win->_calc_method_combo) {
        win->_calc_method_combo = new QComboBox(win);
        win->_calc_method_combo->hide();
        for (const auto& [value, text] : korvane::CALC_METHODS) {
          win->_calc_method_combo->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
        }
      }
      win->_calc_method_combo->setCurrentIndex(win->_calc_method_combo->findData(QStringLiteral("sansa")));
      probe::while_modal([win] { win->_act_formula->trigger(); },
                         [](QWidget* modal) {
                           auto* dlg = qobject_cast<korvane::FormulaDialog*>(modal);
                           if (!dlg) {
                             say(QStringLiteral("[error] not the calculation-basis window"));
                             return;
                           }
                           say(QStringLiteral("[title] ") + dlg->windowTitle());
                           dlg->_tabs->setCurrentIndex(1);
                           say(QStringLiteral("[basis]\n") + dlg->_all_tabs_text[1]->toPlainText() +
                               QStringLiteral("\n[end]"));
                           probe::shot(QStringLiteral("formula_dialog"));
                         });
      QTimer::singleShot(2500, win, [win] { win->close(); });
    });
  });
}
