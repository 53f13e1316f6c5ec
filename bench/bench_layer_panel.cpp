// The layer panel:
// - BM_RefreshLayerPanel: the rows of 300,000 entities on 500 layers;
// - BM_HideAllThenShowAll: "全非表示" then "全表示" on the 300,000-entity
//   generated drawing, each followed by its repaint;
// - BM_TwoRepaints: the two repaints alone, to compare with.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace korvane;

// Times the layer panel's row refresh, and a hide-all and show-all round through its buttons
// against the bare repaints. Each benchmark asks for the application first, because Qt needs one
// before any widget exists. The windows are made once, filled with 300,000 entities and kept until
// the process ends; the last two benchmarks share one, so whatever layer state a pass leaves
// behind is what the next one meets.
QApplication& app() { return bench_support::offscreen_app(); }

MainWindow& window_with(EntityList list) {
  auto* w = new MainWindow;
  w->resize(1400, 900);
  w->show();
  w->_view->set_entities(std::move(list));
  QApplication::processEvents();
  return *w;
}

void BM_RefreshLayerPanel(benchmark::State& state) {
  app();
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the costly window from being built again.
  static MainWindow& win = [] -> MainWindow& {
    EntityList list = bench_drawing::generated_drawing(300000);
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->layer = "L" + std::to_string(i % 500);
    return window_with(std::move(list));
  }();
  for (auto _ : state) win.layers()._refresh_layer_panel();
  state.counters["rows"] = static_cast<double>(win.layers().layer_checkboxes().size());
}
BENCHMARK(BM_RefreshLayerPanel)->Unit(benchmark::kMillisecond);

MainWindow& generated_window() {
  static MainWindow& win = [] -> MainWindow& {
    MainWindow& w = window_with(bench_drawing::generated_drawing(300000));
    w.layers()._refresh_layer_panel();
    return w;
  }();
  return win;
}

void BM_HideAllThenShowAll(benchmark::State& state) {
  app();
  MainWindow& win = generated_window();
  for (auto _ : state) {
    win.layers().widgets().none_btn->click();
    // repaint() paints at once, whereas update() could merge both states into a single later
    // paint.
    win._view->repaint();
    win.layers().widgets().all_btn->click();
    win._view->repaint();
  }
}
BENCHMARK(BM_HideAllThenShowAll)->Unit(benchmark::kMillisecond);

void BM_TwoRepaints(benchmark::State& state) {
  app();
  MainWindow& win = generated_window();
  for (auto _ : state) {
    // The hidden set is written directly, so no button handler runs, and it is cleared again
    // before the pass ends.
    win._view->_hidden_layers = {"壁", "建具", "寸法", "文字", "家具", "通り芯", "設備", "0"};
    win._view->repaint();
    win._view->_hidden_layers.clear();
    win._view->repaint();
  }
}
BENCHMARK(BM_TwoRepaints)->Unit(benchmark::kMillisecond);

}  // namespace
