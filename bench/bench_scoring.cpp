// Speed of candidate scoring: 2,000 composed candidates on a 100,000-entity
// drawing with one shared store, a cluster cache and a prepared pattern
// scene; one hint tick of 20 candidates that opens the store per query;
// training the room classifier on 5,000 rows; one prediction. The store
// lies in a fresh temporary folder and holds learned rows and templates.
#include "core/geometry/pattern_detector.h"
#include "core/learning/composed_scorer.h"
#include "core/learning/room_classifier.h"
#include "core/learning/unified_scorer.h"
#include "generated_drawing.h"
#include "learned_glass_store.h"
#include "io/learning/learned_queries_db.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace korvane;

namespace {

namespace fs = std::filesystem;

// Shared data for the scoring and hint benchmarks. The folder and its environment variable are set
// up before the store is first opened, so that the seeded rows land in the temporary folder.
struct Fixture {
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "korvane_bench_scoring_XXXXXX").string();
    // mkdtemp() overwrites the X characters in place, so it needs the string's writable buffer.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    ::setenv("KORVANE_LEARNING_DB_DIR", dir.c_str(), 1);
    // With the 2,000 candidates added below this makes 100,000 entities.
    all = bench_drawing::generated_drawing(98000);
    for (int i = 0; i < 2000; ++i) {
      // Widths run from 20 to 26 and heights from 40 to 44 units. At 1/50 the smallest, 20 by 40,
      // is 1000 by 2000, the first standard size used below.
      const double x = (i % 50) * 4000.0, y = (i / 50) * 3500.0, w = 20 + i % 7, h = 40 + i % 5;
      auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001 + i);
      e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      e->area = w * h;
      e->centroid = {x + w / 2, y + h / 2};
      e->is_composed = true;
      candidates.push_back(e);
      // Both lists hold the same object, so a change made through one shows in the other.
      all.push_back(e);
    }
    for (const auto& e : all)
      if (e->entity_type == "TEXT" || e->entity_type == "MTEXT") texts.push_back(e);
    // The store object is local and is destroyed when the constructor ends, before a benchmark
    // opens its own.
    LearningDB db;
    bench_support::seed_learned_glass(db, 600);
  }
  ~Fixture() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which matters in a destructor.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  EntityList all, candidates, texts;
};

// Built on the first call. The callers fetch it before their timing loops, so the setup is not
// measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ScoreTwoThousandCandidates(benchmark::State& state) {
  Fixture& f = fixture();
  const std::vector<StandardSize> specs = {{"window_symbols.w1", 1000, 2000}, {"window_symbols.w2", 1200, 1800}};
  for (auto _ : state) {
    // Opening the store, building the scene, preparing the model and reading the clusters are all
    // inside the loop, so the time covers a whole scoring pass.
    LearningDB db;
    LearningDbQueries q(db);
    PatternScene scene(f.all);
    RoomModel model = SmartRoomClassifier::prepare_model_for_purpose("glass", "plan", &q, learning_db_opener());
    ScoringContext ctx;
    // The context points at the fixture's lists and at local objects such as the scene and the
    // queries, so these must outlive the scoring loop.
    ctx.all_entities = &f.all;
    ctx.pattern_scene = &scene;
    ctx.text_entities = &f.texts;
    ctx.drawing_type = "plan";
    ctx.ml_clf = model.clf;
    ctx.ml_scaler = model.scaler;
    ctx.scale_denom = 50.0;
    ctx.db = &q;
    ctx.standard_specs = &specs;
    // Clusters are read once per pass here, not once per candidate.
    ctx.shape_clusters_cache = std::map<std::string, std::vector<ShapeCluster>>{{"glass", q.clusters("glass")}};
    std::size_t passed = 0;
    for (const auto& c : f.candidates) passed += UnifiedScorer::passes(UnifiedScorer::score(c.get(), "glass", &ctx));
    benchmark::DoNotOptimize(passed);
  }
}
BENCHMARK(BM_ScoreTwoThousandCandidates)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HintTick(benchmark::State& state) {
  Fixture& f = fixture();
  const EntityList visible = filter_visible_composed(f.all, std::nullopt, 200);
  for (auto _ : state) {
    // A new calculator is prepared untimed in each iteration, so the measured call is always the
    // first chunk after a reset.
    state.PauseTiming();
    auto owned = std::make_shared<OwnedScoringContext>();
    owned->all_entities = f.all;
    owned->text_entities = f.texts;
    owned->standard_specs = std::vector<StandardSize>{{"window_symbols.w1", 1000, 2000}};
    owned->context.scale_denom = 50.0;
    owned->context.open_store = learning_db_opener();
    // Called once the owned lists are filled, in the same order as in BM_HintPassStart.
    owned->bind();
    ComposedScoreCalculator calc(20);
    calc.reset(visible, "glass", owned);
    state.ResumeTiming();
    benchmark::DoNotOptimize(calc.score_next_chunk());
  }
}
BENCHMARK(BM_HintTick)->Unit(benchmark::kMillisecond)->Iterations(20);

// What a pass start costs on the GUI thread: the copies and the pattern scene.
void BM_HintPassStart(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto owned = std::make_shared<OwnedScoringContext>();
    owned->all_entities = f.all;
    owned->text_entities = f.texts;
    owned->bind();
    benchmark::DoNotOptimize(filter_visible_composed(f.all, std::nullopt, 200));
  }
}
BENCHMARK(BM_HintPassStart)->Unit(benchmark::kMillisecond)->Iterations(10);

std::vector<TrainingRow> training_rows(int n) {
  bench_drawing::Draw d;
  std::vector<TrainingRow> rows;
  for (int i = 0; i < n; ++i) {
    TrainingRow r;
    const bool acc = d.next() < 0.6;
    r.label = acc ? "accept" : "reject";
    // A draw of 0.5 gives 2,000,000 for an accepted row and 400,000 for a rejected one, so the
    // area separates the labels strongly.
    r.area_mm2 = (acc ? 2e6 : 4e5) * (0.5 + d.next());
    r.n_vertices = 4 + static_cast<int>(d.next() * 3);
    // Both branches take exactly one draw, so the label does not shift the draws that follow. The
    // two ranges overlap, which makes this a weaker sign than the area.
    r.fill_ratio = acc ? 0.9 + 0.1 * d.next() : 0.5 + 0.5 * d.next();
    r.aspect_ratio = 1 + 3 * d.next();
    r.convexity = 0.8 + 0.2 * d.next();
    r.has_room_text = d.next() < 0.3;
    r.neighbor_count = static_cast<int>(d.next() * 8);
    r.drawing_type = static_cast<int>(d.next() * 5);
    rows.push_back(r);
  }
  return rows;
}

void BM_TrainFiveThousandRows(benchmark::State& state) {
  const auto rows = training_rows(5000);
  std::vector<double> w;
  // Weights match the rows by index. With six in ten rows accepted, 1.5 for a rejection balances
  // the labels: 3,000 × 1.0 against 2,000 × 1.5.
  for (const auto& r : rows) w.push_back(r.label == "accept" ? 1.0 : 1.5);
  for (auto _ : state) benchmark::DoNotOptimize(SmartRoomClassifier::fit_model(rows, w));
}
BENCHMARK(BM_TrainFiveThousandRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OnePrediction(benchmark::State& state) {
  const auto rows = training_rows(500);
  std::vector<double> w(rows.size(), 1.0);
  // Trained once outside the loop, on fewer rows, since only the prediction is timed.
  const RoomModel m = SmartRoomClassifier::fit_model(rows, w);
  auto c = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 1);
  c->points = {{0, 0}, {20, 0}, {20, 40}, {0, 40}};
  // 20 × 40, in line with the points. At 1/50 this is 800 × 2,500 = 2,000,000 square millimetres,
  // within the area range of accepted training rows.
  c->area = 800;
  c->centroid = {10, 20};
  c->is_composed = true;
  for (auto _ : state)
    benchmark::DoNotOptimize(
        SmartRoomClassifier::predict_proba_with_model(m.clf.get(), m.scaler.get(), *c, nullptr, nullptr, "plan", 50.0));
}
BENCHMARK(BM_OnePrediction)->Unit(benchmark::kMicrosecond);

}  // namespace
