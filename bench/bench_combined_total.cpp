// The combined total after a rebuild: 2,000 figures in three groups (one
// deducting, one repeated, two floors), 500 closed manual shapes and 2,000
// distance segments, with two scale zones.
#include "bench_plans.h"
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/measure/combined_total.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace korvane {
namespace {

struct Scene {
  CanvasModel canvas;
  EntityList figures;
  ProjectInfo info;
};

// Figures and canvas must describe the same drawing, because the totals are computed from both;
// the figure list is therefore filled before it is handed to the canvas.
void build(Scene& s) {
  s.figures = bench::grid_figures(2000);
  s.canvas.set_entities(s.figures);
  s.canvas._base_scale = 50.0;
  // The zones lie side by side, x 0 to 100,000 and 100,000 to 200,000, both up to y 40,000.
  s.canvas._scale_zones = {ScaleZone{RectF{0, 0, 100000, 40000}, 50.0}, ScaleZone{RectF{100000, 0, 100000, 40000}, 100.0}};
  // Group 1 is the deducting one; group 2 is on the second floor and repeated 3 times.
  s.canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true},
                              MeasureGroup{2, "基準階", 2, false, 3}};
  for (int i = 0; i < 500; ++i) {
    auto m = std::make_shared<ManualShape>(i);
    // Squares of 1000 at a pitch of 1500 never overlap, and from y 50,000 up they lie outside both
    // scale zones.
    const double x = i * 1500.0;
    m->vertices = {{x, 50000}, {x + 1000, 50000}, {x + 1000, 51000}, {x, 51000}};
    m->closed = true;
    m->group_id = 0;
    m->compute_area();
    s.canvas._manual_shapes.push_back(m);
  }
  for (int g = 0; g < 4; ++g) {
    auto grp = std::make_shared<DistanceGroup>();
    grp->name = "距離" + std::to_string(g + 1);
    for (int i = 0; i < 500; ++i) {
      // Segments of 250 at a pitch of 300 leave gaps of 50; each group adds up to 500 × 250 =
      // 125,000.
      const double x = i * 300.0;
      grp->segments.push_back(DistanceSegment{{x, -1000.0 * g}, {x + 250, -1000.0 * g}, 250.0});
    }
    grp->deduct = g == 3;
    s.canvas._dist_groups.push_back(grp);
  }
  s.info.site_area_m2 = 5000.0;
  s.info.allowed_bcr = 60.0;
  s.info.allowed_far = 200.0;
}

// The scene is built once outside the loop; the timing covers the totals and both texts made from
// them.
void BM_CombinedTotal(benchmark::State& state) {
  Scene s;
  build(s);
  for (auto _ : state) {
    const CombinedTotals t = compute_combined_totals(s.figures, s.canvas, s.info, "truncate");
    std::string text = combined_summed_text(t) + combined_breakdown_text(t);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CombinedTotal)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane

