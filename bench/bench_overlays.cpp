// The overlays painted over the drawing on every frame: the edge-length
// labels at their 2,000-label cap, the whole overlay pass on the 300,000-
// entity generated drawing with 200 highlighted figures, and the nearest-
// edge search of one mouse move.
#include "ui/canvas/drawing_view.h"
#include "generated_drawing.h"
#include "offscreen_app.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

using namespace korvane;

// 30 × 25 selected squares of 10 px at 20 px spacing: 3,000 edges, of which
// the pass labels 2,000.
void BM_EdgeLabels2000(benchmark::State& state) {
  bench_support::offscreen_app();
  DrawingView v;
  v.resize(800, 600);
  EntityList ents;
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 30; ++c) {
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1 + r * 30 + c);
      const double x = c * 200.0, y = r * 200.0 - 800;
      e->points = {{x, y}, {x + 100, y}, {x + 100, y + 100}, {x, y + 100}};
      e->is_closed = true;
      e->selected = true;
      e->area = 10000;
      ents.push_back(e);
    }
  }
  v.set_entities(ents);
  v._scale = 0.1;
  v._offset = {100.0, 500.0};
  v._label_vis_threshold = 10;
  v._dxf_vtx_mode = MODE_VALUE_ONLY;
  QImage img(800, 600, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    v.overlays().labels().paint_edge_lengths(p);
  }
  state.counters["labels"] = static_cast<double>(v.overlays().labels().last_edge_labels().size());
}
BENCHMARK(BM_EdgeLabels2000)->Unit(benchmark::kMillisecond);

DrawingView& big_view() {
  bench_support::offscreen_app();
  static DrawingView* v = [] {
    auto* dv = new DrawingView;
    dv->resize(1600, 1000);
    dv->set_entities(bench_drawing::generated_drawing(300000));
    int n = 0;
    for (const EntityPtr& e : dv->entities) {
      if (n < 200 && e->points.size() >= 3) {
        e->extra_mut()._highlight_color = Color{0, 255, 100, 100};
        ++n;
      }
    }
    return dv;
  }();
  return *v;
}

void BM_OverlayPass300k(benchmark::State& state) {
  DrawingView& v = big_view();
  QImage img(1600, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    v.overlays().paint(p);
  }
}
BENCHMARK(BM_OverlayPass300k)->Unit(benchmark::kMillisecond);

// The same pass with no highlight: what the scans of the other steps cost.
void BM_OverlayPass300kNoHighlights(benchmark::State& state) {
  DrawingView& v = big_view();
  std::vector<std::pair<EntityPtr, Color>> saved;
  for (const EntityPtr& e : v.entities) {
    if (!e->extra()._highlight_color) continue;
    saved.emplace_back(e, *e->extra()._highlight_color);
    e->clear_highlight_color();
  }
  QImage img(1600, 1000, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    v.overlays().paint(p);
  }
  for (auto& [e, c] : saved) e->extra_mut()._highlight_color = c;
}
BENCHMARK(BM_OverlayPass300kNoHighlights)->Unit(benchmark::kMillisecond);

void BM_FindNearestEdge(benchmark::State& state) {
  DrawingView& v = big_view();
  const double scale = v._scale;
  v._scale = scale * 20;  // a zoomed-in working view
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v.tools().distance.find_nearest_edge(QPointF(200 + (i * 37) % 1200, 150 + (i * 53) % 700)));
    ++i;
  }
  v._scale = scale;
}
BENCHMARK(BM_FindNearestEdge)->Unit(benchmark::kMicrosecond);

}  // namespace

