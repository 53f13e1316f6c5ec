// Distance mode with many segments: the segment hit test of a press (plain
// scan below 50 segments, per-call grid from 50) and the overlay paint with
// most segments off-screen or 2,000 of them on screen.
#include "core/canvas/canvas_model.h"
#include "ui/canvas/drawing_view.h"

#include "offscreen_app.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

namespace {

using namespace korvane;

// `n` segments of 50 to 300 drawing units in groups of 100; `visible` of
// them inside the 1600 × 1000 view at scale 1, the rest far outside it.
void fill(CanvasModel& m, int n, int visible) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> x(20, 1580), y(-980, -20), len(50, 300), ang(0, 6.283);
  m._scale = 1.0;
  m._offset = {0.0, 0.0};
  m._dist_groups.clear();
  for (int i = 0; i < n; ++i) {
    if (i % 100 == 0) m.dist_new_group();
    DistanceGroup& g = *m._dist_groups.back();
    PointF a{x(rng), y(rng)};
    if (i >= visible) a = {a.x + 100000.0 * (1 + i % 7), a.y - 50000.0};
    const double l = len(rng), t = ang(rng);
    DistanceSegment s;
    s.p1 = a;
    s.p2 = {a.x + l * std::cos(t), a.y + l * std::sin(t)};
    s.dist_mm = l;
    s.label = CanvasModel::_dist_segment_label(g, g.segments.size());
    g.segments.push_back(std::move(s));
  }
  for (auto& g : m._dist_groups) g->recompute_total();
}

class BenchCanvas : public CanvasModel {
 protected:
  PixelSize _widget_size() const override { return {1600, 1000}; }
};

void BM_DistHitTest(benchmark::State& state) {
  BenchCanvas m;
  const int n = static_cast<int>(state.range(0));
  fill(m, n, n);
  std::size_t hits = 0;
  double px = 20;
  for (auto _ : state) {
    px = px > 1580 ? 20 : px + 13;
    if (m._dist_hit_test(PointF{px, 500})) ++hits;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_DistHitTest)->Arg(49)->Arg(50)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_DistOverlay(benchmark::State& state) {
  bench_support::offscreen_app();
  DrawingView view;
  view.resize(1600, 1000);
  view.app_mode = AppMode::DISTANCE;
  fill(view, 10000, static_cast<int>(state.range(0)));
  QImage image(1600, 1000, QImage::Format_RGB32);
  image.fill(Qt::black);
  for (auto& g : view._dist_groups) g->summary_only = state.range(1) != 0;
  const bool cold = state.range(2) != 0;
  long long round = 0;
  for (auto _ : state) {
    if (cold) {
      // New label texts every frame: nothing laid out before can be reused.
      state.PauseTiming();
      ++round;
      for (auto& g : view._dist_groups) {
        for (std::size_t i = 0; i < g->segments.size(); ++i) {
          g->segments[i].label = CanvasModel::_dist_segment_label(*g, i) + std::to_string(round);
        }
      }
      state.ResumeTiming();
    }
    QPainter p(&image);
    view.tools().distance.paint_groups(p);
  }
  state.counters["visible"] = static_cast<double>(state.range(0));
}
// Arguments: segments on screen, total-only groups, new label texts each frame.
BENCHMARK(BM_DistOverlay)
    ->Args({500, 0, 0})
    ->Args({2000, 0, 0})
    ->Args({500, 1, 0})
    ->Args({500, 0, 1})
    ->Args({2000, 0, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
