// Whole DXF loads through the reader: the large generated drawing (about
// 70 MB, 400,000 entities; composition gated off above 1,500 lines) and a
// plan of exactly 1,500 wall lines composed by the topology engine and by
// the line connector.
#include "dxf_bench_file.h"

#include "io/reader/dxf_parser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The process id in the name gives two benchmark processes running at the same time separate
// files, so neither overwrites what the other is reading.
std::string temp_path(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()) + ".dxf")).string();
}

// The file is written on the first call only, inside the initialiser of the static; later calls
// return the stored path. Callers fetch the path before their timed loop, so generating the file
// is not measured.
const std::string& large_file() {
  static const std::string path = [] {
    std::string p = temp_path("korvane_bench_load_large_");
    korvane::bench::write_large_dxf(p);
    std::atexit([] { std::filesystem::remove(large_file()); });
    return p;
  }();
  return path;
}

// Rooms of 3,600 × 2,700 in a 29 × 25 grid, every wall between two
// corners a line of its own (1,500 lines), with a door swing in each room.
const std::string& plan_file() {
  static const std::string path = [] {
    // AC1009 is the R12 version tag, whose entities need neither handles nor subclass markers, so
    // the bare group codes written below are enough.
    std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    auto line = [&](double x1, double y1, double x2, double y2) {
      s += "0\nLINE\n8\nWALL\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
           std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
    };
    const int cols = 29, rows = 25;
    const double w = 3600, h = 2700;
    // n counts lines across both wall loops. The horizontal walls give 26 × 29 = 754, which leaves
    // 746 verticals before the limit of 1,500. A full set would be 30 × 25 = 750, so the last
    // column stops after r = 20 and lacks its top four walls.
    int n = 0;
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c < cols; ++c, ++n) line(c * w, r * h, (c + 1) * w, r * h);
    }
    for (int c = 0; c <= cols && n < 1500; ++c) {
      for (int r = 0; r < rows && n < 1500; ++r, ++n) line(c * w, r * h, c * w, (r + 1) * h);
    }
    // These 725 swings are ARC entities, so they leave the LINE count at exactly 1,500.
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        s += "0\nARC\n8\nDOOR\n10\n" + std::to_string(c * w + 200) + "\n20\n" + std::to_string(r * h) +
             "\n40\n800\n50\n0\n51\n90\n";
      }
    }
    s += "0\nENDSEC\n0\nEOF\n";
    std::string p = temp_path("korvane_bench_load_plan_");
    std::ofstream(p, std::ios::binary) << s;
    std::atexit([] { std::filesystem::remove(plan_file()); });
    return p;
  }();
  return path;
}

void BM_LoadLargeDrawing(benchmark::State& state) {
  const std::string& path = large_file();
  std::size_t entities = 0;
  // The result is destroyed at the end of each pass, so freeing the entities is part of the
  // measured time.
  for (auto _ : state) {
    auto r = korvane::DXFParser::load(path);
    entities = r.entities.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_LoadLargeDrawing)->Unit(benchmark::kMillisecond)->Iterations(3);

// The engine is chosen through a process-wide environment variable, so it is set before the first
// load and removed after the loop; otherwise benchmarks that run later would inherit it.
void load_plan(benchmark::State& state, const char* engine) {
  ::setenv("KORVANE_GEOMETRY_ENGINE", engine, 1);
  const std::string& path = plan_file();
  std::size_t regions = 0;
  for (auto _ : state) {
    auto r = korvane::DXFParser::load(path);
    // Reset in each pass, so the counter shows the composed regions of one load and not a sum over
    // the iterations.
    regions = 0;
    for (const auto& e : r.entities) regions += e->is_composed ? 1 : 0;
    benchmark::DoNotOptimize(r);
  }
  ::unsetenv("KORVANE_GEOMETRY_ENGINE");
  state.counters["regions"] = static_cast<double>(regions);
}

void BM_LoadPlanTopology(benchmark::State& state) { load_plan(state, "topology"); }
BENCHMARK(BM_LoadPlanTopology)->Unit(benchmark::kMillisecond);

void BM_LoadPlanLineConnector(benchmark::State& state) { load_plan(state, "legacy"); }
BENCHMARK(BM_LoadPlanLineConnector)->Unit(benchmark::kMillisecond);

}  // namespace
