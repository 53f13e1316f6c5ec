// Project save of a 300,000-figure canvas with 2,000 measured figures, line
// edits, manual shapes and distances: with the drawing embedded (the save
// command) and without it (the automatic save). The counter peak_growth_mb
// is how far one save raises the process's peak memory.
#include "io/project/project_serializer.h"

#include "dxf_bench_file.h"
#include "generated_drawing.h"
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
    int measured = 0;
    for (const EntityPtr& e : canvas.entities) {
      e->selected = false;
      if (e->entity_type == "LWPOLYLINE" && measured < 2000) {
        e->selected = true;
        e->measure_group = measured % 3;
        ++measured;
      }
    }
    // 200 moved drawing lines and 200 added ones.
    long long next_id = canvas._dxf_max_entity_id;
    for (int i = 0; i < 200; ++i) canvas.entities[static_cast<std::size_t>(i) * 7]->points[0].x += 50;
    for (int i = 0; i < 200; ++i) {
      auto e = std::make_shared<DrawingEntity>("LINE", ++next_id);
      e->points = {{i * 100.0, 0}, {i * 100.0, 3000}};
      e->is_user_added = true;
      canvas.entities.push_back(e);
    }
    for (int i = 0; i < 100; ++i) {
      auto s = std::make_shared<ManualShape>(i + 1);
      s->vertices = {{i * 1000.0, 0}, {i * 1000.0 + 900, 0}, {i * 1000.0 + 900, 900}, {i * 1000.0, 900}};
      s->closed = true;
      s->arc_edges.set({1, 2}, ArcEdge{i * 1000.0 + 900, 450, 450, -90, 90});
      s->compute_area();
      canvas._manual_shapes.push_back(s);
    }
    for (int g = 0; g < 20; ++g) {
      auto grp = std::make_shared<DistanceGroup>();
      grp->id = g + 1;
      grp->name = "計測" + std::to_string(g + 1);
      for (int k = 0; k < 25; ++k) {
        DistanceSegment s{{0, k * 10.0}, {1000, k * 10.0}, 1000};
        s.part_kind = "top";
        grp->segments.push_back(s);
      }
      canvas._dist_groups.push_back(grp);
    }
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
