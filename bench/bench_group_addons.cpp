// What the add-on quantities cost:
// - BM_MeasureTableRebuild/0 and /1: the window's measure table rebuild of
//   2,000 selected figures in three groups, without add-ons and with a
//   thickness and a slope on every group (the ratio of the two is the
//   price of the add-ons);
// - BM_SetOverride: one figure's thickness written into a map of 10,000
//   entries (area keys, marks and older position keys).
#include "offscreen_app.h"

#include "core/measure/measure_table.h"
#include "core/tools/override_keys.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <benchmark/benchmark.h>

#include <QDialog>
#include <QTableWidget>

#include <memory>

using namespace korvane;

namespace {

EntityList install_figures(CanvasModel& canvas, int n) {
  EntityList figs;
  for (int i = 0; i < n; ++i) {
    const double x = (i % 50) * 8000.0, y = (i / 50) * 5000.0;
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    e->points = {{x, y}, {x + 6000, y}, {x + 6000, y + 4000}, {x, y + 4000}};
    e->area = 24e6 + i;
    e->centroid = {x + 3000, y + 2000};
    e->measure_group = i % 3;
    e->subtract = i % 17 == 0;
    e->selected = true;
    figs.push_back(e);
  }
  canvas.set_entities(figs);
  canvas._base_scale = 50.0;
  canvas._scale_zones = {ScaleZone{RectF{0, 0, 200000, 1e6}, 100.0}};
  canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true}, MeasureGroup{2, "基準階", 2}};
  canvas.figure_number_map();
  return figs;
}


void BM_MeasureTableRebuild(benchmark::State& state) {
  bench_support::offscreen_app();
  bench_support::install_no_dialogs();
  MainWindow window;
  const EntityList figs = install_figures(*window._view, 2000);
  if (state.range(0) == 1) {
    for (MeasureGroup& g : window._view->_measure_groups) {
      g.thickness_mm = 150.0;
      g.slope_ratio = 0.4;
    }
  }
  window.measure_table().selection() = figs;
  for (auto _ : state) {
    window.measure_table()._update_table(figs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::DoNotOptimize(window.measure_table().widgets()._table->rowCount());
  }
}
BENCHMARK(BM_MeasureTableRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The table model alone for the same figures.
void BM_BuildMeasureTable(benchmark::State& state) {
  CanvasModel canvas;
  const EntityList figs = install_figures(canvas, 2000);
  if (state.range(0) == 1) {
    for (MeasureGroup& g : canvas._measure_groups) {
      g.thickness_mm = 150.0;
      g.slope_ratio = 0.4;
    }
  }
  for (auto _ : state) {
    MeasureTable t = build_measure_table(figs, canvas, {1e-06, "truncate"});
    benchmark::DoNotOptimize(t.total);
  }
}
BENCHMARK(BM_BuildMeasureTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SetOverride(benchmark::State& state) {
  OverrideMap map;
  for (int i = 0; i < 10000; ++i) {
    const double x = i * 10.0, y = (i % 97) * 3.0;
    if (i % 3 == 0) map[pos_key(x, y)] = 120.0;
    else map[area_key(x, y, 1e6 + i)] = 150.0;
  }
  DrawingEntity ent("LWPOLYLINE", 1);
  ent.centroid = {5000.0, 12.0};
  ent.area = 2.5e6;
  double v = 100.0;
  for (auto _ : state) {
    set_override(map, ent, v, nullptr, true);
    v = v == 100.0 ? 200.0 : 100.0;
  }
  state.counters["entries"] = static_cast<double>(map.size());
}
BENCHMARK(BM_SetOverride)->Unit(benchmark::kMicrosecond);

}  // namespace
