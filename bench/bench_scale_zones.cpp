// Scale confirmation and scale application:
// - BM_ScaleChoiceChange: one change of the dialog's scale choice (choice
//   handler, verification rows, summary and notes) on a result with 5,000
//   written-dimension checks;
// - BM_ApplyDetectedScaleAsZone: the whole-drawing zone over 300,000
//   entities and the window's refresh after it.
#include "generated_drawing.h"
#include "offscreen_app.h"

#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/scale_confirm_dialog.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace korvane;

QApplication& app() { return bench_support::offscreen_app(); }

ScaleDetectionResult many_checks() {
  ScaleDetectionResult r;
  r.detected_scale = 100;
  r.confidence = 0.9;
  r.method = "dim_text";
  for (int i = 0; i < 5000; ++i) {
    const double written = 900.0 + 7.0 * i;
    // For 900 the lengths are 4.5, 9 and 21. The first two fit 1/200 and 1/100 exactly; the third
    // misses the 18 units of 1/50 by 3.
    r.dim_checks_all.push_back({written, {written / 200.0, written / 100.0, written / 50.0 + 3.0}});
    // The short list holds the first six checks, each with its 1/100 length alone.
    if (i < 6) r.dim_checks.push_back({written, written / 100.0});
  }
  r.refined_scale = 100.3;
  r.refined_base = 100;
  r.refined = ScaleRefinement{100.3, 100, 4000, 0.1, 0.4, 0.3};
  return r;
}

void BM_ScaleChoiceChange(benchmark::State& state) {
  app();
  ScaleConfirmDialog dlg(many_checks());
  QComboBox* combo = dlg.scale_combo();
  const int a = combo->findData(100), b = combo->findData(200);
  bool flip = false;
  for (auto _ : state) {
    // Setting the index a combo box already has emits no change signal, so the choice alternates.
    // It begins with 200 because the result was detected as 100.
    combo->setCurrentIndex(flip ? a : b);
    flip = !flip;
  }
  // Must be kept equal to the loop count in many_checks().
  state.counters["checks"] = 5000;
}
BENCHMARK(BM_ScaleChoiceChange)->Unit(benchmark::kMillisecond);

void BM_ApplyDetectedScaleAsZone(benchmark::State& state) {
  app();
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the 300,000 entities from being rebuilt each time.
  static MainWindow* win = [] {
    auto* w = new MainWindow;
    w->_view->set_entities(bench_drawing::generated_drawing(300000));
    return w;
  }();
  for (auto _ : state) {
    // Nothing is reset between iterations, so later ones apply the same zone to a window that
    // already went through it.
    win->scale_zones()._apply_detected_scale_as_zone(200, 100.0);
    win->scale_zones()._after_scale_applied();
  }
  state.counters["entities"] = static_cast<double>(win->_view->entities.size());
}
BENCHMARK(BM_ApplyDetectedScaleAsZone)->Unit(benchmark::kMillisecond);

}  // namespace
