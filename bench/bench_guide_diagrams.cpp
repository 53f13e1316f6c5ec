// The usage-guide figures: all 28 painted and registered in a text browser's
// document (what each opening of the help dialog does), the two of the welcome
// guide, and one figure on its own.
#include "offscreen_app.h"
#include "ui/guide/guide_diagrams.h"

#include <benchmark/benchmark.h>

#include <QTextBrowser>
#include <QTextDocument>

namespace korvane {
namespace {

void BM_InstallAllFigures(benchmark::State& state) {
  bench_support::offscreen_app();
  for (auto _ : state) {
    QTextBrowser browser;
    benchmark::DoNotOptimize(install_diagrams(&browser));
  }
}
BENCHMARK(BM_InstallAllFigures)->Unit(benchmark::kMillisecond);

void BM_InstallWelcomeFigures(benchmark::State& state) {
  bench_support::offscreen_app();
  for (auto _ : state) {
    QTextDocument doc;
    benchmark::DoNotOptimize(install_diagrams(&doc, {"overview", "click_area"}));
  }
}
BENCHMARK(BM_InstallWelcomeFigures)->Unit(benchmark::kMillisecond);

void BM_MakeOneFigure(benchmark::State& state) {
  bench_support::offscreen_app();
  const QString name = diagram_names().at(static_cast<int>(state.range(0)));
  state.SetLabel(name.toStdString());
  for (auto _ : state) benchmark::DoNotOptimize(make_diagram(name));
}
BENCHMARK(BM_MakeOneFigure)->Arg(0)->Arg(16)->Arg(27)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvane
