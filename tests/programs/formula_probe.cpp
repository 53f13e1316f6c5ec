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
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QPainter>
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
      win->measure_table()._on_selection(a.figures());
      QComboBox* method = win->output().widgets().calc_method_combo;
      method->setCurrentIndex(method->findData(QStringLiteral("sansa")));
      probe::while_modal([win] { win->toolbar().widgets()._act_formula->trigger(); },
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
                           // The virtual display has no window manager to draw the title
                           // bar: the window is saved under a bar carrying its title.
                           QApplication::processEvents();
                           const QPixmap body = dlg->grab();
                           QPixmap framed(body.width(), body.height() + 30);
                           framed.fill(QColor(45, 45, 48));
                           QPainter painter(&framed);
                           painter.setPen(Qt::white);
                           painter.drawText(QRect(10, 0, body.width() - 20, 30), Qt::AlignVCenter, dlg->windowTitle());
                           painter.drawPixmap(0, 30, body);
                           painter.end();
                           const bool saved =
                               framed.save(QDir(probe::out_dir()).filePath(QStringLiteral("formula_window.png")), "PNG");
                           say(QStringLiteral("[shot] formula_window %1").arg(saved ? QStringLiteral("saved") : QStringLiteral("failed")));
                         });
      QTimer::singleShot(2500, win, [win] { win->close(); });
    });
  });
}
