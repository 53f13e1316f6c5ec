// Corner repair on an offscreen canvas holding a generated plan-like drawing
// of 50,000 figures (so no region is composed after a repair):
// - BM_CornerConnectClick: the second Ctrl+click that joins two walls short of
//   their corner (the first click and the undo between runs untimed);
// - BM_CornerCutClick: the second Alt+click of a corner cut;
// - BM_BoxTrim3000: an Alt-drag box over 3,000 candidate lines (rooms whose
//   walls overshoot the walls they meet), undone between runs.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "core/canvas/measure_undo.h"
#include "ui/canvas/drawing_view.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace korvane;

EntityPtr line(long long id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {{x0, y0}, {x1, y1}};
  return e;
}

// The drawing and, far outside it, the corner to repair.
DrawingView& corner_view() {
  bench_support::offscreen_app();
  static std::unique_ptr<DrawingView> view = [] {
    auto v = std::make_unique<DrawingView>();
    v->resize(1600, 1000);
    EntityList list = bench_drawing::generated_drawing(50000);
    list.push_back(line(60001, 300000, 0, 300900, 0));
    list.push_back(line(60002, 301000, 100, 301000, 800));
    v->set_entities(std::move(list));
    v->app_mode = AppMode::MEASURE;
    v->_snap_enabled = false;
    v->_scale = 0.5;
    v->_offset = {100.0 - 0.5 * 300000, 500.0};
    v->_rebuild_spatial_index();
    return v;
  }();
  return *view;
}

QPointF at(const DrawingView& v, double x, double y) { return {x * v._scale + v._offset.x, -y * v._scale + v._offset.y}; }

void BM_CornerConnectClick(benchmark::State& state) {
  DrawingView& v = corner_view();
  for (auto _ : state) {
    state.PauseTiming();
    v.measure_tool().apply_click_toggle(at(v, 300900, 0), true, false);
    state.ResumeTiming();
    v.measure_tool().apply_click_toggle(at(v, 301000, 100), true, false);
    state.PauseTiming();
    if (v._measure_undo_stack.empty() || v._measure_undo_stack.back()->tag != "corner_extend")
      state.SkipWithError("no corner made");
    v.measure_undo();
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(v.entities.size());
}
BENCHMARK(BM_CornerConnectClick)->Unit(benchmark::kMillisecond);

void BM_CornerCutClick(benchmark::State& state) {
  DrawingView& v = corner_view();
  for (auto _ : state) {
    state.PauseTiming();
    v.measure_tool().apply_click_toggle(at(v, 300200, 0), false, true);
    state.ResumeTiming();
    v.measure_tool().apply_click_toggle(at(v, 301000, 500), false, true);
    state.PauseTiming();
    if (v._measure_undo_stack.empty() || v._measure_undo_stack.back()->tag != "corner_trim")
      state.SkipWithError("no cut made");
    v.measure_undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CornerCutClick)->Unit(benchmark::kMillisecond);

void BM_BoxTrim3000(benchmark::State& state) {
  bench_support::offscreen_app();
  DrawingView v;
  v.resize(1600, 1000);
  // 30 × 25 rooms of 800 × 800 on a 1,500 pitch, every wall running 150
  // units past both walls it meets: 3,000 lines, 6,000 whiskers.
  EntityList list;
  long long id = 0;
  for (int i = 0; i < 30; ++i) {
    for (int j = 0; j < 25; ++j) {
      const double x0 = i * 1500.0 + 100, y0 = j * 1500.0 + 100, x1 = x0 + 800, y1 = y0 + 800;
      list.push_back(line(++id, x0 - 150, y0, x1 + 150, y0));
      list.push_back(line(++id, x0 - 150, y1, x1 + 150, y1));
      list.push_back(line(++id, x0, y0 - 150, x0, y1 + 150));
      list.push_back(line(++id, x1, y0 - 150, x1, y1 + 150));
    }
  }
  v.set_entities(std::move(list));
  v.app_mode = AppMode::MEASURE;
  v._scale = 1000.0 / 40000.0;
  v._offset = {10.0, 990.0};
  v._rebuild_spatial_index();
  const QPointF a = at(v, 0, 37500), b = at(v, 45000, 0);
  const RectF box{a.x(), a.y(), b.x() - a.x(), b.y() - a.y()};
  std::size_t edits = 0;
  for (auto _ : state) {
    v.measure_tool().corner_trim_box(box);
    state.PauseTiming();
    if (!v._measure_undo_stack.empty()) {
      edits = v._measure_undo_stack.back()->edits.size();
      v.measure_undo();
    }
    state.ResumeTiming();
  }
  state.counters["lines"] = 3000;
  state.counters["edits"] = static_cast<double>(edits);
}
BENCHMARK(BM_BoxTrim3000)->Unit(benchmark::kMillisecond);

}  // namespace
