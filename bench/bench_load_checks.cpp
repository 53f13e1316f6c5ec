// Checks that pair figures with their neighbours, on inputs that used to
// compare every figure with every other: the width linking of 32,000 texts
// on one baseline (and of the same texts spread over a plan), and the
// overlapping-selection clean-up of 16,000 selected figures.
#include "core/figures/selection_dedup.h"
#include "core/text/text_repair.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

using namespace korvane;

EntityList texts(int n, bool one_baseline) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> x(0.0, 2.0e6), y(0.0, 140000.0);
  EntityList out;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<DrawingEntity>("TEXT", i);
    e->points = {{x(rng), one_baseline ? 1000.0 : y(rng)}};
    e->text_mut().text_height = 250;
    e->text_mut().text_content = "W1820";
    out.push_back(e);
  }
  return out;
}

void BM_LinkTextWidths(benchmark::State& state) {
  const bool one_baseline = state.range(1) != 0;
  const EntityList base = texts(static_cast<int>(state.range(0)), one_baseline);
  for (auto _ : state) {
    state.PauseTiming();
    for (const EntityPtr& e : base) {
      if (e->_text) e->text_mut().text_avail_width.reset();
    }
    EntityList list = base;
    state.ResumeTiming();
    _link_text_fragment_widths(list);
  }
  state.SetLabel(one_baseline ? "one baseline" : "spread over a plan");
}
BENCHMARK(BM_LinkTextWidths)->Args({32000, 1})->Args({32000, 0})->Unit(benchmark::kMillisecond);

// n selected figures over a 200,000 × 140,000 plan: rooms drawn as closed
// polylines, the regions composed from lines of half of them, and regions
// composed elsewhere, a tenth of them twice.
EntityList selection(int n) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(0.0, 200000.0), y(0.0, 140000.0), side(1500.0, 5000.0);
  EntityList out;
  long long id = 0;
  auto square = [&](const char* type, double cx, double cy, double w, bool composed) {
    auto e = std::make_shared<DrawingEntity>(type, id++);
    e->points = {{cx - w / 2, cy - w / 2}, {cx + w / 2, cy - w / 2}, {cx + w / 2, cy + w / 2}, {cx - w / 2, cy + w / 2}};
    e->area = w * w;
    e->centroid = {cx, cy};
    e->selected = true;
    e->is_composed = composed;
    out.push_back(e);
  };
  while (static_cast<int>(out.size()) < n) {
    const double cx = x(rng), cy = y(rng), w = side(rng);
    switch (out.size() % 4) {
      case 0: square("LWPOLYLINE", cx, cy, w, false); break;
      case 1: square("POLYGON(LINE結合)", out.back()->centroid.x, out.back()->centroid.y, w, true); break;
      case 2: square("POLYGON(LINE結合)", cx, cy, w, true); break;
      default:
        if (id % 10 == 3) square("POLYGON(LINE結合)", out.back()->centroid.x + 5, out.back()->centroid.y, w, true);
        else square("LWPOLYLINE", cx, cy, w, false);
    }
  }
  return out;
}

void BM_DedupOverlappingSelection(benchmark::State& state) {
  const EntityList base = selection(static_cast<int>(state.range(0)));
  int removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const EntityPtr& e : base) e->selected = true;
    EntityList list = base;
    state.ResumeTiming();
    removed = _dedup_overlapping_selection(list);
  }
  state.counters["deselected"] = removed;
}
BENCHMARK(BM_DedupOverlappingSelection)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
