// Scale detection of a drawing with 50,000 lines and 5,000 dimension texts
// (a 1/50 plan: each text stands beside a line of value / 50 drawing units,
// among wall lines that match nothing).
#include "core/scale/scale_detector.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace korvane;

namespace {

EntityList make_drawing() {
  EntityList ents;
  long long id = 1;
  unsigned seed = 7;
  auto rnd = [&] {
    // Unsigned overflow wraps by definition, so the sequence is the same everywhere. The low eight
    // bits are dropped because they repeat quickly in this kind of generator.
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 10000);
  };
  for (int i = 0; i < 5000; ++i) {
    const double x = (i % 100) * 400.0;
    const double y = (i / 100) * 400.0;
    // Runs from 900 to 4890 in steps of 10, then repeats after 400 texts.
    const double value = 900.0 + 10.0 * (i % 400);
    auto t = std::make_shared<DrawingEntity>("TEXT", id++);
    t->points = {{x, y}};
    t->text_mut().text_content = std::to_string(static_cast<long long>(value));
    t->text_mut().text_height = 2.5;
    ents.push_back(t);
    auto l = std::make_shared<DrawingEntity>("LINE", id++);
    // Half the length lies on each side of the text: 900 gives x - 9 to x + 9, which is 18 units,
    // or 900 / 50.
    l->points = {{x - value / 100.0, y - 3.0}, {x + value / 100.0, y - 3.0}};
    ents.push_back(l);
  }
  // The loop above made 10,000 entities, so this adds 45,000 walls.
  while (ents.size() < 55000) {
    auto l = std::make_shared<DrawingEntity>("LINE", id++);
    const double x = rnd() * 4.0;
    const double y = rnd() * 2.0;
    l->points = {{x, y}, {x + 5.0 + rnd() / 100.0, y + rnd() / 1000.0}};
    ents.push_back(l);
  }
  return ents;
}

void BM_DetectFromDxf(benchmark::State& state) {
  const EntityList ents = make_drawing();
  ScaleDocumentFacts facts;
  facts.ltscale = 50.0;
  // One height per text, equal to the one make_drawing() sets.
  facts.text_heights.assign(5000, 2.5);
  int scale = 0;
  for (auto _ : state) {
    ScaleDetectionResult r = ScaleDetector::detect_from_dxf(&facts, &ents, "/d/平面図_1-50_A.dxf");
    scale = r.detected_scale;
    benchmark::DoNotOptimize(r);
  }
  state.counters["scale"] = scale;
  // kIsRate only divides by time, so the iterations are multiplied in here.
  state.counters["entities_per_s"] =
      benchmark::Counter(static_cast<double>(ents.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectFromDxf)->Unit(benchmark::kMillisecond);

}  // namespace
