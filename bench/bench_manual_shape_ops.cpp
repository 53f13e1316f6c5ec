// Manual shapes as wholes on the headless canvas: splitting a 360-point
// shape (a circle's 1° outline) beside 200 shapes the line misses, and
// pasting 1,000 clipboard outlines as one undo step.
#include "core/canvas/canvas_model.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/manual_shape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace korvane;

// Places n vertices at equal angles, starting at (cx + r, cy). The first point is not repeated at
// the end; the closed flag stands for the last side. The area is computed last because it needs
// the finished outline.
std::shared_ptr<ManualShape> polygon_shape(long long id, double cx, double cy, double r, int n) {
  auto s = std::make_shared<ManualShape>(id);
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n;
    s->vertices.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  s->closed = true;
  s->compute_area();
  return s;
}

void BM_SplitShape360(benchmark::State& state) {
  ManualShapeList base;
  base.push_back(polygon_shape(0, 0, 0, 5000, 360));
  // These circles begin at x = 19,700, well past the end of the cutting line at x = 6,000.
  for (int i = 1; i <= 200; ++i) base.push_back(polygon_shape(i, 20000.0 + (i % 20) * 1000.0, (i / 20) * 1000.0, 300, 12));
  for (auto _ : state) {
    state.PauseTiming();
    CanvasModel m;
    // Copies the shapes themselves, not just the pointers, so a split cannot alter base for the
    // next run.
    for (const auto& s : base) m._manual_shapes.push_back(std::make_shared<ManualShape>(*s));
    // Ids 0 to 200 are taken, so the next free one is 201.
    m._manual_next_id = static_cast<long long>(base.size());
    state.ResumeTiming();
    // Both ends lie outside the radius of 5,000 and the line passes the centre at (0, 555.5), so
    // it crosses the outline fully; exactly one shape should be split.
    const int n = m.manual_split_by_line({-6000, -1234}, {6000, 2345});
    if (n != 1) state.SkipWithError("the circle was not split");
    benchmark::DoNotOptimize(m._manual_shapes.size());
  }
}
BENCHMARK(BM_SplitShape360)->Unit(benchmark::kMillisecond);

void BM_Paste1000(benchmark::State& state) {
  std::vector<MeasureClipItem> clip;
  for (int i = 0; i < 1000; ++i) {
    const double x = (i % 40) * 3000.0, y = (i / 40) * 3000.0;
    // A five-cornered outline 2,000 wide and 2,500 high; on the pitch of 3,000 neighbours do not
    // overlap.
    clip.push_back(MeasureClipItem{{{x, y}, {x + 2000, y}, {x + 2000, y + 1500}, {x + 1000, y + 2500}, {x, y + 1500}},
                                   MeasureClipProps{i % 7 == 0, 0.0, 0.0}});
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh model per run keeps the shape count and the undo history from growing between runs.
    CanvasModel m;
    for (int i = 0; i < 200; ++i) m._manual_shapes.push_back(polygon_shape(i, -5000.0 - i * 700.0, 0, 300, 20));
    m._manual_next_id = 200;
    m._measure_clipboard = clip;
    state.ResumeTiming();
    const ManualShapeList added = m.paste_measurements(PointF{0, 0});
    // Checks both that every outline arrived and that a single undo entry covers them all.
    if (added.size() != 1000 || m.manual_undo_count() != 1) state.SkipWithError("not one step of 1,000 shapes");
  }
}
BENCHMARK(BM_Paste1000)->Unit(benchmark::kMillisecond);

}  // namespace
