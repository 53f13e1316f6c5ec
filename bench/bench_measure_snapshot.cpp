// The costs a measure click pays whatever room it finds, on a canvas of
// 480,000 figures with 40 of them measured and 10 excluded: a read of the
// kept figure lists with the list unchanged and after one selection change,
// and the measure history's snapshot before the click changes anything.
#include "core/canvas/canvas_model.h"
#include "core/canvas/measure_undo.h"
#include "generated_drawing.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace {

using namespace korvane;

constexpr int kFigures = 480000;

CanvasModel& canvas() {
  static CanvasModel* c = [] {
    auto* out = new CanvasModel;
    out->entities = bench_drawing::generated_drawing(kFigures);
    const std::size_t n = out->entities.size();
    for (std::size_t k = 0; k < 40; ++k) {
      const EntityPtr& e = out->entities[(k * 7919 + 13) % n];
      e->selected = true;
      e->measure_group = static_cast<int>(k % 3);
      if (k % 4 == 0) e->subtract = true;
    }
    out->kept_figures();
    return out;
  }();
  return *c;
}

void BM_KeptListsRead(benchmark::State& state) {
  CanvasModel& c = canvas();
  for (auto _ : state) benchmark::DoNotOptimize(c.kept_figures().selected().size());
  state.counters["figures"] = static_cast<double>(c.entities.size());
}
BENCHMARK(BM_KeptListsRead)->Unit(benchmark::kMicrosecond);

// One figure's selection flips between reads, as a click's toggle does.
void BM_KeptListsReadAfterAToggle(benchmark::State& state) {
  CanvasModel& c = canvas();
  const EntityPtr& e = c.entities[c.entities.size() / 2];
  for (auto _ : state) {
    e->selected = !e->selected;
    benchmark::DoNotOptimize(c.kept_figures().selected().size());
  }
  if (e->selected) e->selected = false;
}
BENCHMARK(BM_KeptListsReadAfterAToggle)->Unit(benchmark::kMicrosecond);

void BM_MeasureSnapshot(benchmark::State& state) {
  CanvasModel& c = canvas();
  for (auto _ : state) {
    c.measure_save_snapshot();
    if (c._measure_undo_stack.size() > 100) c._measure_undo_stack.clear();
  }
  c._measure_undo_stack.clear();
}
BENCHMARK(BM_MeasureSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
