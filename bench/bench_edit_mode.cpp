// Edit mode on large drawings (offscreen):
// - BM_EditSaveSnapshot: one history step on 300,000 entities after one
//   vertex moved (the shape of every vertex press);
// - BM_FirstEditSnapshot: the first step, nothing to share yet;
// - BM_EditHistory500Presses: the memory that 500 vertex moves with their
//   steps add above the drawing (counter history_MB);
// - BM_EditOverlay4000: one paint of the edit overlay with 4,000 figures in view.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "core/canvas/edit_undo_state.h"
#include "ui/canvas/drawing_view.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <memory>
#include <unistd.h>

namespace {

using namespace korvane;

// statm counts in pages, total size first and resident size second, so the second field is
// multiplied by the page size. If the file cannot be read, the result is 0.
double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The application object is created before the view. The view is shared by the benchmarks that
// call this, so their vertex moves accumulate in it.
DrawingView& large_view() {
  bench_support::offscreen_app();
  static std::unique_ptr<DrawingView> view = [] {
    auto v = std::make_unique<DrawingView>();
    v->resize(1600, 1000);
    v->set_entities(bench_drawing::generated_drawing(300000));
    v->app_mode = AppMode::EDIT;
    return v;
  }();
  return *view;
}

// Returns the entity at index i among those that are not composed and have points; the
// short-circuit keeps skipped ones out of seen. With too few of them it falls back to the first
// entity, so the list must not be empty.
DrawingEntity& movable(DrawingView& v, std::size_t i) {
  std::size_t seen = 0;
  for (const EntityPtr& e : v.entities)
    if (!e->is_composed && !e->points.empty() && seen++ == i) return *e;
  return *v.entities.front();
}

void BM_EditSaveSnapshot(benchmark::State& state) {
  DrawingView& v = large_view();
  v._edit_undo_stack.clear();
  // This untimed step gives the first timed one a previous state to share with.
  v.edit_history().save_snapshot();
  std::size_t i = 0;
  for (auto _ : state) {
    // The stride is coprime to 200,000, so the picks spread out and do not repeat within 200,000
    // presses: 0, 7919, 15838, and at i = 26 the product 205,894 wraps to 5894.
    DrawingEntity& e = movable(v, (i++ * 7919) % 200000);
    e.points.mut()[0].x += 1.0;
    v.edit_history().save_snapshot();
  }
  v._edit_undo_stack.clear();
}
BENCHMARK(BM_EditSaveSnapshot)->Unit(benchmark::kMillisecond);

void BM_FirstEditSnapshot(benchmark::State& state) {
  DrawingView& v = large_view();
  for (auto _ : state) {
    // The null previous state makes this a first step, with nothing to share.
    benchmark::DoNotOptimize(capture_edit_state(v.entities, 0.0, nullptr));
  }
}
BENCHMARK(BM_FirstEditSnapshot)->Unit(benchmark::kMillisecond);

void BM_EditHistory500Presses(benchmark::State& state) {
  DrawingView& v = large_view();
  for (auto _ : state) {
    v._edit_undo_stack.clear();
    v._edit_redo_stack.clear();
    // Read after both stacks are cleared, so steps left by an earlier benchmark are not counted in
    // the baseline.
    const double before = rss_mb();
    for (std::size_t i = 0; i < 500; ++i) {
      movable(v, (i * 7919) % 200000).points.mut()[0].y += 1.0;
      v.edit_history().save_snapshot();
    }
    state.counters["history_MB"] = rss_mb() - before;
  }
  v._edit_undo_stack.clear();
}
BENCHMARK(BM_EditHistory500Presses)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditOverlay4000(benchmark::State& state) {
  bench_support::offscreen_app();
  DrawingView v;
  v.resize(1600, 1000);
  EntityList list;
  // The lines form a grid of 80 × 50 covering 7,950 × 4,900 units. The view is fitted after the
  // entities are set, as the fit depends on them.
  for (int i = 0; i < 4000; ++i) {
    const double x = (i % 80) * 100.0, y = (i / 80) * 100.0;
    auto e = std::make_shared<DrawingEntity>("LINE", i + 1);
    e->points = {{x, y}, {x + 50.0, y}};
    list.push_back(e);
  }
  v.set_entities(std::move(list));
  v.app_mode = AppMode::EDIT;
  v._fit_view();
  QImage img(1600, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    // The painter is destroyed at the end of each pass, which ends painting on the image before
    // the next pass opens it again.
    QPainter p(&img);
    v.tools().edit.paint_overlay(p);
  }
  state.counters["markers"] = v.tools().edit.markers_painted();
}
BENCHMARK(BM_EditOverlay4000)->Unit(benchmark::kMillisecond);

}  // namespace
