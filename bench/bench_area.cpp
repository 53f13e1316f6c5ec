// Speed of the area arithmetic on long traced outlines.
#include "core/figures/area_math.h"
#include "core/figures/effective_vertices.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace korvane;

namespace {

// A traced outline: a room with walls split into many short collinear
// pieces, slightly jittered corners and finely stepped arcs, as converted
// drawings deliver them.
PointList traced_outline(std::size_t n) {
  std::mt19937_64 rng(42);
  PointList pts;
  pts.reserve(n);
  const double r = 20000.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    const int side = static_cast<int>(t * 8);
    const double local = t * 8 - side;
    double x, y;
    if (side % 2 == 0) {  // straight runs with intermediate points
      const double a = side * std::numbers::pi / 4;
      x = r * std::cos(a) + local * 5000 * std::cos(a + std::numbers::pi / 2);
      y = r * std::sin(a) + local * 5000 * std::sin(a + std::numbers::pi / 2);
    } else {  // arcs flattened in small steps
      const double a = (side + local) * std::numbers::pi / 4;
      x = r * std::cos(a);
      y = r * std::sin(a);
    }
    if (rng() % 50 == 0) x += 3.0;  // a jittered point now and then
    pts.push_back({1.2e8 + x, 3.4e7 + y});
  }
  return pts;
}

void BM_SimplifyCollinearPoints(benchmark::State& state) {
  const PointList pts = traced_outline(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    PointList out = simplify_collinear_points(pts);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["points_per_second"] =
      benchmark::Counter(static_cast<double>(pts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimplifyCollinearPoints)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_PrecisionShoelace(benchmark::State& state) {
  const PointList pts = traced_outline(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(_precision_shoelace(pts));
  }
  state.counters["points_per_second"] =
      benchmark::Counter(static_cast<double>(pts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PrecisionShoelace)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
