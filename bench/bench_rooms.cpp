// Closed region at a point and room closing on large inputs: the raster
// fallback at its cell cap, the ray method against many walls, and the
// room faces of a plan of 20,000 wall segments.
#include "core/geometry/closed_region_detector.h"
#include "core/geometry/room_faces.h"

#include "../tests/support/connected_plan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace korvane;

namespace {

EntityPtr line(long long id, double x1, double y1, double x2, double y2) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {{x1, y1}, {x2, y2}};
  return e;
}

// An L-shaped room (about 5.9 million cells) in a raster of exactly
// 16,000,000 cells of 4 units: the rays cut its corner, so the raster decides.
void BM_RasterAtCellCap(benchmark::State& state) {
  EntityList ents;
  const PointList l = {{1000, 1000}, {13000, 1000}, {13000, 6000}, {6000, 6000}, {6000, 13000}, {1000, 13000}};
  for (std::size_t i = 0; i < l.size(); ++i) {
    const PointF a = l[i], b = l[(i + 1) % l.size()];
    ents.push_back(line(static_cast<long long>(i + 1), a.x, a.y, b.x, b.y));
  }
  const BBox bounds{0, 0, 15996, 15996};
  for (auto _ : state) {
    auto r = ClosedRegionDetector::detect_at_point(ents, 3000, 3000, bounds);
    if (!r || !r->pixel_count) state.SkipWithError("no raster result");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RasterAtCellCap)->Unit(benchmark::kMillisecond);

// A click inside each of the 60 rooms of a connected plan of 20,000 wall
// lines, as the measure panels' click detection passes it (no bounds). Each
// click is timed on its own; the counters give the median, the 95th
// percentile and the slowest click in milliseconds.
void BM_RegionAtAClickOnAConnectedPlan(benchmark::State& state) {
  const korvane::testing::ConnectedPlan plan = korvane::testing::connected_plan();
  std::vector<double> ms;
  for (auto _ : state) {
    for (const auto& room : plan.rooms) {
      const PointF c = room.inside();
      const auto t0 = std::chrono::steady_clock::now();
      auto r = ClosedRegionDetector::detect_at_point(plan.entities, c.x, c.y);
      const auto t1 = std::chrono::steady_clock::now();
      if (!r || std::abs(r->area_mm2 - room.area()) > 1e-9 * room.area()) state.SkipWithError("room not found whole");
      benchmark::DoNotOptimize(r);
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_RegionAtAClickOnAConnectedPlan)->Unit(benchmark::kMillisecond)->Iterations(3);

// 72 rays against 50,000 walls: 12,500 closed rooms of a grid plan.
void BM_RaysAgainst50000Walls(benchmark::State& state) {
  EntityList ents;
  long long id = 1;
  for (int i = 0; i < 125; ++i) {
    for (int j = 0; j < 100; ++j) {
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id++);
      const double x = i * 4000.0, y = j * 4000.0;
      e->points = {{x, y}, {x + 3800, y}, {x + 3800, y + 3800}, {x, y + 3800}};
      e->is_closed = true;
      ents.push_back(e);
    }
  }
  for (auto _ : state) {
    auto r = ClosedRegionDetector::detect_at_point_vector(ents, 250000 + 1900, 200000 + 1900);
    if (!r) state.SkipWithError("no ray result");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RaysAgainst50000Walls)->Unit(benchmark::kMillisecond);

// A 50 × 50 grid of rooms whose walls are drawn in pieces, each room with a
// door gap and a name: 20,400 segments, 2,500 labels.
void BM_CloseRooms20000Segments(benchmark::State& state) {
  std::vector<WallSegment> segs;
  std::vector<TextPoint> texts;
  const int n = 50;
  const double room = 3000.0, piece = room / 4.0;
  for (int k = 0; k <= n; ++k) {
    for (int r = 0; r < n; ++r) {
      for (int p = 0; p < 4; ++p) {
        const double a = r * room + p * piece, b = a + piece - (p == 1 ? 600.0 : 0.0);  // door gap in piece 1
        segs.push_back({a, k * room, b, k * room, "壁"});
        segs.push_back({k * room, a, k * room, b, "壁"});
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) texts.push_back({i * room + room / 2, j * room + room / 2, "洋室"});
  }
  std::size_t rooms = 0;
  for (auto _ : state) {
    auto r = close_rooms(segs, texts, CloseRoomsOptions{.max_results = 0});
    rooms = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["segments"] = static_cast<double>(segs.size());
  state.counters["rooms"] = static_cast<double>(rooms);
}
BENCHMARK(BM_CloseRooms20000Segments)->Unit(benchmark::kMillisecond);

}  // namespace
