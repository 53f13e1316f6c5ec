// Picking and snapping on a large generated drawing: the hit test of a
// click and the hover snap of a mouse move on 300,000 entities, with a clean
// spatial grid and with a dirty one (every figure tested).
#include "core/canvas/canvas_model.h"
#include "core/canvas/hit_tester.h"
#include "core/canvas/snap_engine.h"
#include "generated_drawing.h"

#include <benchmark/benchmark.h>

namespace {

using namespace korvane;

class BenchCanvas : public CanvasModel {
 protected:
  PixelSize _widget_size() const override { return {1600, 1000}; }
};

BenchCanvas& canvas() {
  static BenchCanvas* c = [] {
    auto* m = new BenchCanvas;
    m->set_entities(bench_drawing::generated_drawing(300000));
    m->_fit_view();
    // zoomed in 8 times about the centre, as when picking
    const double cx = 800, cy = 500, zoom = 8;
    m->_scale *= zoom;
    m->_offset = {cx - (cx - m->_offset.x) * zoom, cy - (cy - m->_offset.y) * zoom};
    return m;
  }();
  return *c;
}

const char* grid_label(bool dirty) { return dirty ? "dirty grid" : "clean grid"; }

void BM_HitTest(benchmark::State& state) {
  BenchCanvas& m = canvas();
  const bool dirty = state.range(0) != 0;
  m._spatial_grid->_dirty = dirty;
  const PointMap to_screen = [&m](double x, double y) { return m._to_screen(x, y); };
  const PointMap to_dxf = [&m](double x, double y) { return m._to_dxf(x, y); };
  std::size_t hits = 0;
  double x = 700;
  for (auto _ : state) {
    x = x > 900 ? 700 : x + 7;
    const EntityList r =
        HitTester::hit_entities({x, 500}, m.entities, to_screen, m._hidden_layers, true, m._spatial_grid.get(), to_dxf);
    hits += r.size();
    benchmark::DoNotOptimize(hits);
  }
  m._spatial_grid->_dirty = false;
  state.SetLabel(grid_label(dirty));
}
BENCHMARK(BM_HitTest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_HoverSnap(benchmark::State& state) {
  BenchCanvas& m = canvas();
  const bool dirty = state.range(0) != 0;
  m._spatial_grid->_dirty = dirty;
  double x = 700;
  long long changes = 0;
  for (auto _ : state) {
    x = x > 900 ? 700 : x + 3;
    changes += m._update_hover_snap({x, 500}) ? 1 : 0;
    benchmark::DoNotOptimize(changes);
  }
  m._spatial_grid->_dirty = false;
  state.SetLabel(grid_label(dirty));
}
BENCHMARK(BM_HoverSnap)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
