// The manual and distance tables of the side panels, rebuilt in the real
// window (offscreen widgets):
// - BM_OnManualChanged: 500 closed manual shapes in 5 groups, one in ten
//   excluded, one group deducting and one repeated;
// - BM_OnDistanceChanged: 2,000 segments in 20 distance groups, with the
//   three group states and some excluded segments, inside two scale zones.
#include "offscreen_app.h"

#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDialog>
#include <QTableWidget>

#include <memory>

namespace {

using namespace korvane;


// Builds the window once, on the first call, and hands the same one to both benchmarks, so neither
// pays for the setup inside its loop. The application object has to exist first, because Qt
// widgets can't be created without one.
MainWindow& window() {
  bench_support::offscreen_app();
  bench_support::install_no_dialogs();
  static MainWindow* w = [] {
    auto* win = new MainWindow;
    DrawingView& v = *win->_view;
    v._base_scale = 50.0;
    // The zones meet at x = 50,000. Distance groups start every 5,000 units, so groups 0 to 9 lie
    // in the first zone and 10 to 19 in the second. The longest segment of group 9 ends at 45,899,
    // so none crosses the border.
    v._scale_zones = {ScaleZone{RectF{0, 0, 50000, 100000}, 50.0}, ScaleZone{RectF{50000, 0, 50000, 100000}, 100.0}};
    v._manual_groups = {ManualGroup{0, "一階"}, ManualGroup{1, "二階", false, 3}, ManualGroup{2, "吹抜", true},
                        ManualGroup{3, "外構"}, ManualGroup{4, "屋上"}};
    for (int i = 0; i < 500; ++i) {
      auto s = std::make_shared<ManualShape>(i);
      const double x = (i % 25) * 4000.0, y = (i / 25) * 4000.0;
      s->vertices = {{x, y}, {x + 3000, y}, {x + 3000, y + 2500}, {x + 1500, y + 3200}, {x, y + 2500}};
      s->closed = true;
      s->group_id = i % 5;
      // Excluded shapes have i ending in 9, which also gives i % 5 == 4, so all 50 of them fall in
      // group 4 and make up half of its 100 shapes.
      s->subtract = i % 10 == 9;
      s->compute_area();
      v._manual_shapes.push_back(s);
    }
    // Ids 0 to 499 are taken by the loop above, so the next free one is 500.
    v._manual_next_id = 500;
    for (int g = 0; g < 20; ++g) {
      auto grp = std::make_shared<DistanceGroup>();
      grp->name = "計測" + std::to_string(g + 1);
      // g % 3 picks the state, so a group never has both flags: 7 groups are plain, 7 have
      // subtract set and 6 have deduct set.
      grp->subtract = g % 3 == 1;
      grp->deduct = g % 3 == 2;
      for (int i = 0; i < 100; ++i) {
        DistanceSegment s;
        const double x = g * 5000.0, y = i * 900.0;
        s.p1 = {x, y};
        s.p2 = {x + 800.0 + i, y};
        // Equals the distance between p1 and p2, which differ only in x. Keep the two in step when
        // changing the geometry.
        s.dist_mm = 800.0 + i;
        // Hits i = 0, 17, 34, 51, 68 and 85, six segments in each group.
        s.subtract = i % 17 == 0;
        s.label = grp->name + "-" + std::to_string(i);
        grp->segments.push_back(std::move(s));
      }
      // The total comes from the segments and their flags, so it is computed once the group is
      // full.
      grp->recompute_total();
      v._dist_groups.push_back(grp);
    }
    v._dist_current_grp = 0;
    win->manual().widgets()._manual_unit_combo->setCurrentIndex(1);
    return win;
  }();
  return *w;
}

void BM_OnManualChanged(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    w.manual()._on_manual_changed(w._view->_manual_shapes);
    benchmark::DoNotOptimize(w.manual().widgets()._manual_table->rowCount());
  }
}
BENCHMARK(BM_OnManualChanged)->Unit(benchmark::kMillisecond);

void BM_OnDistanceChanged(benchmark::State& state) {
  MainWindow& w = window();
  for (auto _ : state) {
    w.distance()._on_distance_changed(w._view->_dist_groups);
    benchmark::DoNotOptimize(w.distance().widgets()._dist_table->rowCount());
  }
}
BENCHMARK(BM_OnDistanceChanged)->Unit(benchmark::kMillisecond);

}  // namespace
