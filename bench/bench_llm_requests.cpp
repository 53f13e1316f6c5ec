// Local LLM requests: how closely the whole-request limits hold, and how late
// a 5 ms GUI timer runs while the status menu waits on a slow server.
#include "offscreen_app.h"
#include "core/llm/ollama_client.h"
#include "core/net/bounded_http.h"
#include "support/llm_stand_in.h"
#include "ui/window/ollama_status.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using korvane::testing::LlmStandIn;
using korvane::testing::StandInAnswer;

QApplication& app() { return bench_support::offscreen_app(); }

// A server that answers only after 10 s: the request's own limit ends it.
void BM_RequestTimeLimit(benchmark::State& state) {
  LlmStandIn server;
  server.on([](const std::string&, const nlohmann::json&) {
    return StandInAnswer{200, "{}", std::chrono::milliseconds(10000)};
  });
  const double limit = static_cast<double>(state.range(0));
  double worst = 0.0;
  for (auto _ : state) {
    korvane::BoundedRequest req;
    req.origin = server.address();
    req.path = "/api/tags";
    req.timeout_s = limit;
    const auto t0 = std::chrono::steady_clock::now();
    const auto reply = korvane::bounded_request(req);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(reply);
    worst = std::max(worst, took);
  }
  state.counters["limit_s"] = limit;
  state.counters["worst_s"] = worst;
  state.counters["overrun_pct"] = (worst - limit) / limit * 100.0;
}
BENCHMARK(BM_RequestTimeLimit)->Arg(2)->Arg(3)->Arg(5)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The menu's listing waits 2.5 s off the GUI thread; a 5 ms timer keeps running.
void BM_MenuWaitPingLateness(benchmark::State& state) {
  app();
  LlmStandIn server;
  server.on([](const std::string& path, const nlohmann::json&) {
    return StandInAnswer{200, LlmStandIn::tags({{"qwen3:8b", 5e9}}), std::chrono::milliseconds(2500)};
  });
  double worst_late = 0.0;
  for (auto _ : state) {
    QElapsedTimer clock;
    qint64 last = 0;
    QTimer ping;
    ping.setInterval(5);
    QObject::connect(&ping, &QTimer::timeout, [&] {
      const qint64 now = clock.elapsed();
      worst_late = std::max(worst_late, static_cast<double>(now - last - 5));
      last = now;
    });
    clock.start();
    ping.start();
    const auto details = korvane::run_off_gui_thread([] { return korvane::OllamaClient::list_model_details(); });
    ping.stop();
    benchmark::DoNotOptimize(details);
  }
  state.counters["worst_late_ms"] = worst_late;
}
BENCHMARK(BM_MenuWaitPingLateness)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
