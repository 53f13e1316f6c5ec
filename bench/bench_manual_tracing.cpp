// Manual tracing on a canvas holding a generated drawing of 300,000 figures:
// adding a vertex beside 500 confirmed shapes of 100 vertices each, a full
// snapshot of that state, and a screen paint of 200 shapes of 20 vertices.
#include "offscreen_app.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/manual_shape.h"
#include "generated_drawing.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace korvane;

QApplication& app() { return bench_support::offscreen_app(); }

// `count` closed shapes of `n` vertices on circles of radius 300, in rows.
ManualShapeList shapes(int count, int n) {
  ManualShapeList out;
  for (int i = 0; i < count; ++i) {
    auto s = std::make_shared<ManualShape>(i);
    const double cx = 1000.0 + (i % 25) * 700.0, cy = 1000.0 + (i / 25) * 700.0;
    for (int k = 0; k < n; ++k) {
      const double a = 2.0 * 3.14159265358979 * k / n;
      s->vertices.push_back({cx + 300.0 * std::cos(a), cy + 300.0 * std::sin(a)});
    }
    s->closed = true;
    s->compute_area();
    out.push_back(std::move(s));
  }
  return out;
}

DrawingView& view() {
  static DrawingView* v = [] {
    (void)app();
    auto* view = new DrawingView;
    view->resize(1600, 1000);
    view->set_entities(bench_drawing::generated_drawing(300000));
    view->app_mode = AppMode::MANUAL;
    view->click_learning().set_learning_writer(nullptr);
    return view;
  }();
  return *v;
}

void BM_ManualAddVertex(benchmark::State& state) {
  DrawingView& v = view();
  v._manual_shapes = shapes(500, 100);
  v._manual_current.reset();
  v._fit_view();
  auto start_shape = [&v] {
    v._manual_current.reset();
    v.tools().manual.press(ToolMouse{QPointF(100, 100), Qt::LeftButton});
  };
  start_shape();
  int i = 0;
  for (auto _ : state) {
    // A new point each time, far from the first vertex at (100, 100).
    const QPointF pos(400.0 + (i % 800), 300.0 + (i / 800) % 600);
    v.tools().manual.press(ToolMouse{pos, Qt::LeftButton});
    if (++i % 1000 == 0) {
      state.PauseTiming();
      start_shape();
      state.ResumeTiming();
    }
  }
  if (!v._manual_current || v._manual_shapes.size() != 500) state.SkipWithError("a press closed the shape");
  state.SetLabel("500 shapes × 100 vertices beside");
}
BENCHMARK(BM_ManualAddVertex)->Unit(benchmark::kMicrosecond);

void BM_ManualFullSnapshot(benchmark::State& state) {
  DrawingView& v = view();
  v._manual_shapes = shapes(500, 100);
  for (auto _ : state) {
    v._manual_save_state();
    state.PauseTiming();
    v._manual_undo_stack.clear();
    state.ResumeTiming();
  }
  state.SetLabel("500 shapes × 100 vertices");
}
BENCHMARK(BM_ManualFullSnapshot)->Unit(benchmark::kMillisecond);

void BM_ManualScreenPaint(benchmark::State& state) {
  DrawingView& v = view();
  v._manual_shapes = shapes(200, 20);
  v._manual_current = std::make_shared<ManualShape>(500);
  v._manual_current->vertices = {{500, 500}, {900, 500}, {900, 900}};
  v._fit_view();
  if (state.range(0) == 1) {
    // The shapes framed: 25 × 8 of them across the canvas, 27 px in radius.
    v._scale = 1600.0 / 18000.0;
    v._offset = {-300.0 * v._scale, 900.0 + 300.0 * v._scale};
  }
  // The mouse over the drawing point (600, 700).
  const PointF hover = v._to_screen(600, 700);
  v.tools().manual.move(ToolMouse{QPointF(hover.x, hover.y)});
  QImage image(1600, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(QColor(30, 30, 30));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);  // as the screen's overlay pass
    v.tools().manual.paint_confirmed(p);
    v.tools().manual.paint_tracing(p);
  }
  state.SetLabel(state.range(0) == 1 ? "200 shapes × 20 vertices framed, one in progress"
                                     : "200 shapes × 20 vertices in the whole drawing, one in progress");
}
BENCHMARK(BM_ManualScreenPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ManualSnap(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  for (auto _ : state) benchmark::DoNotOptimize(v._manual_snap({600, 700}));
}
BENCHMARK(BM_ManualSnap)->Unit(benchmark::kMicrosecond);

}  // namespace
