// Starts the real program, opens the output panel, clicks "📋  案件情報を編集",
// fills the dialog (names, site area, ratios, municipality), takes a
// screenshot of it on the legal tab (OUT_DIR/project_info_dialog.png),
// accepts it and takes one of the output panel's summary
// (OUT_DIR/project_info_summary.png). For the check under a virtual display.
//   korvane_project_info_probe FOLDER OUT_DIR
// Prints "[summary] …", "[status] …", "[rounding] …" and the "[shot]" lines.
#include "probe_shots.h"

#include "ui/dialogs/project_info_dialog.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace {
using probe::say;
}

int main(int argc, char** argv) {
  probe::FilePrompter prompts(QString{});
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(600, win, [win] {
      win->toolbar().widgets()._act_output->trigger();
      QTimer::singleShot(900, win, [win] {
        auto* d = dynamic_cast<korvane::ProjectInfoDialog*>(QApplication::activeModalWidget());
        if (!d) {
          say(QStringLiteral("[error] no project information dialog"));
          win->close();
          return;
        }
        d->field("project_name")->setText(QStringLiteral("北区共同住宅新築工事"));
        d->field("location")->setText(QStringLiteral("東京都北区王子1-2-3"));
        d->field("surveyor")->setText(QStringLiteral("山田 太郎"));
        d->field("company")->setText(QStringLiteral("コルヴァン測量"));
        d->site_area_spin->setValue(165.287);
        d->bcr_spin->setValue(60);
        d->far_spin->setValue(200);
        d->municipality_combo->setCurrentText(QStringLiteral("東京都（特別区）"));
        d->tabs->setCurrentIndex(3);
        probe::shot(QStringLiteral("project_info_dialog"));
        d->accept();
        QTimer::singleShot(400, win, [win] {
          say(QStringLiteral("[summary] ") + win->output().widgets().proj_summary->text());
          say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
          say(QStringLiteral("[rounding] ") + win->output().widgets().rounding_mode_combo->currentText());
          say(QStringLiteral("[site] %1").arg(win->project().project_info().site_area_m2, 0, 'f', 3));
          probe::shot(QStringLiteral("project_info_summary"));
          win->close();
        });
      });
      win->output().widgets().btn_project_info->click();
    });
  });
}
