// Speed of the volume and slope summaries: the measure table builds both on
// every rebuild.
#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"

#include <benchmark/benchmark.h>

using namespace korvane;

namespace {

// 2,000 measured rectangles in four groups (two with thickness and slope),
// every fifth with its own overrides, two scale zones, and 500 closed
// manual shapes with thickness and slope by group or by shape.
struct AddonDrawing {
  CanvasModel canvas;
  EntityList figures;
  ManualShapeList shapes;
  std::map<int, std::string> names;

  AddonDrawing() {
    canvas._base_scale = 50.0;
    // The two zones lie side by side, x 0 to 200000 and 200000 to 400000. The last rectangle
    // column left of the border ends at 198000 and the next starts at 200000, so no rectangle
    // straddles it.
    for (double x : {0.0, 200000.0}) {
      ScaleZone z;
      z.rect = {x, 0, 200000, 200000};
      z.scale = x == 0.0 ? 100.0 : 150.0;
      canvas._scale_zones.push_back(z);
    }
    canvas._measure_groups = {{0, "土間", 1}, {1, "屋根", 1}, {2, "吹抜", 1}, {3, "その他", 1}};
    canvas._measure_groups[0].thickness_mm = 150.0;
    canvas._measure_groups[1].slope_ratio = 0.4;
    canvas._measure_groups[2].thickness_mm = 150.0;
    canvas._measure_groups[2].deduct = true;
    // A group's position in the vector equals its id here, so g serves as both index and key. Keep
    // the two in step when adding a group.
    for (int g = 0; g < 4; ++g) names[g] = canvas._measure_groups[static_cast<std::size_t>(g)].name;
    for (int i = 0; i < 2000; ++i) {
      const double x = (i % 50) * 8000.0;
      const double y = (i / 50) * 5000.0;
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      e->points = {{x, y}, {x + 6000, y}, {x + 6000, y + 4000}, {x, y + 4000}};
      // Area and centroid are written by hand and must follow the points: 6000 x 4000 = 24e6.
      e->area = 24e6;
      e->centroid = {x + 3000, y + 2000};
      e->selected = true;
      e->measure_group = i % 4;
      figures.push_back(e);
    }
    canvas.entities = figures;
    // Steps of 5 against groups of 4 spread the 400 overrides evenly: i = 0, 5, 10, 15 fall in
    // groups 0, 1, 2, 3.
    for (int i = 0; i < 2000; i += 5) {
      set_override(canvas._measure_thickness_overrides, *figures[static_cast<std::size_t>(i)], 200.0, &figures, true);
      set_override(canvas._measure_slope_overrides, *figures[static_cast<std::size_t>(i)], 0.5, &figures, false);
    }
    canvas._manual_groups = {ManualGroup{0, "手動1"}, ManualGroup{1, "手動2"}};
    canvas._manual_groups[0].thickness_mm = 100.0;
    canvas._manual_groups[1].slope_ratio = 0.3;
    for (int i = 0; i < 500; ++i) {
      auto s = std::make_shared<ManualShape>(i);
      const double x = (i % 25) * 9000.0;
      // Starting at y = 300000 keeps the manual shapes outside both scale zones, which end at
      // 200000.
      const double y = 300000.0 + (i / 25) * 6000.0;
      s->vertices = {{x, y}, {x + 5000, y}, {x + 5000, y + 3000}, {x, y + 3000}};
      s->closed = true;
      s->compute_area();
      s->group_id = i % 2;
      // Because 7 is odd, shapes with their own slope alternate between both groups: 0, 7, 14 go
      // to groups 0, 1, 0.
      if (i % 7 == 0) s->slope_ratio = 0.6;
      shapes.push_back(s);
    }
  }
};

// The drawing is built once before the loop, so only the two builders are timed.
void BM_VolumeAndSlopeRows(benchmark::State& state) {
  AddonDrawing d;
  for (auto _ : state) {
    VolumeRows v = build_volume_rows(d.figures, d.shapes, &d.canvas, &d.names, &d.canvas._manual_groups);
    SlopeRows s = build_slope_rows(d.figures, d.shapes, &d.canvas, &d.names, &d.canvas._manual_groups);
    benchmark::DoNotOptimize(v.total_m3);
    benchmark::DoNotOptimize(s.total_m2);
  }
}
BENCHMARK(BM_VolumeAndSlopeRows)->Unit(benchmark::kMillisecond);

}  // namespace
