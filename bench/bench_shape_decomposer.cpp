// Speed of recovering arcs from a densely traced outline.
#include "core/formula/shape_decomposer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

using namespace korvane;

namespace {

// A terrace traced by hand: two straight sides and a long rounded edge of
// many clicks, 300 vertices in all.
PointList traced_terrace(int n) {
  PointList pts = {{0, 0}, {8000, 0}};
  const int arc_pts = n - 3;
  for (int i = 0; i < arc_pts; ++i) {
    const double a = std::numbers::pi * i / (arc_pts - 1) - std::numbers::pi / 2;
    pts.push_back({8000 + 3000 * std::cos(a), 3000 + 3000 * std::sin(a) + (i % 7 == 0 ? 5.0 : 0.0)});
  }
  pts.push_back({0, 6000});
  return pts;
}

// A smooth outline that is no circle anywhere (a flat ellipse traced
// evenly): every run is smooth, few fit, so most runs are fitted in vain.
PointList traced_ellipse(int n) {
  PointList pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    pts.push_back({9000 * std::cos(a), 2000 * std::sin(a)});
  }
  return pts;
}

void BM_ShapeDecomposerEllipse(benchmark::State& state) {
  const PointList pts = traced_ellipse(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto d = ShapeDecomposer::analyze(pts, 1.0);
    benchmark::DoNotOptimize(d);
  }
  state.counters["vertices"] = static_cast<double>(pts.size());
}
BENCHMARK(BM_ShapeDecomposerEllipse)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ShapeDecomposerAnalyze(benchmark::State& state) {
  const PointList pts = traced_terrace(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto d = ShapeDecomposer::analyze(pts, 1.0);
    benchmark::DoNotOptimize(d);
  }
  state.counters["vertices"] = static_cast<double>(pts.size());
}
BENCHMARK(BM_ShapeDecomposerAnalyze)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
