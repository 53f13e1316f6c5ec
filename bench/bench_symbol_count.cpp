// Symbol counting on a generated plan: 100,000 block references (doors,
// windows, outlets, lights and dwelling units that nest fittings eight
// levels deep) with nested counting, and 50,000 texts with five patterns.
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/tools/symbol_count.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace korvane;

// Defines each block before any insert that names it: first the fittings, then the units, then the
// references in the drawing itself.
std::shared_ptr<dxf::Document> plan_with_references(int count) {
  auto doc = dxf::create_document();
  const char* fittings[] = {"DOOR_W800", "AW1800", "コンセント", "DL100", "便器"};
  for (const char* name : fittings) {
    dxf::Block* b = dxf::add_block(*doc, name);
    dxf::add_entity_to_block(*doc, *b, dxf::make_circle(*doc, {0, 0, 0}, 50));
    dxf::add_entity_to_block(*doc, *b, dxf::make_arc(*doc, {0, 0, 0}, 80, 0, 90));
  }
  // Units nest eight deep: each level holds two fittings and the next level.
  for (int level = 8; level >= 1; --level) {
    // Levels are added from 8 down to 1, so the block of level + 1 already exists when a unit
    // refers to it. One UNIT_L1 reference thus reaches 16 fittings and 7 further units.
    dxf::Block* b = dxf::add_block(*doc, "UNIT_L" + std::to_string(level));
    dxf::add_entity_to_block(*doc, *b, dxf::make_insert(*doc, fittings[level % 5], {100, 0, 0}));
    dxf::add_entity_to_block(*doc, *b, dxf::make_insert(*doc, fittings[(level + 1) % 5], {0, 100, 0}));
    // Level 8 holds only its two fittings, which ends the chain.
    if (level < 8) {
      dxf::add_entity_to_block(*doc, *b,
                               dxf::make_insert(*doc, "UNIT_L" + std::to_string(level + 1), {500, 500, 0}, 1, 1, 90));
    }
  }
  // The fixed seed gives the same positions on every run, so timings can be compared.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(0, 200000), y(0, 100000);
  for (int i = 0; i < count; ++i) {
    // Every i divisible by 50 is also divisible by 5, so units only take the place of doors. Of
    // 100,000 references 2,000 are units, 18,000 are doors and the other four fittings have 20,000
    // each.
    const std::string name = i % 50 == 0 ? "UNIT_L1" : fittings[i % 5];
    dxf::EntityAttribs a;
    // Units have i = 50k, which leaves an even remainder by 12, so they never land on FIT11. That
    // layer holds 8,333 plain fittings.
    a.layer = "FIT" + std::to_string(i % 12);
    dxf::add_entity(*doc, dxf::make_insert(*doc, name, {x(rng), y(rng), 0}, 1, 1, (i % 4) * 90.0, a));
  }
  return doc;
}

std::shared_ptr<dxf::Document> plan_with_texts(int count) {
  auto doc = dxf::create_document();
  const char* words[] = {"SW", "ＳＷ", "◎", "SW12", "洋室", "6.0帖", "W1820", "C"};
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> x(0, 200000), y(0, 100000);
  // The words take turns, so 50,000 texts carry each of the eight words 6,250 times.
  for (int i = 0; i < count; ++i) dxf::add_entity(*doc, dxf::make_text(*doc, {x(rng), y(rng), 0}, words[i % 8]));
  return doc;
}

void BM_CountInsertsNested(benchmark::State& state) {
  const auto doc = plan_with_references(static_cast<int>(state.range(0)));
  long long found = 0;
  for (auto _ : state) {
    const auto rows = count_inserts(doc.get(), std::nullopt, {"FIT11"}, true);
    // Starting from zero on each pass makes the counter below show one pass, however many
    // iterations the library chooses. A row without a nested count adds only its direct one.
    found = 0;
    for (const auto& r : rows) found += r.count + r.nested.value_or(0);
    benchmark::DoNotOptimize(found);
  }
  state.counters["counted"] = static_cast<double>(found);
}
BENCHMARK(BM_CountInsertsNested)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CountTextsFivePatterns(benchmark::State& state) {
  // The drawing is generated before the loop, so only the counting is timed.
  const auto doc = plan_with_texts(static_cast<int>(state.range(0)));
  const std::vector<std::string> patterns{"SW", "SW[0-9]*", "◎", "C", "洋室"};
  for (auto _ : state) benchmark::DoNotOptimize(count_texts(doc.get(), patterns));
}
BENCHMARK(BM_CountTextsFivePatterns)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
