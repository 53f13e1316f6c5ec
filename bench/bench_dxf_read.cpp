// Reading a large R2010 drawing into a DXF document (tokenising, decoding,
// building the document), the recover read of the same file and writing
// the document back to text.
#include "dxf_bench_file.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_recover.h"
#include "io/dxf/dxf_writer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

// The first call generates the file and later ones reuse it, so the three benchmarks here work on
// the same input.
const std::string& large_file() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / ("korvane_bench_dxf_" + std::to_string(::getpid()) + ".dxf")).string();
    korvane::bench::write_large_dxf(p);
    std::atexit([] { std::filesystem::remove(large_file()); });
    return p;
  }();
  return path;
}

void BM_DxfReadLarge(benchmark::State& state) {
  const std::string& path = large_file();
  // Both counts are overwritten in each pass and end up describing a single read, which is what
  // the rate counter below expects.
  std::size_t tags = 0, entities = 0;
  for (auto _ : state) {
    auto doc = korvane::dxf::Document::read_file(path);
    entities = doc->modelspace().size();
    tags = doc->tokens_tag_count();
    benchmark::DoNotOptimize(doc);
  }
  // This flag multiplies the value by the number of iterations before dividing by the time: with T
  // tags and 3 passes the rate is 3T over the total time.
  state.counters["tags/s"] = benchmark::Counter(static_cast<double>(tags), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["entities"] = static_cast<double>(entities);
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(BM_DxfReadLarge)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DxfRecoverLarge(benchmark::State& state) {
  const std::string& path = large_file();
  for (auto _ : state) {
    auto r = korvane::dxf::recover_file(path);
    benchmark::DoNotOptimize(r);
  }
}
// One pass is fixed here, so the library does not repeat the recover read to reach its minimum
// time.
BENCHMARK(BM_DxfRecoverLarge)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DxfWriteLarge(benchmark::State& state) {
  // The document is read once outside the loop, so only the serialising and the freeing of the
  // text are timed.
  auto doc = korvane::dxf::Document::read_file(large_file());
  for (auto _ : state) {
    std::string text = korvane::dxf::to_dxf_string(*doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_DxfWriteLarge)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
