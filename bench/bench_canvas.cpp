// The canvas on a large generated drawing: installing 300,000 entities,
// full screen paints into an image at fit, zoomed in and while interacting,
// the fit paint after a selection change, the fit paint in a given number of
// bands,
// the frames of a pan drag, the frames of a shown canvas (the repaint when
// an interaction settles, a wheel step, a hover-snap change, a range-
// rectangle step, the end of a pan), the output paint, and the spatial
// grid's build and viewport query.
#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"
#include "generated_drawing.h"
#include "offscreen_app.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>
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

QApplication& app() { return bench_support::offscreen_app(); }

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
  state.counters["kept_plan"] = v.layer_painter().last_plan_kept() ? 1 : 0;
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

// The full paint at fit and at rest after one room's selection was
// toggled: the paint brings the kept plan up to the room (0), or, with
// more rooms toggled than it takes in, plans afresh (1).
void BM_FitPaintSelectionToggled(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  const std::size_t rooms = state.range(0) != 0 ? 100 : 1;
  std::vector<DrawingEntity*> toggled;
  for (const EntityPtr& e : v.entities) {
    if (toggled.size() < rooms && e->entity_type == "LWPOLYLINE" && e->area > 0.0 && !e->selected) toggled.push_back(e.get());
  }
  QImage img(v.size(), QImage::Format_RGB32);
  paint_once(v, img);
  long long patched = 0;
  for (auto _ : state) {
    for (DrawingEntity* e : toggled) e->selected = !e->selected;
    paint_once(v, img);
    patched += v.layer_painter().last_plan_patched() ? 1 : 0;
  }
  for (DrawingEntity* e : toggled) e->selected = false;
  state.counters["patched"] = static_cast<double>(patched) / static_cast<double>(state.iterations());
  state.SetLabel(rooms == 1 ? "one room toggled" : "100 rooms toggled");
}
BENCHMARK(BM_FitPaintSelectionToggled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The full paint at fit and at rest in a given number of bands (0: as many
// as the canvas chooses on this machine), to see how the paint scales with
// the threads.
void BM_FitPaintBands(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  v.layer_painter().set_bands_override(static_cast<int>(state.range(0)));
  v.layer_painter().forget_band_edges();
  QImage img(v.size(), QImage::Format_RGB32);
  for (auto _ : state) paint_once(v, img);
  state.counters["kept_plan"] = v.layer_painter().last_plan_kept() ? 1 : 0;
  state.counters["bands"] = static_cast<double>(v.layer_painter().last_band_edges().empty() ? 1 : v.layer_painter().last_band_edges().size() - 1);
  v.layer_painter().set_bands_override(0);
}
BENCHMARK(BM_FitPaintBands)->Arg(0)->Arg(1)->Arg(4)->Arg(6)->Arg(10)->Arg(14)->Unit(benchmark::kMillisecond);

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
  state.counters["from_cache"] = v.layer_painter().last_paint_from_cache() ? 1 : 0;
  v._panning = false;
  v._interacting = false;
  v._fit_view();
  state.SetLabel(zoom == 1 ? std::string("fit") : "zoom x" + std::to_string(static_cast<int>(zoom)));
}
BENCHMARK(BM_PanPaint)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// A canvas shown on the offscreen screen, so that its frames go through the
// widget toolkit's own repaint path: an update asks for a region, the next
// event round paints it.
DrawingView& shown_view() {
  app();
  static DrawingView* v = [] {
    auto* dv = new DrawingView;
    dv->resize(1600, 1000);
    dv->set_entities(drawing());
    dv->app_mode = AppMode::MEASURE;
    dv->show();
    QApplication::processEvents();
    return dv;
  }();
  return *v;
}

// Paints what the canvas has asked for.
void flush(DrawingView& v) {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  benchmark::DoNotOptimize(v.layer_painter().last_paint_from_cache());
}

void send_move(DrawingView& v, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, at, v.mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(&v, &move);
}

// Lets the settle timer of the last interaction fire.
void settle(DrawingView& v) {
  QElapsedTimer t;
  t.start();
  while (v._interacting && t.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  v._fit_view();
}

void zoom_about_centre(DrawingView& v, double zoom) {
  v._fit_view();
  const double cx = v.width() / 2.0, cy = v.height() / 2.0;
  v._scale *= zoom;
  v._offset = {cx - (cx - v._offset.x) * zoom, cy - (cy - v._offset.y) * zoom};
}

// The full repaint that follows the end of a zoom or pan, at fit.
void BM_SettleRepaint(benchmark::State& state) {
  DrawingView& v = shown_view();
  v._fit_view();
  for (auto _ : state) {
    v._interacting = false;
    v.repaint();
  }
  state.counters["from_cache"] = v.layer_painter().last_paint_from_cache() ? 1 : 0;
}
BENCHMARK(BM_SettleRepaint)->Unit(benchmark::kMillisecond);

// The end of a middle-button pan at fit: the drag moves the view 160 px
// across and 40 px down in a few steps (their frames show the kept
// picture), and the time runs from the release to the end of the final
// frame. Pans alternate in direction so that the view stays near fit.
void BM_PanRelease(benchmark::State& state) {
  DrawingView& v = shown_view();
  v._fit_view();
  v._interacting = false;
  v.repaint();
  const QPointF start(800, 500);
  int k = 0;
  long long shifted = 0;
  for (auto _ : state) {
    const double sign = (k++ % 2 == 0) ? 1.0 : -1.0;
    QMouseEvent press(QEvent::MouseButtonPress, start, v.mapToGlobal(start), Qt::MiddleButton, Qt::MiddleButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&v, &press);
    QPointF at = start;
    for (int step = 1; step <= 4; ++step) {
      at = start + QPointF(40.0 * step * sign, 10.0 * step * sign);
      send_move(v, at, Qt::MiddleButton);
      flush(v);
    }
    QElapsedTimer t;
    t.start();
    QMouseEvent release(QEvent::MouseButtonRelease, at, v.mapToGlobal(at), Qt::MiddleButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&v, &release);
    flush(v);
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    shifted += v.layer_painter().last_paint_shifted() ? 1 : 0;
  }
  state.counters["shifted_frames"] = static_cast<double>(shifted);
  settle(v);
}
BENCHMARK(BM_PanRelease)->UseManualTime()->Unit(benchmark::kMillisecond);

// One wheel step in or out about the cursor and the frame it asks for
// (what the update timer paints), at fit.
void BM_WheelFrame(benchmark::State& state) {
  DrawingView& v = shown_view();
  v._fit_view();
  v.repaint();
  const QPointF at(800, 500);
  int step = 0;
  for (auto _ : state) {
    const int delta = (step++ % 2 == 0) ? 120 : -120;
    QWheelEvent wheel(at, v.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &wheel);
    v.repaint();
  }
  state.counters["from_cache"] = v.layer_painter().last_paint_from_cache() ? 1 : 0;
  settle(v);
}
BENCHMARK(BM_WheelFrame)->Unit(benchmark::kMillisecond);

// The mouse moving between a line end (where the snap mark shows) and a
// point beside it (where it goes away), zoomed in 8 times: every move
// changes the hover snap.
void BM_HoverSnapFrame(benchmark::State& state) {
  DrawingView& v = shown_view();
  zoom_about_centre(v, 8.0);
  v._snap_enabled = true;
  v.repaint();
  QPointF on, off;
  bool found = false;
  for (const EntityPtr& e : v.entities) {
    if (e->entity_type != "LINE") continue;
    const PointF s = v._to_screen(e->points[0].x, e->points[0].y);
    if (s.x > 400 && s.x < 1200 && s.y > 300 && s.y < 700) {
      v._update_hover_snap(s);
      if (!v._active_snap) continue;
      v._update_hover_snap({s.x + 60, s.y + 60});
      if (v._active_snap) continue;
      on = QPointF(s.x, s.y);
      off = QPointF(s.x + 60, s.y + 60);
      found = true;
      break;
    }
  }
  if (!found) {
    state.SkipWithError("no line end to snap to");
    return;
  }
  long long changes = 0;
  int k = 0;
  for (auto _ : state) {
    const bool had = v._active_snap != nullptr;
    send_move(v, (k++ % 2 == 0) ? on : off, Qt::NoButton);
    flush(v);
    changes += (v._active_snap != nullptr) != had ? 1 : 0;
  }
  state.counters["snap_changes"] = static_cast<double>(changes);
  state.counters["from_cache"] = v.layer_painter().last_paint_from_cache() ? 1 : 0;
  v._fit_view();
}
BENCHMARK(BM_HoverSnapFrame)->Unit(benchmark::kMillisecond);

// Steps of a range-selection drag in measure mode at fit: each move grows
// or shrinks the rectangle by a few pixels.
void BM_RubberBandFrame(benchmark::State& state) {
  DrawingView& v = shown_view();
  v._fit_view();
  v._snap_enabled = false;
  v.repaint();
  const QPointF start(300, 200);
  QMouseEvent press(QEvent::MouseButtonPress, start, v.mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&v, &press);
  int k = 0;
  for (auto _ : state) {
    const double d = 200 + (k++ % 50) * 4;
    send_move(v, QPointF(start.x() + d * 1.5, start.y() + d), Qt::LeftButton);
    flush(v);
  }
  state.counters["from_cache"] = v.layer_painter().last_paint_from_cache() ? 1 : 0;
  // The drag is dropped without selecting anything.
  v.measure_tool().cancel();
  v._snap_enabled = true;
}
BENCHMARK(BM_RubberBandFrame)->Unit(benchmark::kMillisecond);

void BM_RenderToImage(benchmark::State& state) {
  DrawingView& v = view();
  v._fit_view();
  for (auto _ : state) benchmark::DoNotOptimize(v.images().render_to_image(1.0));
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
