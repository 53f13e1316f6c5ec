// The outputs of the output panel on large plans: the measurement CSV of
// 5,000 figures, the workbook self-check over 1,000 figures (the area
// workbook written, read back and checked), the combined-total workbook of
// 2,000 figures, 500 manual shapes and 2,000 segments, and the distance
// workbook of 100 groups of 50 segments.
#include "bench_plans.h"
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/measure/combined_total.h"
#include "io/export/combined_workbook.h"
#include "io/export/excel_exporter.h"
#include "io/export/measurement_csv.h"
#include "io/export/output_consistency.h"
#include "io/export/side_workbooks.h"
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <unistd.h>

namespace korvane {
namespace {

// The process id keeps parallel runs apart, and the name keeps the benchmarks of one run apart.
std::filesystem::path temp_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("korvane_bench_" + std::to_string(::getpid()) + "_" + name);
}

// Fills the canvas and returns the same list, so the exports that take both see matching figures
// and groups. The canvas must outlive the use of the list wherever both are passed on.
EntityList figures(CanvasModel& canvas, int n) {
  EntityList out = bench::grid_figures(n);
  canvas.set_entities(out);
  canvas._measure_seq_counter = n;
  canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true},
                            MeasureGroup{2, "基準階", 2, false, 3}};
  return out;
}

void BM_MeasurementCsv5000(benchmark::State& state) {
  CanvasModel canvas;
  // The figures are prepared once; only building the CSV text and freeing it are timed.
  const EntityList f = figures(canvas, 5000);
  for (auto _ : state) {
    std::string csv = build_measurement_csv(f, canvas, "truncate");
    benchmark::DoNotOptimize(csv);
  }
}
BENCHMARK(BM_MeasurementCsv5000)->Unit(benchmark::kMillisecond);

void BM_ConsistencyCheck1000(benchmark::State& state) {
  CanvasModel canvas;
  const EntityList f = figures(canvas, 1000);
  // The keys match the ids of the groups that figures() puts on the canvas.
  std::map<int, std::string> names = {{0, "1階"}, {1, "吹抜"}, {2, "基準階"}};
  const auto path = temp_file("check.xlsx");
  for (auto _ : state) {
    // Each pass overwrites the same file and then reads it back, so the time covers writing,
    // parsing and checking. The export has to finish first, as the check sees only what is in the
    // file.
    ExcelExporter::export_(f, path, "plan.dxf", "mm2", 4, std::nullopt, nullptr, std::nullopt, nullptr, 0.0, &names,
                           &canvas._manual_shapes, &canvas._manual_groups, "gauss", "truncate", &canvas);
    const ConsistencyReport rep = check_workbook_consistency(read_xlsx(path));
    benchmark::DoNotOptimize(rep);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_ConsistencyCheck1000)->Unit(benchmark::kMillisecond);

void BM_CombinedWorkbook(benchmark::State& state) {
  CanvasModel canvas;
  const EntityList f = figures(canvas, 2000);
  for (int i = 0; i < 500; ++i) {
    auto m = std::make_shared<ManualShape>(i);
    // The squares have sides of 1000 and a pitch of 1500, so neighbours stay 500 apart.
    const double x = i * 1500.0;
    m->vertices = {{x, 50000}, {x + 1000, 50000}, {x + 1000, 51000}, {x, 51000}};
    m->closed = true;
    // The outline is complete and closed before its area is computed.
    m->compute_area();
    canvas._manual_shapes.push_back(m);
  }
  for (int g = 0; g < 4; ++g) {
    auto grp = std::make_shared<DistanceGroup>();
    grp->name = "距離" + std::to_string(g + 1);
    for (int i = 0; i < 500; ++i) {
      // Each segment is 250 long and the next starts 300 further on, leaving a gap of 50. The
      // stored length is given explicitly and has to agree with the two end points.
      grp->segments.push_back(DistanceSegment{{i * 300.0, -1000.0 * g}, {i * 300.0 + 250, -1000.0 * g}, 250.0});
    }
    canvas._dist_groups.push_back(grp);
  }
  const auto path = temp_file("combined.xlsx");
  for (auto _ : state) {
    // The input is assembled anew in each pass, so the totals, the row order and the labels are
    // timed together with the writing.
    CombinedWorkbookInput in;
    in.totals = compute_combined_totals(f, canvas, ProjectInfo{}, "truncate");
    // This needs the totals from the line above, whose measured rows it takes together with the
    // figure list.
    in.measured_rows = order_combined_rows(in.totals.measured_rows, f);
    // The labels come through a callback that refers to the canvas, which therefore has to stay
    // alive during the call.
    in.labels = build_figure_labels(f, [&canvas] { return canvas.figure_labels(); });
    in.measure_groups = canvas._measure_groups;
    write_workbook(build_combined_workbook(in), path);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_CombinedWorkbook)->Unit(benchmark::kMillisecond);

void BM_DistanceWorkbook(benchmark::State& state) {
  DistanceWorkbookInput in;
  for (int g = 0; g < 100; ++g) {
    auto grp = std::make_shared<DistanceGroup>();
    grp->name = "G" + std::to_string(g + 1);
    // The lengths run from 1000 to 1049, so the segments within a group all differ, and each
    // stored length equals the distance between its end points.
    for (int i = 0; i < 50; ++i) grp->segments.push_back(DistanceSegment{{0, 0}, {1000.0 + i, 0}, 1000.0 + i});
    in.groups.push_back(grp);
  }
  // A fixed stamp keeps the input the same from run to run, independent of the clock.
  in.stamp = "2026年12月26日 21:00";
  const auto path = temp_file("distance.xlsx");
  // The input is built once and reused, so a pass covers building the workbook and writing it over
  // the previous file.
  for (auto _ : state) write_workbook(build_distance_workbook(in), path);
  std::filesystem::remove(path);
}
BENCHMARK(BM_DistanceWorkbook)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane
