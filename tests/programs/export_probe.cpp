// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window and clicks every closed room on the
// canvas; then opens the output panel, chooses the 国交省 quantity standard,
// shows the combined total's breakdown, runs the workbook self-check and the
// CSV export from their buttons and takes a screenshot
// (OUT_DIR/output_panel.png). For the end-to-end check under a virtual display.
//   korvane_export_probe FOLDER OUT_DIR DRAWING
// Prints the boxes ("[box] title", text, "[end]"), "[rounding] text enabled",
// "[combined] …", "[total] …" and "[shot] output_panel saved|failed";
// the CSV is written to OUT_DIR/area_result.csv.
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

using probe::say;

class ExportPrompter : public probe::FilePrompter {
 public:
  using FilePrompter::FilePrompter;
  QString save_file_name(QWidget*, const QString&, const QString& dir, const QString&) override {
    return QDir(probe::out_dir()).filePath(QFileInfo(dir).fileName());
  }
};

void click_rooms(korvane::MainWindow* win) {
  korvane::DrawingView* v = win->_view;
  korvane::EntityList rooms;
  for (const korvane::EntityPtr& e : v->entities) {
    if (e && !e->deleted && e->area > 0.0 && e->points.size() >= 3) rooms.push_back(e);
  }
  for (const korvane::EntityPtr& e : rooms) {
    if (e->selected) continue;
    const korvane::PointF s = v->_to_screen(e->centroid.x, e->centroid.y);
    probe::click_at(v, QPointF(s.x, s.y));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  ExportPrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        click_rooms(win);
        QTimer::singleShot(1000, win, [win] {
          win->toolbar().widgets()._act_output->trigger();
          win->output().widgets().sekisan_std_combo->setCurrentIndex(win->output().widgets().sekisan_std_combo->findData(QStringLiteral("mlit")));
          win->combined().widgets()._combined_mode_combo->setCurrentIndex(1);
          say(QStringLiteral("[total] ") + win->measure_table().widgets()._lbl_total->text());
          say(QStringLiteral("[rounding] ") + win->output().widgets().rounding_mode_combo->currentText() +
              (win->output().widgets().rounding_mode_combo->isEnabled() ? QStringLiteral(" enabled") : QStringLiteral(" locked")));
          say(QStringLiteral("[combined] ") + win->combined().widgets()._lbl_combined->text());
          win->output().widgets().btn_consistency->click();
          win->output().widgets().btn_export_csv->click();
          QTimer::singleShot(300, win, [win] {
            probe::shot(QStringLiteral("output_panel"));
            win->close();
          });
        });
      });
    });
  });
}
