// Speed of the measure panel's quick area comparison once the older file is
// read: 20,000 closed rooms of the old drawing against 20,000 of the open
// one, 1 % of them grown, 1 % moved beyond the pairing distance (an addition
// and a removal each), 0.5 % new and 0.5 % gone.
// - BM_CompareRooms: the pairing and the records alone;
// - BM_CompareRoomsDense: the same with rooms 150 units apart, so that each
//   grid cell holds hundreds of candidates;
// - BM_WindowCompareAfterRead: the window's whole step after the read
//   (pairing, colours, the result text and box, the status), offscreen;
// - BM_WindowCompareAfterReadInZones: the same with the plan split into four
//   scale zones, every room's real-size factor looked up (old and new).
#include "offscreen_app.h"

#include "core/tools/area_change_compare.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/features/guides_controller.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace korvane;

constexpr int kRooms = 20000;

EntityPtr room(long long id, double x, double y, double w, double h) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  e->area = w * h;
  e->centroid = {x + w / 2, y + h / 2};
  e->is_closed = true;
  e->layer = "ROOM";
  return e;
}

struct Plans {
  EntityList old_rooms, new_rooms;
};

// Rooms on a square grid of `pitch`; the old drawing is the new one before
// its changes.
Plans plans(double pitch, double size) {
  Plans p;
  const int per_row = 142;
  for (int i = 0; i < kRooms; ++i) {
    const double x = (i % per_row) * pitch, y = (i / per_row) * pitch;
    const bool gone = i % 200 == 7, fresh = i % 200 == 11;
    if (!fresh) p.old_rooms.push_back(room(i, x, y, size, size));
    if (gone) continue;
    const double grow = i % 100 == 3 ? size * 0.1 : 0.0;
    const double move = i % 100 == 5 ? 2500.0 : 0.0;
    p.new_rooms.push_back(room(i, x + move, y, size, size + grow));
  }
  return p;
}

void compare_rooms(benchmark::State& state, double pitch, double size) {
  const Plans p = plans(pitch, size);
  std::size_t records = 0;
  for (auto _ : state) {
    const area_compare::Result r = area_compare::compare(p.old_rooms, p.new_rooms);
    records = r.records.size();
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
}

void BM_CompareRooms(benchmark::State& state) { compare_rooms(state, 5000.0, 3600.0); }
BENCHMARK(BM_CompareRooms)->Unit(benchmark::kMillisecond);

void BM_CompareRoomsDense(benchmark::State& state) { compare_rooms(state, 150.0, 100.0); }
BENCHMARK(BM_CompareRoomsDense)->Unit(benchmark::kMillisecond);

void window_compare(benchmark::State& state, bool zones) {
  bench_support::offscreen_app();
  bench_support::install_no_dialogs();
  for (AppMode m : {AppMode::MEASURE, AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE})
    GuidesController::_mode_guide_shown_session().insert(m);
  static MainWindow* window = new MainWindow;
  const Plans p = plans(5000.0, 3600.0);
  window->_view->set_entities(p.new_rooms);
  window->_view->_scale_zones.clear();
  if (zones) {
    // Quadrants of the 710,000-unit plan at 1/100, 1/50, 1/200 and 1/100.
    const double half = 355000.0;
    window->_view->_base_scale = 1.0;
    auto zone = [half](double x, double y, double scale) {
      return ScaleZone{{x, y, half + 1000, half + 1000}, scale, {255, 255, 0}, std::nullopt};
    };
    window->_view->_scale_zones = {zone(-1000, -1000, 100.0), zone(half, -1000, 50.0), zone(-1000, half, 200.0),
                                   zone(half, half, 100.0)};
  }
  long long records = 0;
  for (auto _ : state) {
    records = window->region_detect()._compare_with_old_figures(p.old_rooms);
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
}

void BM_WindowCompareAfterRead(benchmark::State& state) { window_compare(state, false); }
BENCHMARK(BM_WindowCompareAfterRead)->Unit(benchmark::kMillisecond);

void BM_WindowCompareAfterReadInZones(benchmark::State& state) { window_compare(state, true); }
BENCHMARK(BM_WindowCompareAfterReadInZones)->Unit(benchmark::kMillisecond);

}  // namespace
