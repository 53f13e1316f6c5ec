// Speed of the click composition's local helpers: the face at a click after
// bridging 1,500 segments, a wall-stop spread over 4,000 faces that ends in
// "too_many", gap bridging at 1,500 segments and 600 bridges, closing a
// room after a line edit on a 5,000-entity drawing, and the face chooser's
// growth towards the selection's size over 1,300 crossing lines.
#include "core/canvas/canvas_model.h"
#include "core/canvas/spatial_grid.h"
#include "core/picking/face_chooser.h"
#include "core/picking/local_composition.h"
#include "core/picking/wall_stop.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

using namespace korvane;

namespace {

// Rooms of 1000 × 800 in a grid, each wall a separate segment with a small
// gap before the next corner (so that bridging has work to do).
std::vector<Segment> gapped_rooms(int nx, int ny, double gap) {
  std::vector<Segment> out;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double x0 = i * 1000.0, y0 = j * 800.0, x1 = x0 + 1000.0, y1 = y0 + 800.0;
      out.push_back({{x0, y0}, {x1 - gap, y0}});
      out.push_back({{x1, y0}, {x1, y1 - gap}});
      out.push_back({{x1, y1}, {x0 + gap, y1}});
      out.push_back({{x0, y1}, {x0, y0 + gap}});
    }
  }
  return out;
}

void BM_BridgedFaceAt1500Segments(benchmark::State& state) {
  std::vector<LayeredSegment> segs;
  for (const auto& [a, b] : gapped_rooms(25, 15, 20.0)) segs.push_back({"A-WALL", a, b});  // 1,500
  for (auto _ : state) {
    geos::GeomPtr face = _bridged_face_at(segs, {12500, 6000}, 0.0);
    benchmark::DoNotOptimize(face.get());
  }
  state.counters["segments"] = static_cast<double>(segs.size());
}
BENCHMARK(BM_BridgedFaceAt1500Segments)->Unit(benchmark::kMillisecond);

void BM_WallStopTooMany(benchmark::State& state) {
  std::vector<geos::GeomPtr> owned;
  std::vector<const GEOSGeometry*> faces;
  for (int i = 0; i < 70; ++i) {
    for (int j = 0; j < 70; ++j) {
      owned.push_back(geos::make_polygon(PointList{{i * 1000.0, j * 1000.0},
                                                   {(i + 1) * 1000.0, j * 1000.0},
                                                   {(i + 1) * 1000.0, (j + 1) * 1000.0},
                                                   {i * 1000.0, (j + 1) * 1000.0}}));
      faces.push_back(owned.back().get());
    }
  }
  WallStopParams p;
  p.edge_small = 1.8;
  for (auto _ : state) {
    const WallStopResult r = wall_stop_face(faces, {35500, 35500}, 250.0, p);
    if (r.record.why != "too_many") state.SkipWithError("the spread did not end in too_many");
  }
}
BENCHMARK(BM_WallStopTooMany)->Unit(benchmark::kMillisecond);

void BM_BridgeGaps1500(benchmark::State& state) {
  const std::vector<Segment> segs = gapped_rooms(25, 15, 20.0);
  std::size_t n = 0;
  for (auto _ : state) {
    const auto bridges = _bridge_gaps(segs, 0.03, 600);
    n = bridges.size();
    benchmark::DoNotOptimize(bridges.data());
  }
  state.counters["bridges"] = static_cast<double>(n);
}
BENCHMARK(BM_BridgeGaps1500)->Unit(benchmark::kMillisecond);

void BM_ComposeConnected5000(benchmark::State& state) {
  CanvasModel canvas;
  long long id = 1;
  for (const auto& [a, b] : gapped_rooms(40, 31, 0.0)) {  // 4,960 lines
    auto e = std::make_shared<DrawingEntity>("LINE", id++);
    e->points = {a, b};
    canvas.entities.push_back(e);
  }
  // The left wall of one room is drawn again by the user.
  auto seed = std::make_shared<DrawingEntity>("LINE", id++);
  seed->points = {{20000, 12800}, {20000, 12000}};
  seed->is_user_added = true;
  canvas.entities.push_back(seed);
  const std::size_t n = canvas.entities.size();
  canvas._spatial_grid = std::make_unique<SpatialGrid>();
  canvas._spatial_grid->build(canvas.entities);
  for (auto _ : state) {
    if (_compose_connected(canvas, seed) != 1) state.SkipWithError("the room did not close");
    state.PauseTiming();
    canvas.entities.resize(n);
    canvas._spatial_grid->build(canvas.entities);
    state.ResumeTiming();
  }
  state.counters["entities"] = static_cast<double>(n);
}
BENCHMARK(BM_ComposeConnected5000)->Unit(benchmark::kMillisecond);

// Rectangles of 10 mm to 3 m strewn over a 14 m square on 24 layers, as
// the large generated drawing has them: 1,300 sides crossing everywhere.
std::vector<LayeredSegment> strewn_rectangles() {
  std::vector<LayeredSegment> out;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> at(0.0, 14000.0), side(10.0, 3000.0);
  for (int i = 0; i < 325; ++i) {
    const std::string layer = "A-WALL-" + std::to_string(i % 24);
    const double x0 = at(rng), y0 = at(rng), x1 = x0 + side(rng), y1 = y0 + side(rng);
    out.push_back({layer, {x0, y0}, {x1, y0}});
    out.push_back({layer, {x1, y0}, {x1, y1}});
    out.push_back({layer, {x1, y1}, {x0, y1}});
    out.push_back({layer, {x0, y1}, {x0, y0}});
  }
  return out;
}

// range(0): 1 lets the growth work from the lines near the click, 0 takes
// all the faces. Clicks on a 4 × 4 grid in the middle, a selection of
// about 0.47 m² that no layer's figure matches.
void BM_FaceChooserGrowthToSelection(benchmark::State& state) {
  const std::vector<LayeredSegment> segs = strewn_rectangles();
  std::vector<ClickContext> clicks;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      ClickContext c;
      c.click = {5000.0 + 1300.0 * i + 0.37, 5000.0 + 1300.0 * j + 0.61};
      c.tol = 3.0;
      c.box_area = 1e12;
      c.grow_threshold = 2.5e7;
      c.profile = {4.6e5, 4.7e5, 4.8e5};
      clicks.push_back(std::move(c));
    }
  }
  std::size_t next = 0;
  int near = 0;
  for (auto _ : state) {
    const ClickContext& ctx = clicks[next++ % clicks.size()];
    FaceChooser chooser(ctx, "", {});
    chooser.grow_near_click = state.range(0) != 0;
    std::optional<WallStopRecord> rec;
    geos::GeomPtr g = chooser._smallest_face(segs, rec);
    benchmark::DoNotOptimize(g.get());
    near += chooser.grew_near_click() ? 1 : 0;
  }
  state.counters["segments"] = static_cast<double>(segs.size());
  state.counters["near_share"] = static_cast<double>(near) / static_cast<double>(std::max<std::size_t>(next, 1));
}
BENCHMARK(BM_FaceChooserGrowthToSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
