// The measurement entities of the DXF output for a large measured drawing:
// 10,000 figures of 8 vertices in notation ④ (labels, areas, vertex
// numbers, markers and edge lengths).
#include "dxf_bench_file.h"

#include "core/canvas/canvas_model.h"
#include "io/dxf/dxf_document.h"
#include "io/writeback/dxf_writeback.h"
#include "io/writeback/measurement_dxf_text.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace korvane {
namespace {

EntityList l_rooms(int count) {
  EntityList ents;
  for (int i = 0; i < count; ++i) {
    const double x = (i % 100) * 5000.0, y = (i / 100) * 5000.0;
    // An L-shaped room of 8 vertices.
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    e->points = {{x, y}, {x + 4000, y}, {x + 4000, y + 2000}, {x + 3000, y + 2000},
                 {x + 3000, y + 3000}, {x + 1000, y + 3000}, {x + 1000, y + 2000}, {x, y + 2000}};
    e->area = 4000.0 * 2000 + 2000.0 * 1000;
    e->centroid = {x + 2000, y + 1500};
    e->is_closed = true;
    e->_bbox = BBox{x, y, x + 4000, y + 3000};
    ents.push_back(e);
  }
  return ents;
}

void BM_MeasurementDxfText(benchmark::State& state) {
  CanvasModel canvas;
  const EntityList ents = l_rooms(10000);
  canvas.set_entities(ents);
  for (const EntityPtr& e : ents) e->selected = true;
  canvas._dxf_vtx_mode = 3;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = build_measurement_dxf_text(canvas, {});
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_MeasurementDxfText)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole save of an unedited 70 MB drawing with 2,000 measured figures:
// the measurement text, the copy, the layers, the append and the move
// over the target.
void BM_DxfSaveLarge(benchmark::State& state) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("korvane_bench_dxf_save_" + std::to_string(::getpid()) + ".dxf")).string();
  bench::write_large_dxf(path);
  const auto doc = dxf::Document::read_file(path);
  CanvasModel canvas;
  const EntityList ents = l_rooms(2000);
  canvas.set_entities(ents);
  for (const EntityPtr& e : ents) e->selected = true;
  canvas._dxf_vtx_mode = 3;
  const std::string out = path + ".out.dxf";
  DxfOutputSource src{doc, path, "dxf", std::string("utf-8"), false};
  for (auto _ : state) {
    write_dxf_output(src, {}, {}, build_measurement_dxf_text(canvas, {}), out);
  }
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
  std::filesystem::remove(out);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DxfSaveLarge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace korvane
