// A measure-mode range drag over the whole generated drawing of 50,000
// figures (offscreen canvas, learning store in a temporary folder): every
// figure tested by the "centroid" rule, about a third selected, their batch
// feedback written; the selection is cleared untimed between runs.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "ui/canvas/drawing_view.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>

namespace {

using namespace korvane;

void BM_RangeSelection50000(benchmark::State& state) {
  bench_support::offscreen_app();
  static QTemporaryDir store;
  setenv("KORVANE_LEARNING_DB_DIR", store.path().toLocal8Bit().constData(), 1);
  DrawingView v;
  v.resize(1600, 1000);
  v.set_entities(bench_drawing::generated_drawing(50000));
  v.app_mode = AppMode::MEASURE;
  v._scale = 1500.0 / 200000.0;
  v._offset = {50.0, 1000.0 - 50.0};
  const RectF all{0, 0, 1600, 1000};
  std::size_t selected = 0;
  for (auto _ : state) {
    v.measure_tool().apply_range_selection(all, false, false);
    state.PauseTiming();
    selected = 0;
    for (const EntityPtr& e : v.entities) {
      selected += e->selected;
      e->selected = false;
    }
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(v.entities.size());
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_RangeSelection50000)->Unit(benchmark::kMillisecond);

}  // namespace
