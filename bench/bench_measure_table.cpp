// Speed of the measure table rebuild: the measure table's _update_table (rows,
// cells, row buttons, totals) for 400 and 2,000 selected figures in three
// groups with a deduct group, a ×3 group, zones and add-on values, and the
// table model alone (core/measure) for the same figures.
#include "offscreen_app.h"
#include "core/measure/measure_table.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/main_window.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

using namespace korvane;

namespace {

QApplication& app() { return bench_support::offscreen_app(); }

// `n` rectangles in three groups on `canvas`, all selected and numbered.
EntityList install_figures(CanvasModel& canvas, int n) {
  EntityList figs;
  for (int i = 0; i < n; ++i) {
    const double x = (i % 50) * 8000.0, y = (i / 50) * 5000.0;
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    e->points = {{x, y}, {x + 6000, y}, {x + 6000, y + 4000}, {x, y + 4000}};
    e->area = 24e6 + i;
    e->centroid = {x + 3000, y + 2000};
    e->measure_group = i % 3;
    e->is_composed = i % 2 == 0;
    e->subtract = i % 17 == 0;
    figs.push_back(e);
  }
  canvas.set_entities(figs);
  for (const EntityPtr& e : figs) e->selected = true;
  canvas._base_scale = 50.0;
  canvas._scale_zones = {ScaleZone{RectF{0, 0, 200000, 1e6}, 100.0}};
  canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true},
                            MeasureGroup{2, "基準階", 2, false, 3}};
  canvas._measure_groups[0].thickness_mm = 150.0;
  canvas._measure_groups[2].slope_ratio = 0.4;
  canvas.figure_number_map();
  return figs;
}

void BM_UpdateTable(benchmark::State& state) {
  app();
  MainWindow window;
  const EntityList figs = install_figures(*window._view, static_cast<int>(state.range(0)));
  window.measure_table().selection() = figs;
  for (auto _ : state) {
    window.measure_table()._update_table(figs);
    // The replaced row widgets are deleted by the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    benchmark::DoNotOptimize(window.measure_table().widgets()._table->rowCount());
  }
  state.counters["rows"] = window.measure_table().widgets()._table->rowCount();
}
BENCHMARK(BM_UpdateTable)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_BuildMeasureTable(benchmark::State& state) {
  CanvasModel canvas;
  const EntityList figs = install_figures(canvas, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MeasureTable t = build_measure_table(figs, canvas, {1e-06, "truncate"});
    benchmark::DoNotOptimize(t.total);
  }
}
BENCHMARK(BM_BuildMeasureTable)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
