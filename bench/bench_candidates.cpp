// Candidate sources of the bulk suggestion: the pattern signal of 200
// candidates over a drawing of 100,000 entities (plain walk and prepared
// scene), the four loose-closure stages over 50,000 pieces, edge-pair
// rectangles over densely packed axis lines and offset voting over 100,000
// lines.
#include "core/geometry/geometric_matcher.h"
#include "core/geometry/loose_closure_detector.h"
#include "core/geometry/manual_pattern_expander.h"
#include "core/figures/manual_shape.h"
#include "core/geometry/pattern_detector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

using korvane::DrawingEntity;
using korvane::EntityList;

// A 64-bit linear congruential generator whose multiplication wraps by design. With a fixed seed,
// each run gets the same sequence, so timings and counters stay comparable between runs.
struct Rng {
  std::uint64_t s = 0x5eed;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits fit a double exactly, and dividing by 2^53 gives a value from 0 up to but
    // never reaching 1.
    return static_cast<double>(s >> 11) / static_cast<double>(1ULL << 53);
  }
};

// 100,000 entities over a 200 m square: short strokes of every direction,
// window frames with glass strokes, and one hatch in fifty.
EntityList scattered_drawing() {
  EntityList all;
  Rng rng;
  long long id = 1;
  while (all.size() < 100000) {
    const bool hatch = id % 50 == 0;
    auto e = std::make_shared<DrawingEntity>(hatch ? "HATCH" : "LINE", id++);
    // The order of the draws x, y, angle, length is part of the data: adding or swapping one
    // changes the rest of the drawing.
    const double x = rng.next() * 200000, y = rng.next() * 200000;
    const double a = rng.next() * 6.283185307179586, l = 50 + rng.next() * 1500;
    e->points = {{x, y}, {x + l * std::cos(a), y + l * std::sin(a)}};
    if (hatch) {
      // The third point turns the stroke into a triangle, so a hatch covers an area instead of a
      // line.
      e->points.push_back({x, y + l});
      // The id was already advanced when the entity was made, so this tests the next id. Hatch 50
      // sees 51 and gets NET, hatch 100 sees 101 and gets ansi31, and the two patterns alternate.
      e->extra_mut().hatch_pattern = id % 100 < 50 ? "ansi31" : "NET";
    }
    all.push_back(std::move(e));
  }
  return all;
}

// Seed 77 keeps the candidates independent of the drawing's own sequence. Corners stay below
// 195000 and sides below 3000, so a candidate cannot leave the 200000 square. The first point is
// repeated at the end to close the ring.
std::vector<DrawingEntity> candidates(int n) {
  std::vector<DrawingEntity> out;
  Rng rng{77};
  for (int k = 0; k < n; ++k) {
    const double x = rng.next() * 195000, y = rng.next() * 195000;
    const double w = 600 + rng.next() * 2400, h = 600 + rng.next() * 2400;
    DrawingEntity c("COMPOSED", 900000 + k);
    c.is_composed = true;
    c.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}};
    out.push_back(std::move(c));
  }
  return out;
}

void BM_PatternScore200PlainWalk(benchmark::State& state) {
  const EntityList all = scattered_drawing();
  const auto cands = candidates(200);
  double sum = 0;
  for (auto _ : state) {
    // Reset on each pass, so score_sum reports one pass over the candidates however many
    // iterations run.
    sum = 0;
    for (const auto& c : cands) sum += korvane::PatternDetector::score(c, "unspecified", {&all, nullptr});
    benchmark::DoNotOptimize(sum);
  }
  state.counters["entities"] = static_cast<double>(all.size());
  state.counters["score_sum"] = sum;
}
BENCHMARK(BM_PatternScore200PlainWalk)->Unit(benchmark::kMillisecond);

// Uses the same seeded drawing and candidates as the plain walk, so the time and score_sum of the
// two can be compared directly.
void BM_PatternScore200PreparedScene(benchmark::State& state) {
  const EntityList all = scattered_drawing();
  const auto cands = candidates(200);
  double sum = 0;
  for (auto _ : state) {
    const korvane::PatternScene scene(all);  // built once per batch, counted here
    sum = 0;
    for (const auto& c : cands) sum += korvane::PatternDetector::score(c, "unspecified", {nullptr, &scene});
    benchmark::DoNotOptimize(sum);
  }
  state.counters["entities"] = static_cast<double>(all.size());
  state.counters["score_sum"] = sum;
}
BENCHMARK(BM_PatternScore200PreparedScene)->Unit(benchmark::kMillisecond);

// 12,500 rectangles of four lines (50,000 pieces); their corners miss by
// 0.5, 1.2, 2.0 or 3.0, so each of the four "glass" stages closes a quarter.
EntityList gapped_rectangles() {
  EntityList all;
  long long id = 1;
  auto line = [&](double x1, double y1, double x2, double y2) {
    auto e = std::make_shared<DrawingEntity>("LINE", id++);
    e->points = {{x1, y1}, {x2, y2}};
    all.push_back(std::move(e));
  };
  const double gaps[] = {0.5, 1.2, 2.0, 3.0};
  for (int k = 0; k < 12500; ++k) {
    // The grid has 125 columns and 100 rows. Neighbours stand 500 apart across and 400 up, far
    // more than the largest corner gap of 3.0, so a gap is much closer to its own corner than to
    // another rectangle.
    const double x = (k % 125) * 1500.0, y = (k / 125) * 1200.0, w = 1000, h = 800;
    const double g = gaps[k % 4];
    // Each line starts exactly on a corner and stops g short of the next one. For k = 3 at the
    // origin row, g is 3.0: the bottom line ends 3.0 before x + w, where the right line begins,
    // and the same happens at the other three corners.
    line(x, y, x + w - g, y);
    line(x + w, y, x + w, y + h - g);
    line(x + w, y + h, x + g, y + h);
    line(x, y + h, x, y + g);
  }
  return all;
}

void BM_LooseClosureFourStages50kPieces(benchmark::State& state) {
  const EntityList all = gapped_rectangles();
  std::size_t found = 0;
  for (auto _ : state) {
    found = korvane::LooseClosureDetector::detect(all, "glass", {}, std::nullopt, 100000).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["pieces"] = static_cast<double>(all.size());
  state.counters["regions"] = static_cast<double>(found);
}
BENCHMARK(BM_LooseClosureFourStages50kPieces)->Unit(benchmark::kMillisecond)->Iterations(3);


// Edge-pair rectangles over 40,000 axis lines packed 5 apart (exploded
// hatching), for two traced sizes.
void BM_EdgePairRectangles40kAxisLines(benchmark::State& state) {
  EntityList all;
  long long id = 1;
  // Horizontals run from x = 0 to 3000 and verticals from y = 0 to 3000, so they cross only in the
  // 3000 square at the origin. The traced sizes are multiples of the spacing 5, so exact pairs
  // exist: lines i and i + 180 are 900 apart.
  for (int i = 0; i < 20000; ++i) {
    auto h = std::make_shared<DrawingEntity>("LINE", id++);
    h->points = {{0, 5.0 * i}, {3000, 5.0 * i}};
    all.push_back(std::move(h));
    auto v = std::make_shared<DrawingEntity>("LINE", id++);
    v->points = {{5.0 * i, 0}, {5.0 * i, 3000}};
    all.push_back(std::move(v));
  }
  korvane::ManualShapePtrList shapes;
  for (const auto& [w, h] : {std::pair{900.0, 1800.0}, std::pair{600.0, 600.0}}) {
    auto ms = std::make_shared<korvane::ManualShape>(static_cast<long long>(shapes.size()));
    // The samples sit at -9000, clear of the lines, so they supply a size without lying on any
    // line work.
    ms->vertices = {{-9000, -9000}, {-9000 + w, -9000}, {-9000 + w, -9000 + h}, {-9000, -9000 + h}};
    ms->closed = true;
    shapes.push_back(ms);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = korvane::ManualPatternExpander::expand(shapes, all, "sash").size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["lines"] = static_cast<double>(all.size());
  state.counters["rectangles"] = static_cast<double>(found);
}
BENCHMARK(BM_EdgePairRectangles40kAxisLines)->Unit(benchmark::kMillisecond);

// Offset voting over 100,000 LINEs: 250 copies of one window's line work,
// 20 of them traced, beside a field of random strokes.
void BM_FindCopies100kLines(benchmark::State& state) {
  EntityList all;
  Rng rng{99};
  long long id = 1;
  auto line = [&](double x1, double y1, double x2, double y2) {
    auto e = std::make_shared<DrawingEntity>("LINE", id++);
    e->points = {{x1, y1}, {x2, y2}};
    all.push_back(std::move(e));
  };
  // 25 columns by 10 rows of eight lines each give 2,000 lines: the outline, two middle bars and
  // two short diagonals. Every copy has the same offsets from its corner, so changing one line
  // here changes all copies alike.
  for (int k = 0; k < 250; ++k) {
    const double x = (k % 25) * 4000.0, y = (k / 25) * 9000.0;
    line(x, y, x + 1000, y);
    line(x, y + 1500, x + 1000, y + 1500);
    line(x, y, x, y + 1500);
    line(x + 1000, y, x + 1000, y + 1500);
    line(x + 500, y, x + 500, y + 1500);
    line(x, y + 750, x + 1000, y + 750);
    line(x + 100, y + 100, x + 400, y + 400);
    line(x + 600, y + 100, x + 900, y + 400);
  }
  while (all.size() < 100000) {
    // The highest window ends at y = 82500. Random strokes start at 95000 or above and are at most
    // 3020 long, so they cannot reach down into the copies.
    const double x = rng.next() * 100000, y = 95000 + rng.next() * 90000;
    const double a = rng.next() * 6.283185307179586, l = 20 + rng.next() * 3000;
    line(x, y, x + l * std::cos(a), y + l * std::sin(a));
  }
  korvane::ManualShapePtrList shapes;
  for (int k = 0; k < 20; ++k) {
    auto ms = std::make_shared<korvane::ManualShape>(k);
    // The factors 5 and 2 pick every fifth column and every second row, so a traced outline lies
    // exactly on a copy. For k = 7 the corner is (40000, 18000), which is copy 60 in column 10,
    // row 2. Changing the window pitch above means changing it here too.
    const double x = (k % 5) * 4000.0 * 5, y = (k / 5) * 9000.0 * 2;
    ms->vertices = {{x, y}, {x + 1000, y}, {x + 1000, y + 1500}, {x, y + 1500}};
    ms->closed = true;
    shapes.push_back(ms);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = korvane::GeometricMatcher::find_copies(shapes, all, "glass").size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["lines"] = static_cast<double>(all.size());
  state.counters["copies"] = static_cast<double>(found);
}
BENCHMARK(BM_FindCopies100kLines)->Unit(benchmark::kMillisecond);

}  // namespace
