// Speed of the composition at a click: a generated plan of 20,000 lines
// (rooms of double walls with doors, windows of panes, room names) clicked
// at fit, ×8 and ×64 (every click timed; p50, p95 and the largest in the
// counters), the growth of a pane over a 100-pane curtain wall, and the
// subdivision of a face holding 1,500 pieces.
#include "generated_plan.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_context.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/glass_figure.h"
#include "core/picking/oversized_subdivision.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace korvane;

namespace {

struct Canvas : CanvasModel {};

struct PlanServices : ClickServices {
  std::string click_drawing_type() override { return "plan"; }
  std::string click_drawing_path() override { return "/bench/1F平面図.dxf"; }
};

using bench_plan::Plan;
using bench_plan::Room;
using bench_plan::generated_plan;

// Centres the drawing point (cx, cy) in an 800 × 600 view. The smaller of the two ratios is taken
// so that both w and h fit: 11000 × 9000 gives min(0.0727, 0.0667) = 0.0667 pixels per unit.
void look_at(CanvasModel& c, double cx, double cy, double w, double h) {
  const double s = std::min(800.0 / w, 600.0 / h);
  c._scale = s;
  // Widget y runs downwards, so the y term is added here and negated in widget_of; together they
  // put (cx, cy) at (400, 300).
  c._offset = {400.0 - s * cx, 300.0 + s * cy};
}

PointF widget_of(const CanvasModel& c, PointF p) { return {p.x * c._scale + c._offset.x, -p.y * c._scale + c._offset.y}; }

// One iteration clicks every 13th room, and only the composition call lies between the two clock
// readings. The benchmark's own time also holds the view change and the grid rebuild, so the
// counters are the figures to read.
void BM_ClickOnGeneratedPlan(benchmark::State& state) {
  const int zoom = static_cast<int>(state.range(0));
  // Static, so that the three zoom runs share one generated plan; the canvas is new for each run.
  static const Plan plan = generated_plan();
  Canvas c;
  c._base_scale = 1.0;
  c.set_entities(plan.entities);
  std::size_t lines = 0;
  for (const EntityPtr& e : plan.entities) lines += e->entity_type == "LINE";
  PlanServices svc;
  ClickCompositionFields f;
  std::vector<double> ms;
  int exact = 0, clicks = 0, none = 0;
  for (auto _ : state) {
    ms.clear();
    exact = clicks = none = 0;
    for (std::size_t k = 0; k < plan.rooms.size(); k += 13) {
      const Room& r = plan.rooms[k];
      const PointF click{r.x0 + 700.37, r.y0 + 900.29};
      look_at(c, click.x, click.y, plan.width / zoom, plan.height / zoom);
      // The cleanup after the click drops whatever lies beyond this size, so it relies on composed
      // figures being appended at the end.
      const std::size_t before = c.entities.size();
      const auto t0 = std::chrono::steady_clock::now();
      const EntityPtr got = _compose_at_click(c, f, svc, {}, widget_of(c, click));
      const auto t1 = std::chrono::steady_clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      ++clicks;
      const double want = r.area();
      // The tolerance is relative: a room of 10,000,000 square units may be off by 0.01.
      if (got && std::abs(got->area - want) <= 1e-9 * want) ++exact;
      if (!got) ++none;
      // Fresh composition for every click.
      while (c.entities.size() > before) c.entities.pop_back();
      // The index must follow the shortened list, or the next click would search one built for
      // other entities; this stays outside the timed span.
      c._spatial_grid->build(c.entities);
    }
  }
  std::sort(ms.begin(), ms.end());
  // Nearest rank on the sorted times: with 100 clicks, 0.95 gives 0.95 × 99 + 0.5 = 94.55, hence
  // index 94. At least one click is needed, as size() - 1 wraps on an empty list.
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))]; };
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["clicks"] = clicks;
  state.counters["exact_rooms"] = exact;
  state.counters["no_region"] = none;
  state.counters["p50_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_ClickOnGeneratedPlan)->Arg(1)->Arg(8)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GrowthOver100Panes(benchmark::State& state) {
  Canvas c;
  look_at(c, 5000, 4000, 11000, 9000);
  EntityList wall;
  long long id = 0;
  auto line = [&](PointF a, PointF b) {
    auto e = std::make_shared<DrawingEntity>("LINE", ++id);
    e->layer = "GLASS";
    e->points = {a, b};
    wall.push_back(e);
  };
  // Eleven lines each way make 10 × 10 panes of 1000 × 800, which is 800,000 square units each.
  for (int i = 0; i <= 10; ++i) line({1000.0 * i, 0}, {1000.0 * i, 8000});
  for (int j = 0; j <= 10; ++j) line({0, 800.0 * j}, {10000, 800.0 * j});
  auto sel = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  sel->is_composed = true;
  sel->selected = true;
  // The stored area is that of eight panes, although the outline is a tiny triangle far off the
  // wall. The check in the loop expects a grown figure of this same size.
  sel->area = 8 * 800000.0;
  sel->points = {{-1e6, -1e6}, {-1e6 + 1, -1e6}, {-1e6 + 1, -1e6 + 1}};
  c.entities = {sel};
  c._measure_purpose = "glass";
  ClickServices svc;
  ClickCompositionFields f;
  for (auto _ : state) {
    // The click falls in the pane from x 4000 to 5000 and y 4000 to 4800, well inside the wall.
    geos::GeomPtr g = _glass_figure(c, f, svc, wall, {4500, 4100});
    if (!g || std::abs(geos::area(*g) - 8 * 800000.0) > 1e-6) state.SkipWithError("not the 8 panes");
  }
}
BENCHMARK(BM_GrowthOver100Panes)->Unit(benchmark::kMillisecond);

// The face is 6000 × 5000, and the wall at x = 2000 cuts off 2000 × 5000 = 10,000,000 square units
// on the clicked side. The wall stops 1 unit short of the bottom, so a correct result has to
// bridge that gap.
void BM_SubdivisionAt1500Pieces(benchmark::State& state) {
  Canvas c;
  look_at(c, 3000, 2500, 7000, 6000);
  EntityList lines;
  long long id = 0;
  auto line = [&](const char* layer, PointF a, PointF b) {
    auto e = std::make_shared<DrawingEntity>("LINE", ++id);
    e->layer = layer;
    e->points = {a, b};
    lines.push_back(e);
  };
  line("WALL", {0, 0}, {6000, 0});
  line("WALL", {6000, 0}, {6000, 5000});
  line("WALL", {6000, 5000}, {0, 5000});
  line("WALL", {0, 5000}, {0, 0});
  line("WALL", {2000, 1}, {2000, 5000});  // a sub-room of 10 m² behind a T gap
  // Floor tiling in the other part: short strokes, 1,490 pieces.
  for (int k = 0; k < 1490; ++k) {
    // 149 columns by 10 rows, from x 2100 to 5800 and y 300 to 4650, so no stroke touches a wall
    // or enters the sub-room.
    const double x = 2100 + (k % 149) * 25.0, y = 300 + (k / 149) * 450.0;
    line("TILE", {x, y}, {x, y + 300});
  }
  const geos::GeomPtr face = geos::make_polygon(PointList{{0, 0}, {6000, 0}, {6000, 5000}, {0, 5000}});
  const std::vector<double> sizes{10e6};
  for (auto _ : state) {
    geos::GeomPtr sub = _subdivide_oversized_face(c, *face, lines, {1000, 2500}, sizes);
    if (!sub || std::abs(geos::area(*sub) - 10e6) > 1e-6) state.SkipWithError("not the sub-room");
  }
  state.counters["pieces"] = static_cast<double>(lines.size());
}
BENCHMARK(BM_SubdivisionAt1500Pieces)->Unit(benchmark::kMillisecond);

}  // namespace
