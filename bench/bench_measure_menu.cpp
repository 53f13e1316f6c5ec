// The measure-mode context menu at a point where 50 figures meet (25 lines
// through it and 25 nested squares around it), inside the generated drawing
// of 50,000 figures: the hit test, the menu with its 50 figure rows and the
// hide-all count over the whole canvas. The menu is built and handed to the
// prompter, which closes it at once.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "ui/canvas/drawing_view.h"

#include <benchmark/benchmark.h>

#include <QMenu>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

using namespace korvane;

class ClosingPrompter : public bench_support::NoDialogs {
 public:
  int rows = 0;
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    rows = static_cast<int>(menu.actions().size());
    return nullptr;
  }
};

void BM_ContextMenu50Hits(benchmark::State& state) {
  bench_support::offscreen_app();
  static QTemporaryDir store;
  setenv("KORVANE_LEARNING_DB_DIR", store.path().toLocal8Bit().constData(), 1);
  ClosingPrompter prompts;
  ScopedPrompter scoped(&prompts);

  EntityList ents = bench_drawing::generated_drawing(50000);
  const double cx = 100000.5, cy = 70000.5;
  long long id = 9'000'000;
  for (int i = 0; i < 25; ++i) {
    const double a = std::numbers::pi * i / 25.0;
    auto l = std::make_shared<DrawingEntity>("LINE", id++);
    l->points = {{cx - 300 * std::cos(a), cy - 300 * std::sin(a)}, {cx + 300 * std::cos(a), cy + 300 * std::sin(a)}};
    l->centroid = {cx, cy};
    ents.push_back(l);
    const double h = 400.0 + 40.0 * i;
    auto sq = std::make_shared<DrawingEntity>("LWPOLYLINE", id++);
    sq->points = {{cx - h, cy - h}, {cx + h, cy - h}, {cx + h, cy + h}, {cx - h, cy + h}};
    sq->is_closed = true;
    sq->area = 4 * h * h;
    sq->centroid = {cx, cy};
    sq->selected = i % 2 == 0;
    ents.push_back(sq);
  }
  DrawingView v;
  v.resize(1600, 1000);
  v.set_entities(std::move(ents));
  v.app_mode = AppMode::MEASURE;
  // The cluster in the middle of the window at about 1 px per 3 units.
  v._scale = 1.0 / 3.0;
  v._offset = {800.0 - cx / 3.0, 500.0 + cy / 3.0};
  v._rebuild_spatial_index();
  const PointF at = v._to_screen(cx, cy);
  for (auto _ : state) v.measure_tool().show_context_menu(QPointF(at.x, at.y), QPoint(800, 500));
  // Heading, 50 rows, separator, select / release all, separator, hide, hide all.
  state.counters["menu_rows"] = prompts.rows;
  state.counters["entities"] = static_cast<double>(v.entities.size());
}
BENCHMARK(BM_ContextMenu50Hits)->Unit(benchmark::kMillisecond);

}  // namespace
