// Project open of a 300,000-figure drawing: load + restore + put-back of the
// save benchmark's project (2,000 measured figures, line edits, manual shapes,
// distances) onto the freshly loaded drawing, and the same for a file of the
// second generation (2,000 position records, 5,000 saved selections whose ids
// all miss). The drawing's own load is korvane_bench_load's.
#include "io/project/project_putback.h"
#include "io/project/project_serializer.h"
#include "io/platform/recovery_save.h"

#include "generated_drawing.h"
#include "project_bench_canvas.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

using namespace korvane;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

struct RestoreFixture {
  fs::path folder = fs::temp_directory_path() / ("korvane_bench_restore_" + std::to_string(::getpid()));
  std::string current = (folder / "current.dxfprj").string();
  std::string older = (folder / "older.dxfprj").string();

  RestoreFixture() {
    fs::create_directories(folder);
    CanvasModel canvas;
    canvas.set_entities(bench_drawing::generated_drawing(300000));
    bench_project::add_working_state(canvas);
    canvas._measure_groups = {MeasureGroup{0, "グループ1"}, MeasureGroup{1, "二階"}, MeasureGroup{2, "三階"}};
    ProjectSerializer::save(current, "", "", canvas, std::nullopt, std::nullopt, false);

    // The older form: position records and saved selections under ids that
    // are no longer there.
    Json d = Json::parse(std::ifstream(current));
    d.erase("measured_regions");
    d["app_version"] = "v6.0.0";
    Json sel = Json::array();
    int n = 0;
    for (const EntityPtr& e : canvas.entities) {
      if (e->entity_type != "LWPOLYLINE" || n >= 5000) continue;
      Json r{{"id", 10'000'000 + n}, {"fp", ProjectSerializer::_entity_fingerprint(*e)}, {"measure_group", 0}};
      sel.push_back(std::move(r));
      ++n;
    }
    d["selected_entities"] = sel;
    std::ofstream(older) << d.dump();
  }
  ~RestoreFixture() { fs::remove_all(folder); }
};

// A project as a real take-off saves it: the measured figures real-shaped
// rooms with their calculation bases, composed regions and their learning
// data, saved through the save command's own road.
struct RealShapedFixture {
  fs::path folder = fs::temp_directory_path() / ("korvane_bench_real_" + std::to_string(::getpid()));
  std::string path = (folder / "rooms.dxfprj").string();

  RealShapedFixture() {
    fs::create_directories(folder);
    CanvasModel canvas;
    canvas.set_entities(bench_drawing::generated_drawing(300000));
    bench_project::add_working_state(canvas);
    bench_project::make_measured_rooms_real_shaped(canvas);
    canvas._measure_groups = {MeasureGroup{0, "1階"}, MeasureGroup{1, "2階"}, MeasureGroup{2, "3階"}};
    ProjectSerializer::save(path, "", "", canvas, std::nullopt, std::nullopt, false);
  }
  ~RealShapedFixture() { fs::remove_all(folder); }
};

RestoreFixture& fixture() {
  static RestoreFixture f;
  return f;
}

void open_project(benchmark::State& state, const std::string& path) {
  PutBackHost host;
  host.purge_huge_selections = [] { return 0; };
  for (auto _ : state) {
    state.PauseTiming();
    auto canvas = std::make_unique<CanvasModel>();
    canvas->set_entities(bench_drawing::generated_drawing(300000));
    state.ResumeTiming();
    const Json data = ProjectSerializer::load(path);
    ProjectSerializer::restore(data, *canvas);
    const PutBackResult r = put_back_measured_figures(*canvas, data, path, host);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    canvas.reset();
    state.ResumeTiming();
  }
}

void BM_ProjectOpenMeasuredRegions(benchmark::State& state) { open_project(state, fixture().current); }
BENCHMARK(BM_ProjectOpenMeasuredRegions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProjectOpenPositionRecords(benchmark::State& state) { open_project(state, fixture().older); }
BENCHMARK(BM_ProjectOpenPositionRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// The read and parse of the project file of 2,000 measured figures alone.
void BM_ProjectReadAndParse(benchmark::State& state) {
  const std::string& path = fixture().current;
  for (auto _ : state) {
    Json data = ProjectSerializer::load(path);
    benchmark::DoNotOptimize(data);
    state.PauseTiming();
    data = Json();  // the tree's release is not the read's
    state.ResumeTiming();
  }
  state.counters["file_kb"] = static_cast<double>(fs::file_size(path)) / 1024.0;
}
BENCHMARK(BM_ProjectReadAndParse)->Unit(benchmark::kMillisecond);

// The same for the real-shaped project, and its restore onto the drawing
// (counter restore_ms, the drawing's own load not counted).
void BM_ProjectReadAndParseRealShaped(benchmark::State& state) {
  static RealShapedFixture f;
  for (auto _ : state) {
    Json data = ProjectSerializer::load(f.path);
    benchmark::DoNotOptimize(data);
    state.PauseTiming();
    data = Json();
    state.ResumeTiming();
  }
  state.counters["file_kb"] = static_cast<double>(fs::file_size(f.path)) / 1024.0;
  // The peer in the same process: the JSON library's own parse of the text.
  {
    std::ifstream in(f.path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto t0 = std::chrono::steady_clock::now();
    const Json peer = Json::parse(text);
    state.counters["library_parse_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(peer);
  }
  CanvasModel canvas;
  canvas.set_entities(bench_drawing::generated_drawing(300000));
  const auto t0 = std::chrono::steady_clock::now();
  const Json data = ProjectSerializer::load(f.path);
  ProjectSerializer::restore(data, canvas);
  state.counters["read_parse_restore_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}
BENCHMARK(BM_ProjectReadAndParseRealShaped)->Unit(benchmark::kMillisecond);

// The recovery file of 500 manual shapes and 2,000 segments (the canvas's
// write every 20th change).
void BM_RecoveryFileSave(benchmark::State& state) {
  CanvasModel canvas;
  for (int i = 0; i < 500; ++i) {
    auto s = std::make_shared<ManualShape>(i);
    s->vertices = {{i * 1000.0, 0}, {i * 1000.0 + 900, 0}, {i * 1000.0 + 900, 900}, {i * 1000.0, 900}};
    s->closed = true;
    canvas._manual_shapes.push_back(s);
  }
  for (int g = 0; g < 20; ++g) {
    auto grp = std::make_shared<DistanceGroup>();
    grp->id = g + 1;
    grp->name = "計測" + std::to_string(g + 1);
    for (int k = 0; k < 100; ++k) grp->segments.push_back(DistanceSegment{{0, k * 10.0}, {1000, k * 10.0}, 1000});
    canvas._dist_groups.push_back(grp);
  }
  const std::string drawing = (fixture().folder / "plan.jww").string();
  for (auto _ : state) benchmark::DoNotOptimize(save_recovery_file(canvas, drawing));
}
BENCHMARK(BM_RecoveryFileSave)->Unit(benchmark::kMillisecond);

}  // namespace
