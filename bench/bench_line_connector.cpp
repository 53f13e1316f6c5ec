// Whole-group composition of a dense grid: 26 x 27 cells whose every cell
// side is a line of its own, plus diagonals in the first 43 cells, 1,500
// lines in one component at the component size limit.
#include "core/geometry/line_connector.h"

#include <benchmark/benchmark.h>

namespace {

korvane::EntityList dense_grid(int cols, int rows, int diagonals, double cell) {
  korvane::EntityList lines;
  long long id = 1;
  auto add = [&](double x1, double y1, double x2, double y2) {
    auto e = std::make_shared<korvane::DrawingEntity>("LINE", id++);
    e->points = {{x1, y1}, {x2, y2}};
    lines.push_back(std::move(e));
  };
  for (int r = 0; r <= rows; ++r)
    for (int c = 0; c < cols; ++c) add(c * cell, r * cell, (c + 1) * cell, r * cell);
  for (int c = 0; c <= cols; ++c)
    for (int r = 0; r < rows; ++r) add(c * cell, r * cell, c * cell, (r + 1) * cell);
  for (int k = 0; k < diagonals; ++k) {
    const int c = k % cols, r = k / cols;
    add(c * cell, r * cell, (c + 1) * cell, (r + 1) * cell);
  }
  return lines;
}

void BM_DenseGrid(benchmark::State& state) {
  const auto lines = dense_grid(26, 27, 43, 910.0);
  std::size_t regions = 0;
  for (auto _ : state) {
    const auto result = korvane::LineConnector::connect(lines, {}, {}, 1.0, false);
    regions = result.size();
    benchmark::DoNotOptimize(regions);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_DenseGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
