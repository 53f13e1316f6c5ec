// Forced dumps of every thread's stack while ten threads run at full speed:
// the crash-dump writer (async-signal-safe path) and the freeze watchdog's
// dump (stacks read and resolved to file, line and function). Neither may
// crash or hang the process.
#include "core/platform/freeze_watchdog.h"
#include "core/platform/thread_stacks.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Ten threads doing arithmetic, allocation and system calls until stopped.
class BusyThreads {
 public:
  BusyThreads() {
    for (int i = 0; i < 10; ++i) {
      threads_.emplace_back([this, i] {
        double x = i + 1.0;
        std::vector<int> v;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 1000; ++k) x = std::sqrt(x * x + 1.0);
          v.assign(static_cast<std::size_t>(64 + i), i);
          if ((i & 1) != 0) (void)getpid();
          benchmark::DoNotOptimize(x);
          benchmark::DoNotOptimize(v.data());
        }
      });
    }
  }
  ~BusyThreads() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void BM_CrashDumpAllThreads(benchmark::State& state) {
  BusyThreads busy;
  const int fd = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    korvane::platform::write_all_thread_stacks(fd, "\n[forced dump]\n");
  }
  ::close(fd);
  state.counters["threads"] = static_cast<double>(korvane::platform::list_thread_ids().size());
}
BENCHMARK(BM_CrashDumpAllThreads)->Iterations(1000)->Unit(benchmark::kMicrosecond);

void BM_WatchdogDump(benchmark::State& state) {
  BusyThreads busy;
  const int fd = ::open("/dev/null", O_WRONLY);
  double now = 0;
  korvane::FreezeWatchdog dog([fd] { return fd; }, 6.0, 1.0, 30, [&now] { return now; });
  for (auto _ : state) {
    now += 10.0;  // every iteration is a new freeze
    if (!dog.check_once()) state.SkipWithError("no dump written");
    dog.beat();
  }
  ::close(fd);
  if (dog.dump_count() != static_cast<int>(state.iterations())) state.SkipWithError("dumps lost");
  state.counters["dumps"] = dog.dump_count();
}
BENCHMARK(BM_WatchdogDump)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
