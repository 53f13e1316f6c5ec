// Starts the real program with a saved measure purpose, opens a drawing
// through the toolbar's open action, accepts the scale confirmation window,
// prints the purpose, the banner and the counter, and takes screenshots of
// the window (OUT_DIR/purpose_banner.png) and of the learning-status page
// (OUT_DIR/learning_status.png). For the end-to-end check under a virtual display.
//   korvane_purpose_probe FOLDER OUT_DIR DRAWING SAVED_PURPOSE
// Prints "[purpose] …", "[combo] …", "[banner] shown|hidden", "[banner-text] …",
// "[stored] …", "[counter] …", "[shot] NAME saved|failed".
#include "probe_shots.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

namespace {

using probe::say;

void report(korvane::MainWindow* win) {
  say(QStringLiteral("[purpose] ") + QString::fromStdString(win->_view->_measure_purpose));
  say(QStringLiteral("[combo] ") + win->measure().widgets()._meas_purpose_combo->currentText());
  say(QStringLiteral("[banner] ") +
      (win->measure().widgets()._purpose_nudge->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden")));
  say(QStringLiteral("[banner-text] ") + win->measure().widgets()._purpose_nudge_label->text());
  say(QStringLiteral("[stored] ") +
      korvane::SettingsStore(korvane::SettingsScope::Program).value(QStringLiteral("measure_purpose")).toString());
  say(QStringLiteral("[counter] ") + win->measure().widgets()._meas_learn_label->text());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  probe::out_dir() = QString::fromLocal8Bit(argv[2]);
  const QString saved = QString::fromLocal8Bit(argv[4]);
  korvane::StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  options.fetch = [](korvane::FetchCancel&) -> korvane::VersionRecord { throw std::runtime_error("no network"); };
  options.make_window = [saved] {
    {
      // What the previous session left.
      korvane::SettingsStore s(korvane::SettingsScope::Program);
      s.set_value(QStringLiteral("measure_purpose"), saved);
      s.sync();
      korvane::SettingsStore main(korvane::SettingsScope::Main);
      main.set_value(QStringLiteral("welcome_guide_shown"), true);
      main.sync();
    }
    auto w = std::make_unique<korvane::MainWindow>();
    korvane::MainWindow* win = w.get();
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        emit win->_view->learningRecorded(QStringLiteral("accept"), 1, QStringLiteral("click"));
        QTimer::singleShot(800, win, [win] {
          report(win);
          probe::shot(QStringLiteral("purpose_banner"));
          auto* page = new QTextBrowser;
          page->setAttribute(Qt::WA_DeleteOnClose);
          page->setWindowTitle(QStringLiteral("📊 学習状況"));
          page->resize(760, 900);
          page->setHtml(win->learning()._build_learning_status_html());
          page->show();
          QTimer::singleShot(500, win, [win, page] {
            probe::shot(QStringLiteral("learning_status"));
            page->close();
            win->close();
          });
        });
      });
    });
    return w;
  };
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}
