// The AI bulk suggestion through the window, with a QApplication (offscreen)
// and a learning store in a fresh temporary folder:
// - BM_SuggestTwoThousandCandidates: one whole run (pool, loose closures on
//   a worker, scoring, promotions, highlights and panel) over 2,000
//   composed candidates on a 100,000-entity drawing, while a 5 ms ping
//   timer measures how late the GUI thread serves it;
// - BM_ApplyFiveHundredSuggestions: "✓ すべて選択" on 500 pending
//   suggestions (selection, 500 feedback rows and templates, grid, table);
// - BM_RoomCloserOnAPlan: the room suggestion on a plan of 60 dwelling units
//   (180 named rooms with door openings), detection and the click
//   refinement of every room.
#include "generated_drawing.h"
#include "learned_glass_store.h"
#include "offscreen_app.h"

#include "core/learning/candidate_features.h"
#include "io/learning/learning_db.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/platform/settings_store.h"
#include "support/named_room_plan.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/main_window.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace korvane;

namespace {

struct Store {
  QTemporaryDir dir;
  Store() { qputenv("KORVANE_LEARNING_DB_DIR", dir.path().toLocal8Bit()); }
};

EntityPtr rect(long long id, double x, double y, double w, double h) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  e->area = w * h;
  e->centroid = {x + w / 2, y + h / 2};
  e->is_composed = true;
  e->is_user_added = true;  // kept by the canvas as the user's own region
  return e;
}

// How late a 5 ms timer is served while `run` goes on.
struct Ping {
  QTimer timer;
  QElapsedTimer since;
  double worst = 0.0;
  long long pings = 0;
  Ping() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      worst = std::max(worst, std::max(0.0, since.nsecsElapsed() / 1e6 - 5.0));
      ++pings;
      since.restart();
    });
    since.start();
    timer.start();
  }
};

void BM_SuggestTwoThousandCandidates(benchmark::State& state) {
  bench_support::offscreen_app();
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  Store store;
  {
    LearningDB db;
    bench_support::seed_learned_glass(db, 600);
  }
  MainWindow w;
  w.show();
  DrawingView& v = *w._view;
  EntityList all = bench_drawing::generated_drawing(98000);
  for (const EntityPtr& e : all) e->selected = false;
  for (int i = 0; i < 2000; ++i)
    all.push_back(rect(900001 + i, (i % 50) * 4000.0, (i / 50) * 3500.0, 20 + i % 7, 40 + i % 5));
  // The user's one measurement.
  auto measured = rect(899999, -8000, -8000, 20, 40);
  measured->selected = true;
  all.push_back(measured);
  v.set_entities(all);
  v._base_scale = 50.0;
  v._measure_purpose = "glass";
  double worst = 0.0, worst_later = 0.0;
  int runs = 0;
  long long pings = 0;
  std::size_t highlighted = 0, candidates = 0;
  for (auto _ : state) {
    Ping ping;
    QElapsedTimer t;
    t.start();
    w.ai_suggest()._ai_suggest_rooms();
    state.SetIterationTime(t.elapsed() / 1000.0);
    worst = std::max(worst, ping.worst);
    // The first run also does the one-time template cleanup.
    if (runs++ > 0) worst_later = std::max(worst_later, ping.worst);
    pings += ping.pings;
    highlighted = w.ai_suggest().ai_suggested_indices().size();
    candidates = w.ai_suggest().ai_candidates().size();
    w.ai_suggest()._ai_cancel();
  }
  if (!prompts.shown.empty()) state.SetLabel(prompts.shown.back().title.toStdString());
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["highlighted"] = static_cast<double>(highlighted);
  state.counters["worst_ping_late_ms"] = worst;
  state.counters["worst_later_runs_ms"] = worst_later;
  state.counters["pings"] = static_cast<double>(pings);
}
BENCHMARK(BM_SuggestTwoThousandCandidates)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ApplyFiveHundredSuggestions(benchmark::State& state) {
  bench_support::offscreen_app();
  bench_support::install_no_dialogs();
  Store store;
  MainWindow w;
  DrawingView& v = *w._view;
  EntityList all = bench_drawing::generated_drawing(20000);
  EntityList cands;
  for (int i = 0; i < 500; ++i) {
    cands.push_back(rect(900001 + i, (i % 25) * 4000.0, (i / 25) * 3500.0, 20, 40));
    all.push_back(cands.back());
  }
  v.set_entities(all);
  v._base_scale = 50.0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const EntityPtr& c : cands) {
      c->selected = false;
      c->extra_mut()._highlight_color = Color{0, 255, 100, 100};
    }
    std::vector<int> indices;
    for (int i = 0; i < 500; ++i) indices.push_back(i);
    w.ai_suggest().set_pending(cands, std::move(indices), QStringLiteral("glass"));
    v._ai_highlight_active = true;
    state.ResumeTiming();
    w.ai_suggest()._ai_apply_all();
  }
  state.counters["selected"] = static_cast<double>(
      std::count_if(cands.begin(), cands.end(), [](const EntityPtr& c) { return c->selected; }));
}
BENCHMARK(BM_ApplyFiveHundredSuggestions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RoomCloserOnAPlan(benchmark::State& state) {
  bench_support::offscreen_app();
  bench_support::install_no_dialogs();
  Store store;
  {
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("use_room_closer"), true);
    s.sync();
  }
  MainWindow w;
  w.resize(1400, 900);
  w.show();
  DrawingView& v = *w._view;
  const testing::NamedRoomPlan plan = testing::named_room_plan(10, 6, true);
  v.set_entities(plan.entities());
  w.purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  std::size_t rooms = 0;
  double worst = 0.0;
  for (auto _ : state) {
    Ping ping;
    QElapsedTimer t;
    t.start();
    w.ai_suggest()._ai_suggest_rooms();
    state.SetIterationTime(t.elapsed() / 1000.0);
    worst = std::max(worst, ping.worst);
    rooms = w.ai_suggest().ai_candidates().size();
    w.ai_suggest()._ai_cancel();
  }
  state.counters["rooms"] = static_cast<double>(rooms);
  state.counters["lines"] = static_cast<double>(plan.segments.size());
  state.counters["worst_ping_late_ms"] = worst;
}
BENCHMARK(BM_RoomCloserOnAPlan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
