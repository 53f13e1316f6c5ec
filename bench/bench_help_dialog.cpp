// Opening the help dialog from the window (offscreen): all 28 guide figures
// and the four mode figures painted, every page set and laid out at the
// dialog's text width, the learning status read from an empty store. The
// welcome guide's body (two figures, the page, the height fitted) beside it.
#include "offscreen_app.h"

#include "ui/window/guide_dialogs.h"
#include "ui/window/help_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/features/guides_controller.h"

#include <benchmark/benchmark.h>

#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

using namespace korvane;

// Lays every page out as the dialog would show it, then closes the dialog.
class LayOutPages : public bench_support::NoDialogs {
 public:
  int exec_dialog(QDialog& d) override {
    if (auto* help = qobject_cast<HelpDialog*>(&d)) {
      for (int i = 0; i < help->tabs()->count(); ++i) {
        auto* page = qobject_cast<QTextBrowser*>(help->tabs()->widget(i));
        if (!page) continue;
        page->document()->setTextWidth(860);
        heights += page->document()->size().height();
      }
    }
    return QDialog::Rejected;
  }
  double heights = 0;
};

MainWindow& window() {
  bench_support::offscreen_app();
  static MainWindow* w = [] {
    for (AppMode m : {AppMode::MEASURE, AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE}) {
      GuidesController::_mode_guide_shown_session().insert(m);
    }
    return new MainWindow;
  }();
  return *w;
}

void BM_OpenHelpDialog(benchmark::State& state) {
  MainWindow& w = window();
  LayOutPages prompts;
  ScopedPrompter scoped(&prompts);
  for (auto _ : state) {
    w.guides()._show_help_dialog();
  }
  benchmark::DoNotOptimize(prompts.heights);
  state.SetLabel("8 tabs, 32 figures");
}
BENCHMARK(BM_OpenHelpDialog)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WelcomeBody(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    WelcomeDialog welcome(&w, 10000);
    benchmark::DoNotOptimize(welcome.body()->minimumHeight());
  }
}
BENCHMARK(BM_WelcomeBody)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
