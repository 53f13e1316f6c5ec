// Speed of the window's learning work on a real store: reselecting 2,000
// earlier accepts among 20,000 composed regions (the matching alone and the
// window's whole restore), importing 10 project files of 500 samples each
// through the window with its progress dialog, and one counter refresh.
#include "offscreen_app.h"

#include "core/learning/project_learning_restore.h"
#include "io/learning/learning_db.h"
#include "io/platform/settings_store.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/prompter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace korvane;

namespace {

// Each benchmark gets its own store folder.
struct Store {
  QTemporaryDir dir;
  // The variable belongs to the whole process and is not put back, so the Store built last decides
  // the folder. QTemporaryDir deletes that folder when the Store goes out of scope, so a Store has
  // to outlive the work done on it.
  Store() { qputenv("KORVANE_LEARNING_DB_DIR", dir.path().toLocal8Bit()); }
};

// 20,000 composed 10 × 10 regions on a 200 × 100 grid with a pitch of 30.
EntityList regions() {
  EntityList out;
  for (int i = 0; i < 20000; ++i) {
    // Region 215 falls in column 15 of row 1, so its corner is (450, 30). The 10-unit squares stay
    // 20 units apart and never touch.
    const double x = (i % 200) * 30.0, y = (i / 200) * 30.0;
    auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001 + i);
    e->points = {{x, y}, {x + 10, y}, {x + 10, y + 10}, {x, y + 10}};
    e->area = 100.0;
    e->centroid = {x + 5, y + 5};
    e->is_composed = true;
    out.push_back(e);
  }
  return out;
}

// 2,000 records on every tenth region, a little off its centre, at 1:50.
std::vector<AcceptRecord> records() {
  std::vector<AcceptRecord> out;
  for (int i = 0; i < 2000; ++i) {
    const int k = i * 10;
    AcceptRecord r;
    // Record 21 gives k = 210, column 10 of row 1: the point (306, 34) against that region's
    // centroid (305, 35).
    r.cx = (k % 200) * 30.0 + 6;
    r.cy = (k / 200) * 30.0 + 4;
    // At 1:50 a drawing area of 100 becomes 100 × 50² = 250,000 mm². The 2500 has to stay the
    // square of the 50.0 that BM_RestoreMatching passes as the scale.
    r.area_mm2 = 100.0 * 2500.0;
    r.purpose = "glass";
    out.push_back(r);
  }
  return out;
}

void BM_RestoreMatching(benchmark::State& state) {
  const EntityList ents = regions();
  const std::vector<AcceptRecord> recs = records();
  std::size_t matched = 0;
  for (auto _ : state) {
    matched = match_accept_records(recs, ents, [](const DrawingEntity&) { return 50.0; }).size();
    benchmark::DoNotOptimize(matched);
  }
  // Reported so that a fast run that matched few of the 2,000 records is not mistaken for a
  // speed-up.
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_RestoreMatching)->Unit(benchmark::kMillisecond);

void BM_WindowRestore(benchmark::State& state) {
  bench_support::offscreen_app();
  Store store;
  // The records are stored under this hash and the window is given the same one below, so both
  // name one drawing.
  const QString hash = QStringLiteral("00112233aabbccdd");
  {
    // The block closes this connection before the window is built.
    LearningDB db;
    for (const AcceptRecord& r : records()) {
      CandidateFeatures f;
      f.area_mm2 = r.area_mm2;
      f.n_vertices = 4;
      f.cx = r.cx;
      f.cy = r.cy;
      db.record_feedback(0, "accept", f, hash.toStdString(), "glass", "click");
    }
  }
  testing::ScriptedPrompter prompts;
  // Declared before the window, so the window is destroyed first and the scripted prompter
  // outlives it.
  ScopedPrompter scoped(&prompts);
  MainWindow w;
  w._view->entities = regions();
  w.drawing_open().set_drawing_hash(hash);
  {
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("project_learning_restore"), QStringLiteral("auto"));
    s.sync();
  }
  for (auto _ : state) {
    state.PauseTiming();
    // A restore leaves regions selected; clearing them untimed makes each run start from the same
    // unselected canvas.
    for (const EntityPtr& e : w._view->entities) e->selected = false;
    state.ResumeTiming();
    w.learning()._offer_project_learning_restore();
  }
}
BENCHMARK(BM_WindowRestore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportTenProjects(benchmark::State& state) {
  bench_support::offscreen_app();
  QTemporaryDir files;
  QStringList paths;
  for (int f = 0; f < 10; ++f) {
    std::string items;
    for (int i = 0; i < 500; ++i) {
      // Widths run from 10 to 49, below the pitch of 50, so the rectangles of a file stay apart.
      // The height depends on f, so the files differ: sample 7 of file 2 is 17 × 22 at x = 350.
      const double x = i * 50.0, w = 10.0 + i % 40, h = 20.0 + f;
      // The comma goes before every item but the first, which keeps the array valid JSON. Every
      // fifth sample is manual, 100 of the 500 in a file.
      items += std::string(i ? "," : "") + "{\"source\": \"" + (i % 5 ? "composed" : "manual") + "\", \"vertices\": [[" +
               std::to_string(x) + ", 0], [" + std::to_string(x + w) + ", 0], [" + std::to_string(x + w) + ", " +
               std::to_string(h) + "], [" + std::to_string(x) + ", " + std::to_string(h) +
               "]], \"area_mm2\": " + std::to_string(w * h) + ", \"n_vertices\": 4}";
    }
    const QString p = QDir(files.path()).filePath(QStringLiteral("p%1.dxfprj").arg(f));
    // Going out of scope at the end of each turn closes the file and flushes it before the import
    // reads it.
    QFile out(p);
    out.open(QIODevice::WriteOnly);
    out.write(("{\"base_scale\": 50, \"training_data\": [" + items + "]}").c_str());
    paths << p;
  }
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  MainWindow w;
  w.show();
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder for each run, so that no import lands on the 5,000 samples of the run before.
    Store store;
    prompts.file_list_answers.push_back(paths);
    state.ResumeTiming();
    w.learning()._import_dxfprj_for_learning();
  }
}
BENCHMARK(BM_ImportTenProjects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CounterRefresh(benchmark::State& state) {
  bench_support::offscreen_app();
  Store store;
  {
    LearningDB db;
    // One transaction around the 20,000 inserts spares a commit for each row during the setup.
    db.conn().exec("BEGIN");
    for (int i = 0; i < 20000; ++i) {
      CandidateFeatures f;
      f.area_mm2 = 1e6 + i;
      static const char* const purposes[] = {"glass", "sash", "structure", "unspecified"};
      // 3 and 4 share no factor, so each purpose gets both accepts and rejects: 5,000 rows per
      // purpose, 6,667 rejects in all.
      db.record_feedback(0, i % 3 ? "accept" : "reject", f, "", purposes[i % 4], "click");
    }
    db.conn().exec("COMMIT");
  }
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  MainWindow w;
  // The refreshes run on unchanged rows, so the runs are comparable.
  for (auto _ : state) w.learning()._update_learning_counters();
}
BENCHMARK(BM_CounterRefresh)->Unit(benchmark::kMillisecond);

}  // namespace
