// Whole-drawing composition, headless:
// - BM_WorkerPayload: the forced run's worker computation over 20,000 lines
//   (4,750 rooms and 250 Ls);
// - BM_GuiMerge: merging that payload on the GUI thread (rebuild with the
//   precomputed lists, second-pass rectangles appended, grid rebuilt);
// - BM_SyncRebuild1500: a rebuild after a line edit on a drawing of 1,500 lines;
// - BM_InferRectangles: inference over 100,000 endpoints (50,000 lines);
// - BM_SnapEndpoints: endpoint snapping over 100,000 lines.
#include "core/canvas/canvas_model.h"
#include "core/picking/endpoint_snapping.h"
#include "core/picking/rectangle_inference.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace korvane;

EntityPtr line(long long id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {{x0, y0}, {x1, y1}};
  e->centroid = {(x0 + x1) / 2, (y0 + y1) / 2};
  return e;
}

// `rooms` boxes of 1000 × 800 in rows of 100 and `ls` L pairs of 1000 × 600.
EntityList drawing(int rooms, int ls) {
  // Gives 4 × rooms + 2 × ls lines with consecutive ids from 1. For 350 rooms and 50 Ls that is
  // 1,400 + 100 = 1,500.
  EntityList list;
  long long id = 1;
  for (int i = 0; i < rooms; ++i) {
    // The pitch of 1,500 leaves gaps of 500 across and 700 up between boxes, so neighbours share
    // no corner and each box closes by itself.
    const double x = (i % 100) * 1500.0, y = (i / 100) * 1500.0;
    list.push_back(line(id++, x, y, x + 1000, y));
    list.push_back(line(id++, x + 1000, y, x + 1000, y + 800));
    list.push_back(line(id++, x + 1000, y + 800, x, y + 800));
    list.push_back(line(id++, x, y + 800, x, y));
  }
  for (int i = 0; i < ls; ++i) {
    // The L pairs go below the boxes. The first row reaches up to y = -1,400, clear of the lowest
    // boxes at y = 0.
    const double x = (i % 100) * 1500.0, y = -2000.0 - (i / 100) * 1500.0;
    list.push_back(line(id++, x, y, x + 1000, y));
    // Both lines start at the same corner and the other two sides are absent, so no closed loop
    // exists here and a rectangle can only be inferred.
    list.push_back(line(id++, x, y, x, y + 600));
  }
  return list;
}

struct Canvas : CanvasModel {};

// Gathers the inputs from the canvas and passes them to a static function, which needs no canvas
// object. Lines and arcs go in through copy_entities, not as the canvas's own lists.
ComposePayload payload_of(const CanvasModel& c) {
  const ComposeLineInputs in = c._compose_line_inputs();
  return CanvasModel::_compute_async_compose_payload(copy_entities(in.lines), copy_entities(in.arcs), in.tol,
                                                     compute_drawing_bounds(c.entities), false,
                                                     compose_snapshot(c.entities), "legacy");
}

void BM_WorkerPayload(benchmark::State& state) {
  Canvas c;
  c.entities = drawing(4750, 250);
  std::size_t regions = 0;
  for (auto _ : state) {
    const ComposePayload p = payload_of(c);
    // Adds up the three result lists, so the counter changes if a change to the algorithm finds
    // more or fewer regions.
    regions = p.raw.size() + p.inferred1.size() + p.inferred2.size();
    benchmark::DoNotOptimize(regions);
  }
  state.counters["regions"] = static_cast<double>(regions);
}
BENCHMARK(BM_WorkerPayload)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GuiMerge(benchmark::State& state) {
  Canvas c;
  c.entities = drawing(4750, 250);
  c._spatial_grid = std::make_unique<SpatialGrid>();
  c._spatial_grid->build(c.entities);
  for (auto _ : state) {
    // The payload is the worker's share and stays out of the timing. It is computed anew on each
    // pass because the previous merge has changed the canvas's entities.
    state.PauseTiming();
    const ComposePayload p = payload_of(c);
    state.ResumeTiming();
    // The lists are passed by address, so the payload has to stay alive throughout the call.
    c._rebuild_composed(false, true, &p.raw, &p.inferred1);
    for (const EntityPtr& r : p.inferred2) {
      // The box is made sure of before the entity joins the list the grid is built from.
      CanvasModel::_ensure_bbox(*r);
      c.entities.push_back(r);
    }
    // With nothing appended the second grid build is skipped.
    if (!p.inferred2.empty()) c._spatial_grid->build(c.entities);
  }
  state.counters["entities"] = static_cast<double>(c.entities.size());
}
BENCHMARK(BM_GuiMerge)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SyncRebuild1500(benchmark::State& state) {
  Canvas c;
  c.entities = drawing(350, 50);  // 1,500 lines
  c._spatial_grid = std::make_unique<SpatialGrid>();
  c._spatial_grid->build(c.entities);
  // Without precomputed lists the rebuild does its own composition, unlike the merge above.
  for (auto _ : state) c._rebuild_composed();
  state.counters["deferred"] = c._composed_deferred;
}
BENCHMARK(BM_SyncRebuild1500)->Unit(benchmark::kMillisecond);

void BM_InferRectangles(benchmark::State& state) {
  const EntityList lines = drawing(0, 50000);  // 100,000 endpoints
  std::size_t n = 0;
  for (auto _ : state) {
    n = infer_rectangles(lines, {}, 1.0, lines).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["rectangles"] = static_cast<double>(n);
}
BENCHMARK(BM_InferRectangles)->Unit(benchmark::kMillisecond);

void BM_SnapEndpoints(benchmark::State& state) {
  std::mt19937_64 rng(3);
  // Each line ends where the next one in its row starts, and both ends are shifted by up to 15 on
  // each axis. Two ends can therefore lie up to 30 apart per axis, so the tolerance of 20 joins
  // some pairs and leaves others.
  std::uniform_real_distribution<double> jitter(-15.0, 15.0);
  EntityList base;
  for (int i = 0; i < 100000; ++i) {
    const double x = (i % 300) * 1000.0, y = (i / 300) * 1000.0;
    base.push_back(line(i, x + jitter(rng), y + jitter(rng), x + 1000 + jitter(rng), y + jitter(rng)));
  }
  int moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Snapping works on the entities it is given, so each pass gets a new copy of the unsnapped
    // lines. Otherwise later passes would find little left to move. The copying is not timed.
    const EntityList lines = copy_entities(base);
    state.ResumeTiming();
    moved = snap_line_endpoints(lines, 20.0);
  }
  state.counters["moved"] = moved;
}
BENCHMARK(BM_SnapEndpoints)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
