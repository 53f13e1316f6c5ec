// The window's handlers that run at every edit and every mode switch, on a
// generated drawing of 300,000 entities (offscreen widgets):
// - BM_OnEntitiesEdited: the edit notification (counter, selection list,
//   figure counts, refreshes);
// - BM_SwitchModeToMeasure: the switch back to the measure mode with 2,000
//   measured figures selected (the measure table aside).
#include "generated_drawing.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/features/mode_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/prompter.h"
#include "ui/window/features/undo_controller.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>

#include <memory>

namespace {

using namespace korvane;

// Guides and boxes never wait for an answer here.
class NoDialogs : public WidgetPrompter {
 public:
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString&, const QString&,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton d) override {
    return d;
  }
  int exec_dialog(QDialog&) override { return QDialog::Rejected; }
};

MainWindow& window() {
  static int argc = 1;
  static char name[] = "korvane_bench_window_modes";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  static NoDialogs prompts;
  static ScopedPrompter scoped(&prompts);
  static MainWindow* w = [] {
    (void)app;
    for (AppMode m : {AppMode::MEASURE, AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE}) {
      GuidesController::_mode_guide_shown_session().insert(m);
    }
    auto* win = new MainWindow;
    EntityList entities = bench_drawing::generated_drawing(300000);
    // 2,000 measured regions among them.
    for (int i = 0; i < 2000; ++i) {
      auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000 + i);
      const double x = (i % 50) * 1000.0, y = (i / 50) * 1000.0;
      e->points = {{x, y}, {x + 800, y}, {x + 800, y + 600}, {x, y + 600}};
      e->area = 480000.0;
      e->is_composed = true;
      e->is_measured_region = true;  // kept when the large drawing's composition waits
      e->selected = true;
      entities.push_back(e);
    }
    win->_view->set_entities(entities);
    return win;
  }();
  return *w;
}

void BM_OnEntitiesEdited(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    w.undo()._on_entities_edited();
    benchmark::DoNotOptimize(w.measure_table().selection().size());
  }
  state.counters["selected"] = static_cast<double>(w.measure_table().selection().size());
  state.counters["entities"] = static_cast<double>(w._view->entities.size());
}
BENCHMARK(BM_OnEntitiesEdited)->Unit(benchmark::kMillisecond);

void BM_SwitchModeToMeasure(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    state.PauseTiming();
    w.modes()._switch_mode(AppMode::EDIT);
    state.ResumeTiming();
    w.modes()._switch_mode(AppMode::MEASURE);
    benchmark::DoNotOptimize(w.measure_table().selection().size());
  }
  state.counters["selected"] = static_cast<double>(w.measure_table().selection().size());
}
BENCHMARK(BM_SwitchModeToMeasure)->Unit(benchmark::kMillisecond);

}  // namespace
