// Speed of the recalculation check over a large export.
#include "core/checks/recalc_check.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace korvane;

namespace {

// Composed room outlines of `n` vertices at site coordinates: wavy walls so
// that few points lie on straight runs.
EntityList figures(int count, int n) {
  // The fixed seed repeats the same jitter in every run, so timings compare like with like.
  std::mt19937_64 rng(5);
  EntityList out;
  for (int f = 0; f < count; ++f) {
    auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", f);
    const double cx = 1e8 + (rng() % 100000), cy = 5e7 + (rng() % 100000);
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n;
      // The radius swings 150 either side of 4000 in seven waves, plus 0 to 0.999 of jitter.
      const double r = 4000 + 150 * std::sin(7 * a) + static_cast<double>(rng() % 1000) / 1000.0;
      e->points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    double s = 0;
    for (int i = 0; i < n; ++i) {
      const PointF& p = e->points[static_cast<std::size_t>(i)];
      const PointF& q = e->points[static_cast<std::size_t>((i + 1) % n)];
      // Shoelace sum on offsets from the centre. Offsets near 4000 give products near 1.6e7, while
      // raw site coordinates would give about 5e15, where a double keeps hardly any decimals.
      s += (p.x - cx) * (q.y - cy) - (q.x - cx) * (p.y - cy);
    }
    // The 0.3 makes the stored area differ slightly from the one its vertices give.
    e->area = std::fabs(s) / 2 + 0.3;
    e->is_composed = true;
    out.push_back(e);
  }
  return out;
}

void BM_RecalcVerification(benchmark::State& state) {
  const EntityList ents = figures(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::vector<RecalcVerification> rv;
    rv.reserve(ents.size());
    for (const EntityPtr& e : ents) rv.push_back(_recalc_verification(*e, 1.0));
    benchmark::DoNotOptimize(_recalc_summary(rv));
  }
  // This counter flag multiplies by the iteration count itself, so the plain figure count is
  // passed.
  state.counters["figures_per_second"] =
      benchmark::Counter(static_cast<double>(ents.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecalcVerification)->Args({5000, 200})->Unit(benchmark::kMillisecond);

}  // namespace
