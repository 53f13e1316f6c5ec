// The canvas on a large generated drawing: installing 300,000 entities,
// full screen paints into an image at fit, zoomed in and while interacting,
// the frames of a pan drag, the output paint, and the spatial grid's build and viewport query.
#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"
#include "generated_drawing.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace korvane;
using bench_drawing::generated_drawing;

QApplication& app() {
  static int argc = 1;
  static char name[] = "bench_canvas";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *instance;
}

const EntityList& drawing() {
  static const EntityList ents = generated_drawing(300000);
  return ents;
}

DrawingView& view() {
  app();
  static DrawingView* v = [] {
    auto* dv = new DrawingView;
    dv->resize(1600, 1000);
    dv->set_entities(drawing());
    return dv;
  }();
  return *v;
}

void BM_SetEntities(benchmark::State& state) {
  DrawingView& v = view();
  for (auto _ : state) v.set_entities(drawing());
  state.counters["entities"] = static_cast<double>(drawing().size());
}
BENCHMARK(BM_SetEntities)->Unit(benchmark::kMillisecond);

// One screen paint into an image of the widget's size.
void paint_once(DrawingView& v, QImage& img) {
  img.fill(QColor(30, 30, 30));
  v.render(&img);
}

void BM_ScreenPaint(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  const double zoom = static_cast<double>(state.range(0));
  const bool interacting = state.range(1) != 0;
  // zoom about the centre of the widget
  const double cx = v.width() / 2.0, cy = v.height() / 2.0;
  v._scale *= zoom;
  v._offset = {cx - (cx - v._offset.x) * zoom, cy - (cy - v._offset.y) * zoom};
  v._interacting = interacting;
  QImage img(v.size(), QImage::Format_RGB32);
  for (auto _ : state) paint_once(v, img);
  v._interacting = false;
  v._fit_view();
  state.SetLabel((zoom == 1 ? std::string("fit") : "zoom x" + std::to_string(static_cast<int>(zoom))) +
                 (interacting ? ", interacting" : ", at rest"));
}
BENCHMARK(BM_ScreenPaint)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond);

// Frames of a middle-button pan: the first paint at rest fills the picture
// of the drawing layer, every frame after it moves the view by one pixel.
void BM_PanPaint(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  const double zoom = static_cast<double>(state.range(0));
  const double cx = v.width() / 2.0, cy = v.height() / 2.0;
  v._scale *= zoom;
  v._offset = {cx - (cx - v._offset.x) * zoom, cy - (cy - v._offset.y) * zoom};
  QImage img(v.size(), QImage::Format_RGB32);
  paint_once(v, img);
  v._panning = true;
  v._interacting = true;
  for (auto _ : state) {
    v._offset.x += 1.0;
    paint_once(v, img);
  }
  state.counters["from_cache"] = v._last_paint_from_cache ? 1 : 0;
  v._panning = false;
  v._interacting = false;
  v._fit_view();
  state.SetLabel(zoom == 1 ? std::string("fit") : "zoom x" + std::to_string(static_cast<int>(zoom)));
}
BENCHMARK(BM_PanPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_RenderToImage(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  for (auto _ : state) benchmark::DoNotOptimize(v.render_to_image(1.0));
}
BENCHMARK(BM_RenderToImage)->Unit(benchmark::kMillisecond);

void BM_GridBuild(benchmark::State& state) {
  SpatialGrid grid;
  for (const EntityPtr& e : drawing()) ensure_bbox(*e);
  for (auto _ : state) grid.build(drawing());
  state.counters["cells_per_x"] = grid._cells_per_x;
  state.counters["cells_per_y"] = grid._cells_per_y;
}
BENCHMARK(BM_GridBuild)->Unit(benchmark::kMillisecond);

void BM_ViewportQuery(benchmark::State& state) {
  SpatialGrid grid;
  for (const EntityPtr& e : drawing()) ensure_bbox(*e);
  grid.build(drawing());
  const double w = 200000.0 / state.range(0), h = 140000.0 / state.range(0);
  std::size_t found = 0;
  for (auto _ : state) {
    const EntityList r = grid.query(100000 - w / 2, 70000 - h / 2, 100000 + w / 2, 70000 + h / 2);
    found = r.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_ViewportQuery)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// The painters' form of the query: plain pointers, no reference counting.
void BM_ViewportQueryRaw(benchmark::State& state) {
  SpatialGrid grid;
  for (const EntityPtr& e : drawing()) ensure_bbox(*e);
  grid.build(drawing());
  const double w = 200000.0 / state.range(0), h = 140000.0 / state.range(0);
  std::size_t found = 0;
  for (auto _ : state) {
    const auto r = grid.query_raw(100000 - w / 2, 70000 - h / 2, 100000 + w / 2, 70000 + h / 2);
    found = r.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_ViewportQueryRaw)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
