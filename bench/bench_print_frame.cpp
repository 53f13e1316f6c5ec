// The image renderers on the 300,000-entity generated drawing: the print
// frame's A3 page at 600 dpi (capped at 8000 px) with its extra peak memory,
// and the fit snapshot of every figure at 2200 px.
#include "ui/canvas/drawing_view.h"
#include "generated_drawing.h"
#include "offscreen_app.h"
#include "proc_memory.h"

#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

namespace {

using namespace korvane;
using bench_drawing::generated_drawing;

DrawingView& view() {
  bench_support::offscreen_app();
  static DrawingView* v = [] {
    auto* dv = new DrawingView;
    dv->resize(1600, 1000);
    dv->set_entities(generated_drawing(300000));
    dv->_fit_view();
    return dv;
  }();
  return *v;
}

void BM_RenderPrintAreaA3At600(benchmark::State& state) {
  DrawingView& v = view();
  v._print_frame_paper = "A3";
  v._print_frame_orient = "landscape";
  v._print_frame_aspect_lock = true;
  v.tools().print_frame.place();
  double extra_mb = 0.0;
  for (auto _ : state) {
    const long base = bench_support::status_kb("VmRSS:");
    bench_support::reset_peak();
    QImage img = v.images().render_print_area(600, false);
    benchmark::DoNotOptimize(img.bits());
    extra_mb = std::max(extra_mb, (bench_support::status_kb("VmHWM:") - base) / 1024.0);
  }
  state.counters["extra_peak_MB"] = extra_mb;
}
BENCHMARK(BM_RenderPrintAreaA3At600)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RenderFitSnapshot2200(benchmark::State& state) {
  DrawingView& v = view();
  for (auto _ : state) {
    QImage img = v.images().render_fit_snapshot(2200);
    benchmark::DoNotOptimize(img.bits());
  }
}
BENCHMARK(BM_RenderFitSnapshot2200)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
