// Speed of the written-dimension snap: the index over a large drawing, the
// proposals for a selection of 200 figures, the canvas's proposals for 50
// selected figures on a drawing with 2,000 dimensions (index included, as
// the button runs it) and one refresh of the dialog's area preview with 200
// rows.
#include "core/canvas/canvas_model.h"
#include "core/scale/dim_snap.h"
#include "ui/dialogs/dim_snap_dialog.h"

#include "offscreen_app.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace korvane;

namespace {

EntityPtr make(const char* type, PointList pts) {
  static long long id = 1;
  auto e = std::make_shared<DrawingEntity>(type, id++);
  e->points = std::move(pts);
  return e;
}

// `dims` dimensions (a text, its line and two ticks: 3 lines each) over a
// grid of rooms, and 35,000 further wall lines: with 5,000 dimensions 50,000
// lines in all.
struct Drawing {
  EntityList ents;
  EntityList rooms;

  explicit Drawing(int dims = 5000) {
    for (int i = 0; i < dims; ++i) {
      const double x = (i % 100) * 5000.0;
      const double y = (i / 100) * 5000.0;
      const double w = 3600.0 + (i % 7) * 10.0;
      ents.push_back(make("LINE", {{x, y - 500}, {x + w, y - 500}}));
      ents.push_back(make("LINE", {{x, y - 600}, {x, y - 400}}));
      ents.push_back(make("LINE", {{x + w, y - 600}, {x + w, y - 400}}));
      auto t = make("TEXT", {{x + w / 2 - 150, y - 450}});
      t->text_mut().text_content = std::to_string(static_cast<int>(w));
      t->text_mut().text_height = 100;
      ents.push_back(t);
      if (i < 200) {
        rooms.push_back(make("LWPOLYLINE", {{x, y}, {x + w - 2, y}, {x + w - 2, y + 3000}, {x, y + 3000}}));
      }
    }
    for (int i = 0; i < 35000; ++i) {
      const double x = (i % 350) * 1400.0;
      const double y = (i / 350) * 2500.0 + 1200.0;
      ents.push_back(i % 2 ? make("LINE", {{x, y}, {x + 900, y}}) : make("LINE", {{x, y}, {x, y + 900}}));
    }
  }
};

const Drawing& drawing() {
  static const Drawing d;
  return d;
}

void BM_BuildDimIndex(benchmark::State& state) {
  const Drawing& d = drawing();
  for (auto _ : state) benchmark::DoNotOptimize(build_dim_index(d.ents));
}
BENCHMARK(BM_BuildDimIndex)->Unit(benchmark::kMillisecond);

void BM_Propose200(benchmark::State& state) {
  const Drawing& d = drawing();
  const auto idx = build_dim_index(d.ents);
  std::size_t n = 0;
  for (auto _ : state) {
    n = 0;
    for (const EntityPtr& r : d.rooms) n += propose_edge_snaps(r->points, idx, [](double, double) { return 1.0; }).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["proposals"] = static_cast<double>(n);
}
BENCHMARK(BM_Propose200)->Unit(benchmark::kMillisecond);

void BM_CanvasPropose50On2000Dimensions(benchmark::State& state) {
  static const Drawing d(2000);
  CanvasModel canvas;
  canvas.entities = d.ents;
  const EntityList targets(d.rooms.begin(), d.rooms.begin() + 50);
  std::size_t plans = 0;
  for (auto _ : state) {
    plans = canvas.propose_dim_snaps(targets).size();
    benchmark::DoNotOptimize(plans);
  }
  state.counters["entities"] = static_cast<double>(canvas.entities.size());
  state.counters["plans"] = static_cast<double>(plans);
}
BENCHMARK(BM_CanvasPropose50On2000Dimensions)->Unit(benchmark::kMillisecond);

void BM_SummaryRefresh200Rows(benchmark::State& state) {
  bench_support::offscreen_app();
  const Drawing& d = drawing();
  const auto idx = build_dim_index(d.ents);
  std::vector<DimSnapPlan> plans;
  std::size_t rows = 0;
  for (const EntityPtr& r : d.rooms) {
    auto props = propose_edge_snaps(r->points, idx);
    if (props.empty() || rows >= 200) continue;
    rows += props.size();
    plans.push_back({r, std::move(props)});
  }
  DimSnapDialog dialog(plans);
  for (auto _ : state) dialog._refresh_summary();
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_SummaryRefresh200Rows)->Unit(benchmark::kMillisecond);

}  // namespace
