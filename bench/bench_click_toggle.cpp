// The measure-mode click on an offscreen canvas holding the generated plan of
// 20,000 lines (composition deferred) and 5,000 composed rooms beside it, with
// a real learning store in a temporary folder taught 3.88 × 2.88 m rooms for
// "structure":
// - BM_ClickToggleWholeRoad: one click inside a new room each time: hit test,
//   composition at the click, toggle, feedback row and template with their
//   commits, and the similar-shape search over the 5,000 rooms (every click
//   timed; p50, p95 and the largest in the counters);
// - BM_DetectSimilarShapes: the similar-shape search alone over 5,000 rooms;
// - BM_ClickOnLargeDrawing: clicks on the generated 400,000-entity DXF of
//   about 70 MB (opened by the real load road, its line roles made on the
//   worker first, as the window does) at the fitted view, zoomed 8× and 64×
//   and with 1 % of the extent across the view (p50, p95, largest, also on the
//   thread's processor clock), under the purpose "structure" and under the
//   purpose a window starts with, feedback going to a store of its own; each
//   repetition clicks new places.
#include "dxf_bench_file.h"
#include "generated_plan.h"
#include "offscreen_app.h"

#include "core/picking/compose_at_click.h"
#include "io/reader/drawing_loader.h"
#include "support/scripted_prompter.h"
#include "ui/window/prompter.h"

#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"
#include "ui/canvas/drawing_view.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

using namespace korvane;

struct Setup {
  QTemporaryDir store;
  std::unique_ptr<DrawingView> view;
  bench_plan::Plan plan;
  EntityList rooms;  // the 5,000 composed rooms below the plan
};

EntityPtr room_region(long long id, double x0, double y0, double w, double h) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  e->points = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  e->area = w * h;
  e->centroid = {x0 + w / 2, y0 + h / 2};
  e->is_composed = true;
  e->is_user_added = true;
  return e;
}

Setup& setup() {
  bench_support::offscreen_app();
  static Setup s = [] {
    Setup out;
    setenv("KORVANE_LEARNING_DB_DIR", out.store.path().toLocal8Bit().constData(), 1);
    {
      LearningDB db;
      for (int i = 0; i < 20; ++i)
        db.record_shape_template(3880.0 * 2880.0 + i * 1e4, (3880.0 + i) / 2880.0, 4, 3880 + i, 2880, 1.0, "structure",
                                 1.0, "click");
      ShapeClusterManager::rebuild_for_purpose("structure", db);
    }
    out.plan = bench_plan::generated_plan();
    out.view = std::make_unique<DrawingView>();
    DrawingView& v = *out.view;
    v.resize(1600, 1000);
    v._base_scale = 1.0;
    v._snap_enabled = false;
    v.click_learning().set_standard_specs(std::vector<StandardSize>{});
    v.set_entities(out.plan.entities);
    // 100 × 50 rooms of about the plan's size in a block below it.
    long long id = 2000000;
    for (int i = 0; i < 100; ++i)
      for (int j = 0; j < 50; ++j)
        out.rooms.push_back(room_region(++id, i * 4200.0, -200000.0 + j * 3200.0, 3880.0 - (i % 7) * 10.0, 2880.0));
    v.entities.insert(v.entities.end(), out.rooms.begin(), out.rooms.end());
    v._rebuild_spatial_index();
    v._measure_purpose = "structure";
    v.app_mode = AppMode::MEASURE;
    return out;
  }();
  return s;
}

// A view of about four rooms around the drawing point.
QPointF look_at(DrawingView& v, PointF p) {
  const double s = 1600.0 / 16000.0;
  v._scale = s;
  v._offset = {800.0 - s * p.x, 500.0 + s * p.y};
  return {p.x * s + v._offset.x, -p.y * s + v._offset.y};
}

void BM_ClickToggleWholeRoad(benchmark::State& state) {
  Setup& s = setup();
  DrawingView& v = *s.view;
  std::vector<double> ms;
  int measured = 0, highlights = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const bench_plan::Room& r = s.plan.rooms[(next++ * 37) % s.plan.rooms.size()];
    const PointF click{r.x0 + 700.37, r.y0 + 900.29};
    const QPointF pos = look_at(v, click);
    const auto t0 = std::chrono::steady_clock::now();
    v.measure_tool().apply_click_toggle(pos, false, false);
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    for (const EntityPtr& e : v.entities) {
      if (e->selected && e->is_composed && std::abs(e->area - r.area()) <= 1e-9 * r.area()) {
        ++measured;
        break;
      }
    }
    highlights = static_cast<int>(v._similar_highlights.size());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  state.counters["clicks"] = static_cast<double>(ms.size());
  state.counters["rooms_measured"] = measured;
  state.counters["similar_highlights"] = highlights;
  state.counters["p50_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ClickToggleWholeRoad)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_DetectSimilarShapes(benchmark::State& state) {
  Setup& s = setup();
  DrawingView& v = *s.view;
  for (const EntityPtr& e : s.rooms) e->selected = false;
  const EntityPtr accepted = s.rooms.front();
  for (auto _ : state) v.click_learning().detect_similar_shapes(accepted, "structure");
  state.counters["regions"] = static_cast<double>(s.rooms.size());
  state.counters["similar_highlights"] = static_cast<double>(v._similar_highlights.size());
}
BENCHMARK(BM_DetectSimilarShapes)->Unit(benchmark::kMillisecond);

// The generated large drawing on a canvas of its own, its line roles made,
// with a learning store of its own that starts empty (the clicks' feedback
// goes there, never into the machine's store, whose size would otherwise
// weigh on the figures of every later run).
struct Large {
  QTemporaryDir store;
  std::unique_ptr<DrawingView> view;
  BBox extent{};
};

Large& large() {
  bench_support::offscreen_app();
  static Large s = [] {
    Large out;
    setenv("KORVANE_LEARNING_DB_DIR", out.store.path().toLocal8Bit().constData(), 1);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("korvane_bench_click_large_" + std::to_string(::getpid()) + ".dxf"))
            .string();
    korvane::bench::write_large_dxf(path);
    const DxfLoadResult loaded = load_drawing(path);
    std::filesystem::remove(path);
    out.view = std::make_unique<DrawingView>();
    DrawingView& v = *out.view;
    v.resize(1600, 1000);
    v._snap_enabled = false;
    v.click_learning().set_standard_specs(std::vector<StandardSize>{});
    v.set_entities(loaded.entities);
    v._rebuild_source_to_composed();
    v._fit_view();
    v._measure_purpose = "structure";
    v.app_mode = AppMode::MEASURE;
    out.extent = v.drawing_extent().value_or(BBox{});
    start_canvas_line_roles(v);
    canvas_line_roles(v, {(out.extent.min_x + out.extent.max_x) / 2, (out.extent.min_y + out.extent.max_y) / 2});
    return out;
  }();
  return s;
}

// Milliseconds of processor time the calling thread has used.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// range(0): the zoom against the fitted view (0: 1 % of the extent across).
// The windows a click opens are answered by a script and counted.
void click_on_large_drawing(benchmark::State& state, const char* purpose) {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  Large& s = large();
  DrawingView& v = *s.view;
  v._measure_purpose = purpose;
  v._fit_view();
  const double fit_scale = v._scale;
  const double w = s.extent.max_x - s.extent.min_x, h = s.extent.max_y - s.extent.min_y;
  const double scale = state.range(0) > 0 ? fit_scale * static_cast<double>(state.range(0)) : 1600.0 / (0.01 * w);
  std::vector<double> ms, cpu_ms;
  // Each repetition goes on with the clicks where the last one stopped: a
  // repetition of the same clicks would take back the rooms the last one
  // measured.
  static std::map<std::string, std::uint64_t> seeds;
  std::uint64_t& seed = seeds.try_emplace(std::string(purpose) + "/" + std::to_string(state.range(0)),
                                          0x2545F4914F6CDD1DULL)
                            .first->second;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  int selected = 0;
  const long long walks_before = v.kept_figures().full_walks();
  for (auto _ : state) {
    const PointF click{s.extent.min_x + (0.1 + 0.8 * next()) * w, s.extent.min_y + (0.1 + 0.8 * next()) * h};
    v._scale = scale;
    v._offset = {800.0 - scale * click.x, 500.0 + scale * click.y};
    const QPointF pos{click.x * scale + v._offset.x, -click.y * scale + v._offset.y};
    const double cpu0 = thread_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    v.measure_tool().apply_click_toggle(pos, false, false);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu_ms.push_back(thread_cpu_ms() - cpu0);
    selected = 0;
    for (const EntityPtr& e : v.entities) selected += e->selected ? 1 : 0;
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu_ms.begin(), cpu_ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  auto cpu_at = [&](double q) {
    return cpu_ms[std::min(cpu_ms.size() - 1, static_cast<std::size_t>(q * (cpu_ms.size() - 1) + 0.5))];
  };
  state.counters["entities"] = static_cast<double>(v.entities.size());
  state.counters["selected"] = selected;
  state.counters["windows"] = static_cast<double>(prompts.shown.size() + prompts.choices.size());
  // Walks of the whole figure list that the kept lists needed over the clicks.
  state.counters["list_walks"] = static_cast<double>(v.kept_figures().full_walks() - walks_before);
  state.counters["p50_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
  // The same on the clicking thread's processor clock: what the click costs
  // whatever else the machine runs at the time.
  state.counters["p50_cpu_ms"] = cpu_at(0.5);
  state.counters["p95_cpu_ms"] = cpu_at(0.95);
  state.counters["max_cpu_ms"] = cpu_ms.back();
}
void BM_ClickOnLargeDrawing(benchmark::State& state) { click_on_large_drawing(state, "structure"); }
BENCHMARK(BM_ClickOnLargeDrawing)->Arg(1)->Arg(8)->Arg(64)->Arg(0)->Iterations(20)->Unit(benchmark::kMillisecond);

// The same clicks under the purpose a new window starts with.
void BM_ClickOnLargeDrawingUnspecified(benchmark::State& state) { click_on_large_drawing(state, "unspecified"); }
BENCHMARK(BM_ClickOnLargeDrawingUnspecified)
    ->Arg(1)
    ->Arg(8)
    ->Arg(64)
    ->Arg(0)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
