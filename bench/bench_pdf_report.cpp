// The A4 area report: 500 (and 2,000) figures with formula records, a tenth
// of them by the 三斜 method with triangle tables, 100 manual shapes, 20
// distance groups and the verification section. BM_PdfReport times the
// whole export to the written file; the three split benchmarks time the
// story, the layout and painting into PDF bytes, and the file write alone.
// Counters: pages and file size.
#include "offscreen_app.h"
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/formula/formula_builder.h"
#include "io/export/pdf_exporter.h"
#include "io/platform/atomic_file.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace korvane;

namespace {

// Builds a synthetic measured drawing and drives the PDF exporter over it, whole and stage by
// stage. drawing() makes one ReportDrawing per figure count and keeps it, so benchmarks of the
// same size share it and its construction stays out of the timed loops. The split benchmarks
// prepare their input, a story or finished PDF bytes, before timing starts. The two that write a
// file share the name from out_path(), and each deletes it at the end.
struct ReportDrawing {
  CanvasModel canvas;
  EntityList figures;
  ManualShapeList shapes;
  std::map<int, std::string> names;

  explicit ReportDrawing(int n_figures) {
    canvas._measure_groups = {{0, "1階", 1}, {1, "2階", 2}, {2, "吹抜", 1}};
    canvas._measure_groups[2].deduct = true;
    for (int g = 0; g < 3; ++g) names[g] = canvas._measure_groups[static_cast<std::size_t>(g)].name;
    for (int i = 0; i < n_figures; ++i) {
      // Fifty figures to a row, 8000 apart; the radius is at most 3000, so neighbours do not
      // overlap. Figure i = 51 is centred on (12000, 12000).
      const double cx = (i % 50) * 8000.0 + 4000.0;
      const double cy = (i / 50) * 8000.0 + 4000.0;
      const int n = 6 + i % 15;  // 6 … 20 vertices
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        const double r = k % 2 ? 3000.0 : 2600.0;
        e->points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      e->area = FormulaBuilder::polygon_area(e->points);
      e->centroid = {cx, cy};
      e->measure_group = i % 3;
      e->selected = true;
      e->subtract = i % 97 == 0;
      // Only multiples of 10 take the first branch, so those figures have 6, 11 or 16 vertices: i
      // = 10 gives 6 + 10 = 16, i = 20 gives 6 + 5 = 11.
      e->formula = i % 10 == 0 ? FormulaBuilder::for_sansa(e->points, e->area)
                               : FormulaBuilder::for_polygon(e->points, e->area);
      canvas.entities.push_back(e);
    }
    figures = canvas.entities;
    for (int i = 0; i < 100; ++i) {
      auto s = std::make_shared<ManualShape>(i);
      // Placed clear of the figures: 2,000 of them fill 40 rows and reach no higher than y =
      // 319000.
      const double x = (i % 20) * 10000.0, y = 500000.0 + (i / 20) * 10000.0;
      s->vertices = {{x, y}, {x + 4000, y}, {x + 4000, y + 3000}, {x + 2000, y + 4000}, {x, y + 3000}};
      s->closed = true;
      s->compute_area();
      shapes.push_back(s);
    }
    for (int g = 0; g < 20; ++g) {
      auto grp = std::make_shared<DistanceGroup>();
      grp->name = "壁" + std::to_string(g + 1);
      for (int k = 0; k < 8; ++k) {
        DistanceSegment s;
        s.p2 = {1000.0 + k * 250, 0};
        // The eight lengths run from 1000 to 2750 and add up to 15000 in each group.
        s.dist_mm = 1000.0 + k * 250;
        s.label = "区間" + std::to_string(k + 1);
        grp->segments.push_back(s);
      }
      grp->recompute_total();
      canvas._dist_groups.push_back(grp);
    }
  }

  // Keep the arguments equal to those of export_ in BM_PdfReport, which takes its page count from
  // this story and not from the file it wrote.
  pdf::Story story() {
    return PdfExporter::report_story(figures, "plan.dxf", true, names, 8, false, shapes, nullptr, "gauss",
                                     "truncate", std::nullopt, &canvas);
  }
};

ReportDrawing& drawing(int n) {
  static std::map<int, std::unique_ptr<ReportDrawing>> cache;
  auto& d = cache[n];
  // A new count starts as a null pointer and is filled once. Later benchmarks get the same object,
  // so a change made to it by one would carry over to the next.
  if (!d) d = std::make_unique<ReportDrawing>(n);
  return *d;
}

std::string out_path() {
  // The process id keeps two simultaneous runs from writing over each other's file.
  return (std::filesystem::temp_directory_path() / ("korvane_bench_report_" + std::to_string(::getpid()) + ".pdf"))
      .string();
}

void BM_PdfReport(benchmark::State& state) {
  bench_support::offscreen_app();
  ReportDrawing& d = drawing(static_cast<int>(state.range(0)));
  const std::string path = out_path();
  for (auto _ : state) {
    PdfExporter::export_(d.figures, path, "plan.dxf", true, d.names, 8, false, d.shapes, nullptr, "gauss",
                         "truncate", std::nullopt, &d.canvas);
  }
  int pages = 0;
  pdf::render_a4_pdf(d.story(), "", &pages);
  state.counters["pages"] = pages;
  state.counters["file_kb"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
  // KORVANE_BENCH_KEEP=folder keeps the report there for comparing outputs.
  if (const char* keep = std::getenv("KORVANE_BENCH_KEEP")) {
    // copy_file throws if the folder does not exist. The figure count in the name keeps the two
    // sizes apart.
    std::filesystem::copy_file(path, std::filesystem::path(keep) / ("report_" + std::to_string(state.range(0)) + ".pdf"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_PdfReport)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdfReportStory(benchmark::State& state) {
  bench_support::offscreen_app();
  ReportDrawing& d = drawing(static_cast<int>(state.range(0)));
  // The story is a temporary, so freeing it is timed along with building it.
  for (auto _ : state) benchmark::DoNotOptimize(d.story());
}
BENCHMARK(BM_PdfReportStory)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdfReportLayoutAndPaint(benchmark::State& state) {
  bench_support::offscreen_app();
  ReportDrawing& d = drawing(static_cast<int>(state.range(0)));
  const pdf::Story story = d.story();
  int pages = 0;
  for (auto _ : state) benchmark::DoNotOptimize(pdf::render_a4_pdf(story, "", &pages));
  state.counters["pages"] = pages;
}
BENCHMARK(BM_PdfReportLayoutAndPaint)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PdfReportFileWrite(benchmark::State& state) {
  bench_support::offscreen_app();
  ReportDrawing& d = drawing(static_cast<int>(state.range(0)));
  const QByteArray bytes = pdf::render_a4_pdf(d.story(), "");
  const std::string path = out_path();
  for (auto _ : state) {
    // The view borrows the buffer without copying and carries its length, so zero bytes inside the
    // PDF do not cut it short.
    AtomicFile::write_bytes(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_PdfReportFileWrite)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
