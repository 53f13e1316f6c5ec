// Measure templates from the window: saving a template of 500 measure and
// 500 manual groups and merging it back into the same window, and building
// the tools menu (offscreen widgets).
#include "offscreen_app.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/measure_templates_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>

namespace {

using namespace korvane;


MainWindow& window() {
  bench_support::offscreen_app();
  // The prompter is installed before the window is built, so a dialog raised during construction
  // is answered too. Both objects are static and stay in place for the benchmarks that follow.
  static bench_support::NoDialogs prompts;
  static ScopedPrompter scoped(&prompts);
  static MainWindow* w = [] {
    for (AppMode m : {AppMode::MEASURE, AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE})
      GuidesController::_mode_guide_shown_session().insert(m);
    auto* win = new MainWindow;
    auto& v = *win->_view;
    // Whatever groups the new window holds are dropped, so ids 0 to 499 are unique and each list
    // has exactly 500 entries.
    v._measure_groups.clear();
    v._manual_groups.clear();
    for (int i = 0; i < 500; ++i) {
      v._measure_groups.push_back({i, "計測グループ" + std::to_string(i), 1 + i % 3, i % 7 == 0, 1 + i % 2, 150.0, 0.4});
      v._manual_groups.push_back({i, "手動グループ" + std::to_string(i), i % 5 == 0, 1, 0.0, 0.0});
    }
    // 499 is the highest id given out above. Change it together with the loop's length.
    v._measure_grp_counter = v._manual_grp_counter = 499;
    return win;
  }();
  return *w;
}

// Times the write and the read back together. The window is not reset between iterations, so each
// save starts from what the last merge left. The groups counter shows the effect: it stays at
// 1,000 if merging adds nothing.
void BM_SaveThenMergeTemplate(benchmark::State& state) {
  MainWindow& w = window();
  // Removed with its contents when the benchmark function returns.
  QTemporaryDir dir;
  const QString path = QDir(dir.path()).filePath(QStringLiteral("t.kvtpl"));
  for (auto _ : state) {
    w.templates()._save_measure_template(path, QStringLiteral("bench"));
    benchmark::DoNotOptimize(w.templates()._load_measure_template(path, "merge"));
  }
  state.counters["groups"] = static_cast<double>(w._view->_measure_groups.size() + w._view->_manual_groups.size());
}
BENCHMARK(BM_SaveThenMergeTemplate)->Unit(benchmark::kMillisecond);

void BM_BuildToolsMenu(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    // The menu is deleted at the end of each iteration, so its destruction is part of the timing
    // and menus don't pile up over a long run.
    std::unique_ptr<QMenu> menu(w.tool_windows()._build_tools_menu());
    benchmark::DoNotOptimize(menu->actions().size());
  }
}
BENCHMARK(BM_BuildToolsMenu)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
