// The canvas on a large generated drawing: installing 300,000 entities,
// full screen paints into an image at fit, zoomed in and while panning,
// the output paint, and the spatial grid's build and viewport query.
#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"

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

// A fixed pseudo-random sequence, the same on every machine.
struct Draw {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  double next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Layers with their colours, as a plan drawing has a handful of them.
const std::vector<std::pair<std::string, Color>> kLayers{
    {"壁", {255, 255, 255}}, {"建具", {0, 255, 255}}, {"寸法", {0, 255, 0}}, {"文字", {255, 255, 0}},
    {"家具", {255, 0, 255}}, {"通り芯", {255, 0, 0}}, {"設備", {0, 0, 255}}, {"0", {0, 0, 0}}};

// A plan-like drawing of n entities over 200,000 × 140,000 units: wall
// lines, closed polylines, texts and a few hatches, a handful selected.
EntityList generated_drawing(int n) {
  Draw d;
  EntityList out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = d.next() * 200000, y = d.next() * 140000;
    const int kind = i % 20;
    std::shared_ptr<DrawingEntity> e;
    if (kind < 14) {
      e = std::make_shared<DrawingEntity>("LINE", i);
      const double len = 200 + d.next() * 4000;
      e->points = d.next() < 0.5 ? PointList{{x, y}, {x + len, y}} : PointList{{x, y}, {x, y + len}};
    } else if (kind < 18) {
      e = std::make_shared<DrawingEntity>("LWPOLYLINE", i);
      const double w = 300 + d.next() * 3000, h = 300 + d.next() * 3000;
      e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      e->is_closed = true;
      e->area = w * h;
      e->centroid = {x + w / 2, y + h / 2};
      e->selected = i % 5000 == 14;
    } else if (kind < 19) {
      e = std::make_shared<DrawingEntity>("TEXT", i);
      e->points = {{x, y}};
      e->text_content = i % 2 ? "洋室 6帖" : "W1820";
      e->text_height = 250;
    } else {
      e = std::make_shared<DrawingEntity>("HATCH", i);
      e->points = {{x, y}, {x + 2000, y}, {x + 2000, y + 2000}, {x, y + 2000},
                   {x + 500, y + 500}, {x + 1500, y + 500}, {x + 1500, y + 1500}, {x + 500, y + 1500}};
      e->hatch_ring_ends = std::vector<int>{4, 8};
    }
    e->layer = kLayers[i % kLayers.size()].first;
    e->color = kLayers[i % kLayers.size()].second;
    out.push_back(e);
  }
  return out;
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
