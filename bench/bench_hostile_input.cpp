// Hostile drawings on the load road: eight levels of nested block
// references (ten per level) and a MINSERT grid of 30,000 x 30,000, each
// loaded under the block-expansion budget; and the extents of the nested
// file's top block, worked out once per block.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string nested_inserts(int levels) {
  std::string blocks = "0\nBLOCK\n8\n0\n2\nL0\n70\n0\n10\n0\n20\n0\n30\n0\n"
                       "0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n0\n0\nENDBLK\n";
  for (int l = 1; l <= levels; ++l) {
    blocks += "0\nBLOCK\n8\n0\n2\nL" + std::to_string(l) + "\n70\n0\n10\n0\n20\n0\n30\n0\n";
    for (int k = 0; k < 10; ++k) {
      blocks += "0\nINSERT\n8\n0\n2\nL" + std::to_string(l - 1) + "\n10\n" + std::to_string(k * 2) + "\n20\n0\n30\n0\n";
    }
    blocks += "0\nENDBLK\n";
  }
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
         "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\n0\n2\nL" + std::to_string(levels) +
         "\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n0\nEOF\n";
}

const std::string kMinsert =
    "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n"
    "0\nBLOCK\n8\n0\n2\nB\n70\n0\n10\n0\n20\n0\n30\n0\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
    "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
    "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n30000\n71\n30000\n44\n2\n45\n2\n0\nENDSEC\n0\nEOF\n";

std::string file_of(const std::string& stem, const std::string& text) {
  const std::string p =
      (std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()) + ".dxf")).string();
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

void BM_LoadNestedInserts(benchmark::State& state) {
  const std::string path = file_of("korvane_bench_nested_", nested_inserts(8));
  std::size_t n = 0;
  for (auto _ : state) n = korvane::DXFParser::load(path).entities.size();
  state.counters["figures"] = static_cast<double>(n);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadNestedInserts)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadHugeMinsert(benchmark::State& state) {
  const std::string path = file_of("korvane_bench_minsert_", kMinsert);
  std::size_t n = 0;
  for (auto _ : state) n = korvane::DXFParser::load(path).entities.size();
  state.counters["figures"] = static_cast<double>(n);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadHugeMinsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NestedBlockExtents(benchmark::State& state) {
  const auto doc = korvane::dxf::Document::read_string(nested_inserts(8));
  const korvane::dxf::Block* top = doc->block("L8");
  for (auto _ : state) benchmark::DoNotOptimize(korvane::dxf::block_extents(*doc, *top));
}
BENCHMARK(BM_NestedBlockExtents)->Unit(benchmark::kMillisecond);

}  // namespace
