// Project save of a 300,000-figure canvas with 2,000 measured figures, line
// edits, manual shapes and distances: with the drawing embedded (the save
// command) and without it (the automatic save). The counter peak_growth_mb
// is how far one save raises the process's peak memory.
#include "io/project/project_serializer.h"

#include "dxf_bench_file.h"
#include "generated_drawing.h"
#include "project_bench_canvas.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace korvane;
namespace fs = std::filesystem;

struct SaveFixture {
  CanvasModel canvas;
  fs::path folder = fs::temp_directory_path() / ("korvane_bench_save_" + std::to_string(::getpid()));
  std::string drawing = (folder / "plan.dxf").string();
  std::string project = (folder / "plan.dxfprj").string();

  SaveFixture() {
    fs::create_directories(folder);
    korvane::bench::write_large_dxf(drawing, 300000);
    canvas.set_entities(bench_drawing::generated_drawing(300000));
    bench_project::add_working_state(canvas);
  }
  ~SaveFixture() { fs::remove_all(folder); }

  void save(bool embed) { ProjectSerializer::save(project, drawing, "cp932", canvas, std::nullopt, std::nullopt, embed); }
};

SaveFixture& fixture() {
  static SaveFixture f;
  return f;
}

// The growth of the peak resident memory while `work` runs once, in a
// forked copy of this process so that earlier peaks do not hide it.
double peak_growth_mb(const std::function<void()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    work();
    ::getrusage(RUSAGE_SELF, &after);
    const double mb = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    [[maybe_unused]] auto n = ::write(fds[1], &mb, sizeof mb);
    ::_exit(0);
  }
  double mb = -1;
  [[maybe_unused]] auto n = ::read(fds[0], &mb, sizeof mb);
  ::waitpid(pid, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
  return mb;
}

void BM_ProjectSaveEmbedded(benchmark::State& state) {
  SaveFixture& f = fixture();
  for (auto _ : state) f.save(true);
  state.counters["file_mb"] = static_cast<double>(fs::file_size(f.project)) / 1e6;
  state.counters["drawing_mb"] = static_cast<double>(fs::file_size(f.drawing)) / 1e6;
  state.counters["peak_growth_mb"] = peak_growth_mb([&] { f.save(true); });
}
BENCHMARK(BM_ProjectSaveEmbedded)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ProjectAutosave(benchmark::State& state) {
  SaveFixture& f = fixture();
  for (auto _ : state) f.save(false);
  state.counters["file_mb"] = static_cast<double>(fs::file_size(f.project)) / 1e6;
  state.counters["peak_growth_mb"] = peak_growth_mb([&] { f.save(false); });
}
BENCHMARK(BM_ProjectAutosave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
