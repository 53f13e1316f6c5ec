// Speed of the line roles of a plan: the classification of the generated
// plan of 20,000 lines, of a drawing of about 400,000 entities (the plan
// repeated 20 times side by side) and of the generated 400,000-entity
// drawing the canvas benchmarks use (lines, arcs, rectangles, texts,
// circles and hatches strewn over the sheet, so many lines pair up), on one
// thread and on the worker's threads; and the GUI thread's share when the
// classification starts on a worker.
#include "generated_drawing.h"
#include "generated_plan.h"

#include "core/picking/line_roles.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace korvane;

using bench_plan::repeated_plan;

// range(0): 1 or 20 copies of the plan, 0 for the generated drawing;
// range(1): the most threads (0: as the machine allows).
void BM_ClassifyLineRoles(benchmark::State& state) {
  static const EntityList one = repeated_plan(1);
  static const EntityList many = repeated_plan(20);
  static const EntityList drawing = bench_drawing::generated_drawing(400000);
  const EntityList& list = state.range(0) == 1 ? one : state.range(0) == 20 ? many : drawing;
  std::size_t bounding = 0, closures = 0;
  for (auto _ : state) {
    const auto roles = LineRoles::classify(list, 1.0, static_cast<unsigned>(state.range(1)));
    bounding = roles->bounding_count;
    closures = roles->closure_count;
    benchmark::DoNotOptimize(roles);
  }
  state.counters["entities"] = static_cast<double>(list.size());
  state.counters["bounding"] = static_cast<double>(bounding);
  state.counters["closures"] = static_cast<double>(closures);
}
BENCHMARK(BM_ClassifyLineRoles)
    ->Args({1, 0})
    ->Args({20, 1})
    ->Args({20, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a click pays to know that the kept roles still hold: a comparison of
// the line work's generation (the roles of 412,000 entities kept).
void BM_KeptRolesCheck(benchmark::State& state) {
  static const EntityList many = repeated_plan(20);
  LineRolesCache cache;
  current_line_roles(cache, many, 1.0, 7);
  for (auto _ : state) benchmark::DoNotOptimize(current_line_roles(cache, many, 1.0, 7));
  state.counters["entities"] = static_cast<double>(many.size());
}
BENCHMARK(BM_KeptRolesCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

// What the GUI thread spends when a drawing of about 400,000 entities opens:
// the copy the worker classifies (the classification itself runs beside).
void BM_StartLineRolesOnWorker(benchmark::State& state) {
  static const EntityList many = repeated_plan(20);
  double waited_ms = 0.0;
  for (auto _ : state) {
    LineRolesCache cache;
    start_line_roles(cache, many, 1.0, 1);
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(current_line_roles(cache, many, 1.0, 1));
    waited_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(many.size());
  state.counters["worker_ms"] = waited_ms;
}
BENCHMARK(BM_StartLineRolesOnWorker)->Iterations(3)->Unit(benchmark::kMillisecond);
