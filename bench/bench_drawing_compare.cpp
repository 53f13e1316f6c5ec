// Speed of comparing two drawings of 50,000 entities each, the second one
// moved by (-500, 250) with 2 % of its entities changed: the entity diff,
// the offset estimate and the gathering of changes into places; and the
// comparison window's parts: the whole worker comparison and the marks
// built from its result on the GUI thread.
#include "core/tools/drawing_compare.h"
#include "ui/tools/drawing_compare_dialog.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace korvane;
using namespace korvane::drawing_compare;

namespace {

constexpr int kCount = 50000;

EntityPtr make(int i, double dx, double dy, bool changed) {
  const double x = (i % 250) * 400.0 + dx, y = (i / 250) * 400.0 + dy;
  const double shift = changed ? 37.0 : 0.0;
  EntityPtr e;
  switch (i % 5) {
    case 0:
      e = std::make_shared<DrawingEntity>("LINE", i);
      e->points = {{x, y}, {x + 300 + shift, y + (i / 5) * 2.0}};  // each one unique
      break;
    case 1:
      e = std::make_shared<DrawingEntity>("LWPOLYLINE", i);
      e->points = {{x, y}, {x + 200, y}, {x + 200, y + 150 + shift}, {x, y + 150}, {x, y}};
      break;
    case 2:
      e = std::make_shared<DrawingEntity>("TEXT", i);
      e->points = {{x + 10, y + 10}};
      e->text_mut().text_content = changed ? "変更後" : "居室" + std::to_string(i % 40);
      e->text_mut().text_height = 100;
      break;
    case 3:
      e = std::make_shared<DrawingEntity>("CIRCLE", i);
      e->centroid = {x + 100, y + 100};
      e->area = M_PI * std::pow(50.0 + (i % 11) + shift, 2);
      break;
    default:
      e = std::make_shared<DrawingEntity>("ARC", i);
      e->arc_mut().arc_cx = x + 50;
      e->arc_mut().arc_cy = y + 50;
      e->arc_mut().arc_r = 40 + shift;
      e->arc_mut().arc_sa = 0;
      e->arc_mut().arc_ea = 90 + (i % 3) * 45;
      break;
  }
  return e;
}

struct Pair {
  Entities olds, news;
  Pair() {
    for (int i = 0; i < kCount; ++i) {
      olds.push_back(make(i, 0, 0, false));
      news.push_back(make(i, -500, 250, i % 49 == 0));  // 2 % changed, of every kind
    }
  }
};

const Pair& pair() {
  static const Pair p;
  return p;
}

void BM_DiffEntities(benchmark::State& state) {
  const Pair& p = pair();
  DiffOptions opt;
  opt.offset = {500, -250};
  for (auto _ : state) {
    DiffResult r = diff_entities(p.olds, p.news, opt);
    benchmark::DoNotOptimize(r.same);
    state.counters["changes"] = static_cast<double>(r.added.size() + r.removed.size() + r.changed_text.size());
  }
}
BENCHMARK(BM_DiffEntities)->Unit(benchmark::kMillisecond);

void BM_EstimateOffset(benchmark::State& state) {
  const Pair& p = pair();
  for (auto _ : state) {
    OffsetEstimate o = estimate_offset(p.olds, p.news);
    benchmark::DoNotOptimize(o.dx);
    state.counters["score"] = o.score;
  }
}
BENCHMARK(BM_EstimateOffset)->Unit(benchmark::kMillisecond);

void BM_ClusterChanges(benchmark::State& state) {
  const Pair& p = pair();
  DiffOptions opt;
  opt.offset = {500, -250};
  const DiffResult r = diff_entities(p.olds, p.news, opt);
  for (auto _ : state) {
    auto places = cluster_changes(r);
    benchmark::DoNotOptimize(places.data());
    state.counters["places"] = static_cast<double>(places.size());
  }
}
BENCHMARK(BM_ClusterChanges)->Unit(benchmark::kMillisecond);

// What the worker does after reading the old side: offset estimate, diff
// at the estimated offset and the places.
void BM_WindowCompare(benchmark::State& state) {
  const Pair& p = pair();
  for (auto _ : state) {
    compare_window::Comparison c = compare_window::compare(p.olds, p.news);
    benchmark::DoNotOptimize(c.places.data());
    state.counters["used"] = c.offset.used ? 1 : 0;
    state.counters["places"] = static_cast<double>(c.places.size());
  }
}
BENCHMARK(BM_WindowCompare)->Unit(benchmark::kMillisecond);

void BM_OverlayMarks(benchmark::State& state) {
  const Pair& p = pair();
  const compare_window::Comparison c = compare_window::compare(p.olds, p.news);
  for (auto _ : state) {
    ToolMarks marks = compare_window::overlay_marks(c.result, {c.offset.dx, c.offset.dy});
    benchmark::DoNotOptimize(marks.added.data());
    state.counters["polylines"] = static_cast<double>(marks.added.size() + marks.removed.size());
  }
}
BENCHMARK(BM_OverlayMarks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
