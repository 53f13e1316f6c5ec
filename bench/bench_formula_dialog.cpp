// The calculation-basis window for 500 measured figures of 20 vertices and
// 200 manual shapes, with two scale zones: the panes as data, and the whole
// window with its widgets (offscreen).
#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"
#include "core/formula/basis_panes.h"
#include "core/formula/formula_builder.h"
#include "offscreen_app.h"
#include "ui/dialogs/formula_dialog.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace korvane {
namespace {

// Times the calculation-basis panes first as plain data and then inside the finished dialog, both
// over one shared drawing. The drawing is filled on the first request and handed out by reference
// afterwards, and each benchmark fetches it before its loop, so the filling stays out of the
// measured time. The input refers back to the canvas stored beside it, so the two have to stay
// together in memory.
struct Scene {
  CanvasModel canvas;
  BasisPaneInput in;
};

Scene& scene() {
  static std::unique_ptr<Scene> made;
  if (made) return *made;
  made = std::make_unique<Scene>();
  Scene& s = *made;
  {
    EntityList figures;
    for (int i = 0; i < 500; ++i) {
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      // Fifty columns by ten rows, 3000 apart: figure 120 has its centre at (60000, 6000). The
      // largest radius is 1200, so neighbours never touch.
      const double cx = (i % 50) * 3000.0, cy = (i / 50) * 3000.0;
      for (int k = 0; k < 20; ++k) {
        // The radius alternates between 1200 and 1000 every 18 degrees, which gives a concave star
        // rather than a regular polygon.
        const double t = k * 2 * M_PI / 20, r = k % 2 ? 1000.0 : 1200.0;
        e->points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
      }
      e->area = FormulaBuilder::polygon_area(e->points);
      e->centroid = {cx, cy};
      e->measure_group = i % 3;
      e->selected = true;
      e->formula = i % 2 ? FormulaBuilder::for_sansa(e->points, e->area) : FormulaBuilder::for_polygon(e->points, e->area);
      figures.push_back(e);
    }
    s.canvas.set_entities(figures);
    s.canvas._base_scale = 50.0;
    s.canvas._scale_zones = {ScaleZone{RectF{-2000, -2000, 80000, 40000}, 50.0},
                             ScaleZone{RectF{78000, -2000, 80000, 40000}, 100.0}};
    s.canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true},
                                MeasureGroup{2, "基準階", 2, false, 3}};
    for (int i = 0; i < 200; ++i) {
      auto m = std::make_shared<ManualShape>(i);
      // Squares of 1000 every 1500 leave gaps of 500, and y = 50000 keeps them clear of the
      // figures, which end at 28200.
      const double x = i * 1500.0;
      m->vertices = {{x, 50000}, {x + 1000, 50000}, {x + 1000, 51000}, {x, 51000}};
      m->closed = true;
      m->compute_area();
      s.canvas._manual_shapes.push_back(m);
    }
    s.in.entities = figures;
    s.in.manual_shapes = s.canvas._manual_shapes;
    s.in.measure_groups = s.canvas._measure_groups;
    s.in.canvas = &s.canvas;
  }
  return s;
}

void BM_BasisPanes(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    BasisPanes p = build_basis_panes(s.in);
    benchmark::DoNotOptimize(p.basis.size());
  }
}
BENCHMARK(BM_BasisPanes)->Unit(benchmark::kMillisecond);

void BM_FormulaDialog(benchmark::State& state) {
  bench_support::offscreen_app();
  Scene& s = scene();
  for (auto _ : state) {
    // Construction and destruction both fall inside the pass; the dialog is neither shown nor run
    // here.
    FormulaDialog dlg(s.in, nullptr);
    benchmark::DoNotOptimize(dlg._tabs);
  }
}
BENCHMARK(BM_FormulaDialog)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
