// Starts the real program for a project round trip. "save": opens a drawing
// through the toolbar's open action, accepts the scale, clicks the two
// smallest closed regions and saves a project through "💾 保存" (the save
// dialog answered with PROJECT). "reopen": drops PROJECT on the window,
// prints the measure table and takes a screenshot (OUT_DIR/project_reopened.png).
// "offer": starts with the real message boxes and takes a screenshot
// (OUT_DIR/autosave_offer.png) while the start-up offer of an automatic save
// is on screen, then dismisses it.
//   korvane_project_probe FOLDER OUT_DIR DRAWING PROJECT save|reopen|offer
// Prints "[box] title / text / [end]" per box, "[row] …" per table row,
// "[status] …" and "[shot] project_reopened saved|failed".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

using probe::say;

class ProjectPrompter : public probe::FilePrompter {
 public:
  ProjectPrompter(QString drawing, QString project) : FilePrompter(std::move(drawing)), project_(std::move(project)) {}
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return project_; }

 private:
  QString project_;
};

void report(korvane::MainWindow* win) {
  QTableWidget* t = win->measure_table().widgets()._table;
  for (int r = 0; t && r < t->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    say(QStringLiteral("[row] ") + cells.join(QStringLiteral(" | ")));
  }
  say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  const QString project = QString::fromLocal8Bit(argv[4]);
  const QString mode = QString::fromLocal8Bit(argv[5]);
  ProjectPrompter prompts(QString::fromLocal8Bit(argv[3]), project);
  korvane::WidgetPrompter real;
  korvane::ScopedPrompter scoped(mode == QLatin1String("offer") ? static_cast<korvane::Prompter*>(&real) : &prompts);
  return probe::run_program(argc, argv, [project, mode](korvane::MainWindow* win) {
    if (mode == QLatin1String("offer")) {
      QTimer::singleShot(3000, [win] {
        QWidget* box = QApplication::activeModalWidget();
        say(QStringLiteral("[modal] ") + (box ? box->windowTitle() : QStringLiteral("none")));
        probe::shot(QStringLiteral("autosave_offer"));
        if (box) box->close();
        QTimer::singleShot(300, win, [win] { win->close(); });
      });
      return;
    }
    if (mode == QLatin1String("save")) {
      QTimer::singleShot(500, win, [win] {
        win->toolbar().widgets()._act_open_dxf->trigger();
        QTimer::singleShot(800, win, [win] {
          if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
          probe::click_smallest_regions(win, 2);
          win->toolbar().widgets()._act_save->trigger();
          report(win);
          win->close();
        });
      });
      return;
    }
    QTimer::singleShot(500, win, [win, project] {
      QMimeData mime;
      mime.setUrls({QUrl::fromLocalFile(project)});
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      win->dropEvent(&drop);
      QTimer::singleShot(1200, win, [win] {
        report(win);
        probe::shot(QStringLiteral("project_reopened"));
        win->close();
      });
    });
  });
}
