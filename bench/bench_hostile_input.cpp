// Hostile drawings on the load road: eight levels of nested block
// references (ten per level) and a MINSERT grid of 30,000 x 30,000, each
// loaded under the block-expansion budget; and the extents of the nested
// file's top block, worked out once per block.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"
#include "support/hostile_drawings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string file_of(const std::string& stem, const std::string& text) {
  const std::string p =
      (std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()) + ".dxf")).string();
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// Loads `text` from a file for every iteration; the figures it gave.
void load_each_time(benchmark::State& state, const std::string& stem, const std::string& text) {
  const std::string path = file_of(stem, text);
  std::size_t n = 0;
  for (auto _ : state) n = korvane::DXFParser::load(path).entities.size();
  state.counters["figures"] = static_cast<double>(n);
  std::filesystem::remove(path);
}

void BM_LoadNestedInserts(benchmark::State& state) {
  load_each_time(state, "korvane_bench_nested_", korvane::testing::nested_inserts(8));
}
BENCHMARK(BM_LoadNestedInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadHugeMinsert(benchmark::State& state) {
  load_each_time(state, "korvane_bench_minsert_", korvane::testing::minsert_grid(30000, 30000));
}
BENCHMARK(BM_LoadHugeMinsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NestedBlockExtents(benchmark::State& state) {
  const auto doc = korvane::dxf::Document::read_string(korvane::testing::nested_inserts(8));
  const korvane::dxf::Block* top = doc->block("L8");
  for (auto _ : state) benchmark::DoNotOptimize(korvane::dxf::block_extents(*doc, *top));
}
BENCHMARK(BM_NestedBlockExtents)->Unit(benchmark::kMillisecond);

}  // namespace
