// The room finish window's refresh on 2,000 measured rooms of a generated
// 300,000-entity drawing with two scale zones: collecting the rooms and
// computing their quantities with a default height and openings in every
// tenth room (offscreen widgets).
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "core/tools/room_finish.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/room_finish_dialog.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <benchmark/benchmark.h>

#include <QDialog>

namespace {

using namespace korvane;


// Returns one window shared by both benchmarks, built on the first call. The order matters: the
// application must exist before any widget, and the prompter is installed before the window is
// constructed. The window is held by a plain static pointer and not deleted.
MainWindow& window() {
  bench_support::offscreen_app();
  static bench_support::NoDialogs prompts;
  static ScopedPrompter scoped(&prompts);
  static MainWindow* w = [] {
    for (AppMode m : {AppMode::MEASURE, AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE})
      GuidesController::_mode_guide_shown_session().insert(m);
    auto* win = new MainWindow;
    EntityList entities = bench_drawing::generated_drawing(300000);
    for (int i = 0; i < 2000; ++i) {
      auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000 + i);
      // Fifty rooms to a row, forty rows, 5000 apart. Room 51 starts at (5000, 5000). At 4000 by
      // 3000 each, neighbours do not touch.
      const double x = (i % 50) * 5000.0, y = (i / 50) * 5000.0;
      e->points = {{x, y}, {x + 4000, y}, {x + 4000, y + 3000}, {x, y + 3000}};
      // 4000 × 3000, so the area agrees with the corner points above.
      e->area = 12'000'000.0;
      e->centroid = {x + 2000, y + 1500};
      e->is_composed = true;
      e->is_measured_region = true;
      e->selected = true;
      entities.push_back(e);
    }
    win->_view->set_entities(entities);
    // The zones meet at x = 125000, where column 25 begins: columns 0 to 24 fall in the first and
    // 25 to 49 in the second, 1,000 rooms each.
    win->_view->_scale_zones = {ScaleZone{{0, 0, 125000, 200000}, 50.0}, ScaleZone{{125000, 0, 125000, 200000}, 100.0}};
    win->_view->_base_scale = 50.0;
    auto in = std::make_shared<RoomFinishInputs>();
    in->height_mm = 2400;
    win->_view->_room_finish_inputs = in;
    return win;
  }();
  return *w;
}

void BM_CollectAndComputeRooms(benchmark::State& state) {
  MainWindow& w = window();
  // An untimed first pass, needed only for the room keys that the openings are filed under.
  const auto first = room_finish_window::collect_rooms(*w._view, w.output()._list_rounding_mode());
  // The openings go into a copy, which leaves the view's own inputs as window() set them for later
  // calls.
  RoomFinishInputs inputs = *w._view->_room_finish_inputs;
  for (std::size_t i = 0; i < first.size(); i += 10) inputs.rooms[first[i].key].openings = "D 800x2000 x2, W 1690x1100";
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto rooms = room_finish_window::collect_rooms(*w._view, w.output()._list_rounding_mode());
    const auto result = room_finish_window::compute(rooms, inputs);
    rows = result.rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rooms"] = static_cast<double>(rows);
}
BENCHMARK(BM_CollectAndComputeRooms)->Unit(benchmark::kMillisecond);

// The profile picture of the section unfolding: a 1200 px snapshot around a
// section outline of the same canvas, encoded as PNG and base64.
void BM_UnfoldThumbnail(benchmark::State& state) {
  MainWindow& w = window();
  const PointList outline{{10000, 10000}, {10300, 10000}, {10300, 10600}, {10000, 10600}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto b64 = w.unfold()._unfold_thumbnail_b64(outline);
    // A missing picture counts as 0 bytes, so a b64_bytes of 0 means the timing covers no encoded
    // image.
    bytes = b64 ? b64->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["b64_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_UnfoldThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main(), which runs the benchmarks registered by the BENCHMARK lines. A program can
// link only one such line.
BENCHMARK_MAIN();
