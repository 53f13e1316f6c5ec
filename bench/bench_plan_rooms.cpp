// Rooms found at a click over the plan corpus of the tests (the fixtures of
// the faults seen on real plans and the house plan of tests/data) at three
// zoom levels: the fitted view, the room in view and a view of 0.5 m around
// the click. Counters: rooms clicked, rooms found whole (area within 0.1 %
// of the wall-face outline), clicks that found nothing, the mean area error
// of the regions found and the p95 of the click time.
#include "support/drawing_faces.h"
#include "support/plan_corpus.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/picking/click_context.h"
#include "core/picking/compose_at_click.h"
#include "io/reader/drawing_loader.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace korvane;

namespace {

struct Canvas : CanvasModel {};

struct PlanServices : ClickServices {
  std::string click_drawing_type() override { return "plan"; }
  std::string click_drawing_path() override { return "/bench/plan.dxf"; }
};

struct Loaded {
  std::string name;
  EntityList entities;
  std::vector<testing::CorpusRoom> rooms;
};

const std::vector<Loaded>& corpus() {
  static const std::vector<Loaded> out = [] {
    std::vector<Loaded> plans;
    QTemporaryDir dir;
    for (const testing::CorpusPlan& p : testing::plan_corpus()) {
      std::string path = std::string(KORVANE_BENCH_DATA_DIR) + "/" + p.file;
      if (p.file.empty()) {
        path = dir.filePath(QStringLiteral("plan.dxf")).toStdString();
        p.dxf.write(QString::fromStdString(path));
      }
      plans.push_back({p.name, load_drawing(path).entities, p.rooms});
    }
    return plans;
  }();
  return out;
}

void look_at(CanvasModel& c, double x0, double y0, double x1, double y1) {
  const double s = std::min(800.0 / (x1 - x0), 600.0 / (y1 - y0));
  c._scale = s;
  c._offset = {400.0 - s * (x0 + x1) / 2.0, 300.0 + s * (y0 + y1) / 2.0};
}

PointF widget_of(const CanvasModel& c, PointF p) { return {p.x * c._scale + c._offset.x, -p.y * c._scale + c._offset.y}; }

void BM_PlanCorpusRooms(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));  // 0 fit, 1 room, 2 close
  int rooms = 0, whole = 0, none = 0;
  double err_sum = 0.0;
  int err_n = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    rooms = whole = none = err_n = 0;
    err_sum = 0.0;
    ms.clear();
    for (const Loaded& plan : corpus()) {
      Canvas c;
      c._base_scale = 1.0;
      c.set_entities(plan.entities);
      PlanServices svc;
      ClickCompositionFields f;
      for (const testing::CorpusRoom& room : plan.rooms) {
        if (zoom == 0) {
          c._fit_view();
        } else if (zoom == 1) {
          const BBox b = bbox_of(room.outline);
          const double mx = 0.3 * (b.max_x - b.min_x), my = 0.3 * (b.max_y - b.min_y);
          look_at(c, b.min_x - mx, b.min_y - my, b.max_x + mx, b.max_y + my);
        } else {
          look_at(c, room.click.x - 250, room.click.y - 190, room.click.x + 250, room.click.y + 190);
        }
        const auto t0 = std::chrono::steady_clock::now();
        const EntityPtr got = _compose_at_click(c, f, svc, {}, widget_of(c, room.click));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        const double want = testing::outline_area(room.outline);
        ++rooms;
        if (!got) {
          ++none;
          continue;
        }
        const double err = std::abs(got->area - want) / want;
        err_sum += err;
        ++err_n;
        if (err <= 1e-3) ++whole;
      }
    }
  }
  std::sort(ms.begin(), ms.end());
  state.counters["rooms"] = rooms;
  state.counters["whole"] = whole;
  state.counters["hit_rate"] = rooms ? static_cast<double>(whole) / rooms : 0.0;
  state.counters["none"] = none;
  state.counters["mean_area_error"] = err_n ? err_sum / err_n : 0.0;
  state.counters["p95_ms"] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(0.95 * (ms.size() - 1) + 0.5))];
}
BENCHMARK(BM_PlanCorpusRooms)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
