// Speed of the learning store on a real file: opening, recording a choice
// with its template and cluster upkeep, the position query and the accepted
// areas over 100,000 rows, a cluster rebuild of 5,000 templates and the shape
// score over 10,000 templates. The file lies in a fresh temporary folder.
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

using namespace korvane;

namespace {

namespace fs = std::filesystem;

// A temporary folder for one store, removed at the end.
class TempStore {
 public:
  // mkdtemp replaces the six X's in place, so the real folder name is read back from tmpl. Declare
  // a TempStore before the LearningDB that uses it: the folder setting is then in place when the
  // store opens, and reverse destruction closes the store before its folder goes.
  explicit TempStore(const char* tag) {
    std::string tmpl = (fs::temp_directory_path() / (std::string("korvane_bench_") + tag + "_XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    ::setenv("KORVANE_LEARNING_DB_DIR", dir_.c_str(), 1);
  }
  ~TempStore() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy would name the same folder, and the first of the two to be destroyed would delete it
  // under the other.
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

 private:
  fs::path dir_;
};

// Feedback rows of many drawings over a 100 m square, areas from 0.1 to 100 m².
void fill_feedback(LearningDB& db, int n) {
  std::mt19937_64 rng(42);
  // The exponent is drawn evenly, so each decade of area gets about a third of the rows: 5 gives
  // 100,000 mm², 8 gives 100,000,000 mm².
  std::uniform_real_distribution<double> pos(0.0, 100000.0), log_area(5.0, 8.0);
  // One transaction covers all rows; otherwise SQLite would commit every insert separately, and
  // filling would take far longer.
  SqliteTransaction tx(db.conn());
  SqliteStatement q = db.conn().prepare(
      "INSERT INTO feedback (timestamp, dxf_hash, label, area_mm2, cx, cy, purpose, source)"
      " VALUES ('2026-01-01T00:00:00', ?, ?, ?, ?, ?, ?, 'click')");
  const char* purposes[] = {"unspecified", "glass", "sash", "structure"};
  for (int i = 0; i < n; ++i) {
    // Both choices hang on i % 4, so every reject is "unspecified" and the three named purposes
    // hold accepts only. Of 100,000 rows, 75,000 are accepts, 25,000 of them "glass"; each of the
    // 200 hashes gets 500 rows.
    q.bind_all("h" + std::to_string(i % 200), i % 4 ? "accept" : "reject", std::pow(10.0, log_area(rng)),
               pos(rng), pos(rng), purposes[i % 4]);
    q.run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    q.reset();
  }
  tx.commit();
}

// Templates of one purpose, sides from 0.3 to 10 m, mostly rectangles.
void fill_templates(LearningDB& db, const char* purpose, int n) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> log_side(2.5, 4.0), aspect(1.0, 3.0);
  SqliteTransaction tx(db.conn());
  SqliteStatement q = db.conn().prepare(
      "INSERT INTO shape_templates (timestamp, purpose, area_mm2, aspect_ratio, n_vertices, width_mm, height_mm)"
      " VALUES ('2026-01-01T00:00:00', ?, ?, ?, ?, ?, ?)");
  for (int i = 0; i < n; ++i) {
    // h is the shorter side, from about 316 to 10,000 mm. With h = 1000 and a = 2 the row holds
    // width 2000 and area 2,000,000, so its columns agree with each other.
    const double h = std::pow(10.0, log_side(rng));
    const double a = aspect(rng);
    q.bind_all(purpose, a * h * h, a, i % 7 ? 4 : 6, a * h, h);
    q.run();
    q.reset();
  }
  tx.commit();
}

// One store is opened and closed before the loop, so the timed openings meet an existing file.
// Closing is part of each pass.
void BM_LaterOpening(benchmark::State& state) {
  TempStore tmp("open");
  { LearningDB first; }
  for (auto _ : state) {
    LearningDB db;
    benchmark::DoNotOptimize(&db);
  }
}
BENCHMARK(BM_LaterOpening)->Unit(benchmark::kMicrosecond);

void BM_RecordFeedbackAndTemplate(benchmark::State& state) {
  TempStore tmp("record");
  LearningDB db;
  fill_templates(db, "glass", 1000);
  // Clusters are built from the 1000 templates before timing, so the first recorded template
  // already meets existing ones.
  ShapeClusterManager::rebuild_for_purpose("glass", db);
  CandidateFeatures f;
  f.n_vertices = 4;
  f.fill_ratio = 1.0;
  f.aspect_ratio = 1.5;
  f.layer_name = "GLASS";
  int i = 0;
  for (auto _ : state) {
    // The cycles of 97 widths and 31 heights share no factor, so a size comes back only after 3007
    // passes, while cx differs on every pass.
    const double w = 900.0 + (i % 97), h = 600.0 + (i % 31);
    f.area_mm2 = w * h;
    f.cx = 1000.0 + i;
    f.cy = 2000.0;
    db.record_feedback(900001 + i, "accept", f, "bench", "glass", "click");
    db.record_shape_template(w * h, w / h, 4, w, h, 1.0, "glass", 1.0, "click");
    ++i;
  }
}
BENCHMARK(BM_RecordFeedbackAndTemplate)->Unit(benchmark::kMillisecond);

void BM_PositionQuery100k(benchmark::State& state) {
  TempStore tmp("position");
  LearningDB db;
  fill_feedback(db, 100000);
  // The seed differs from the one used for filling, so the queries don't retrace the stored
  // positions. Drawing the two coordinates is part of the measured time.
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> pos(0.0, 100000.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(db.get_position_score(pos(rng), pos(rng), 1500.0, 2.0e6, "glass"));
  }
}
BENCHMARK(BM_PositionQuery100k)->Unit(benchmark::kMicrosecond);

void BM_AcceptAreas100k(benchmark::State& state) {
  TempStore tmp("areas");
  LearningDB db;
  fill_feedback(db, 100000);
  for (auto _ : state) benchmark::DoNotOptimize(db.get_accept_areas());
}
BENCHMARK(BM_AcceptAreas100k)->Unit(benchmark::kMillisecond);

void BM_Rebuild5000(benchmark::State& state) {
  TempStore tmp("rebuild");
  LearningDB db;
  fill_templates(db, "sash", 5000);
  // Nothing is added between passes, so each rebuild starts from the same 5000 "sash" templates.
  for (auto _ : state) benchmark::DoNotOptimize(ShapeClusterManager::rebuild_for_purpose("sash", db));
}
BENCHMARK(BM_Rebuild5000)->Unit(benchmark::kMillisecond);

void BM_ShapeScore10k(benchmark::State& state) {
  TempStore tmp("score");
  LearningDB db;
  fill_templates(db, "glass", 10000);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> log_side(2.5, 4.0);
  for (auto _ : state) {
    const double h = std::pow(10.0, log_side(rng));
    // The arguments describe one consistent rectangle: h = 1000 asks for area 2,000,000, aspect 2,
    // width 2000 and height 1000. Aspect 2 lies in the middle of the stored range of 1 to 3.
    benchmark::DoNotOptimize(db.get_shape_score(2 * h * h, 2.0, 4, 2 * h, h, "glass"));
  }
}
BENCHMARK(BM_ShapeScore10k)->Unit(benchmark::kMicrosecond);

}  // namespace
