// Speed and size of the area-calculation workbook: 2,000 measured figures
// of 10 to 40 vertices over two scale zones, 200 manual shapes, 50 distance
// groups, volumes and slopes set. Reports the file size as a counter.
// A second drawing of 2,000 figures of 1,000 corners each fills the
// detailed calculation-basis sheet past the sheet's row limit.
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/formula/calc_method.h"
#include "io/export/excel_exporter.h"

#include <benchmark/benchmark.h>

#include <string_view>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace korvane;

namespace {

// One drawing that fills the inputs of the export together: canvas settings, figures, manual
// shapes, distance groups and group names. The constructor builds all of it, so a static instance
// pays this cost once per process.
struct WorkbookDrawing {
  CanvasModel canvas;
  EntityList figures;
  ManualShapeList shapes;
  DistanceGroupList dist_groups;
  std::map<int, std::string> names;

  WorkbookDrawing() {
    canvas._base_scale = 50.0;
    // Two zones lie side by side, at scale 100 for x below 200,000 and 150 above. The figure
    // columns fit them without crossing the border: column 24 reaches x = 199,000 and column 25
    // starts at 201,000.
    for (double x : {0.0, 200000.0}) {
      ScaleZone z;
      z.rect = {x, 0, 200000, 400000};
      z.scale = x == 0.0 ? 100.0 : 150.0;
      canvas._scale_zones.push_back(z);
    }
    canvas._measure_groups = {{0, "1階", 1}, {1, "屋根", 1}, {2, "吹抜", 1}, {3, "2階", 2}};
    canvas._measure_groups[0].thickness_mm = 150.0;
    canvas._measure_groups[1].slope_ratio = 0.4;
    canvas._measure_groups[2].deduct = true;
    // The keys are the group ids, which here equal the positions in _measure_groups, and i % 4
    // below assigns the figures to the same ids.
    for (int g = 0; g < 4; ++g) names[g] = canvas._measure_groups[static_cast<std::size_t>(g)].name;
    for (int i = 0; i < 2000; ++i) {
      const double cx = (i % 50) * 8000.0 + 4000.0;
      const double cy = (i / 50) * 8000.0 + 4000.0;
      const int n = 10 + i % 31;  // 10 … 40 vertices
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        // The alternating radii make a star outline instead of a near-circle. When n is odd, the
        // last and the first vertex both lie at 2600.
        const double r = k % 2 ? 3000.0 : 2600.0;
        e->points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
      }
      // The shoelace sum gives twice the signed area, so it is halved on assignment and the sign,
      // which depends on the direction of travel, is dropped.
      double area = 0;
      for (int k = 0; k < n; ++k) {
        const auto& p = e->points[k];
        const auto& q = e->points[(k + 1) % n];
        area += p.x * q.y - q.x * p.y;
      }
      e->area = std::abs(area) / 2;
      e->centroid = {cx, cy};
      e->measure_group = i % 4;
      e->selected = true;
      // Every 97th figure from index 0 on is subtracted, 21 of the 2,000.
      e->subtract = i % 97 == 0;
      canvas.entities.push_back(e);
    }
    // The list holds shared pointers, so figures and canvas.entities refer to the same entities,
    // and a change through either reaches both.
    figures = canvas.entities;
    canvas._manual_groups[0].thickness_mm = 120.0;
    for (int i = 0; i < 200; ++i) {
      auto s = std::make_shared<ManualShape>(i);
      // The shapes start at y = 500,000, above both scale zones, which end at 400,000.
      const double x = (i % 20) * 10000.0, y = 500000.0 + (i / 20) * 10000.0;
      s->vertices = {{x, y}, {x + 4000, y}, {x + 4000, y + 3000}, {x, y + 3000}};
      s->closed = true;
      // Called after the vertices and the closed flag are set, since the area is derived from the
      // finished outline.
      s->compute_area();
      shapes.push_back(s);
    }
    for (int g = 0; g < 50; ++g) {
      auto grp = std::make_shared<DistanceGroup>();
      grp->name = "壁" + std::to_string(g + 1);
      for (int k = 0; k < 8; ++k) {
        DistanceSegment s;
        s.p1 = {0, 0};
        s.p2 = {1000.0 + k * 250, 0};
        s.dist_mm = 1000.0 + k * 250;
        grp->segments.push_back(s);
        // The total is kept equal to the sum of its segments: 1000, 1250 and so on up to 2750 give
        // 15,000 per group.
        grp->total_mm += s.dist_mm;
      }
      // The last of every ten groups is a deduction, 5 of the 50.
      grp->deduct = g % 10 == 9;
      dist_groups.push_back(grp);
    }
  }
};

void BM_ExportWorkbook(benchmark::State& state) {
  // Static, because the library may call the function more than once and building the drawing
  // again would only cost time.
  static WorkbookDrawing d;
  const auto path = std::filesystem::temp_directory_path() / ("korvane_bench_" + std::to_string(::getpid()) + ".xlsx");
  for (auto _ : state) {
    ExcelExporter::export_(d.figures, path, "bench.dxf", "mm2", 2, std::nullopt, nullptr, std::nullopt,
                           &d.dist_groups, 123456.0, &d.names, &d.shapes, &d.canvas._manual_groups, "gauss",
                           "truncate", &d.canvas);
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ExportWorkbook)->Unit(benchmark::kMillisecond);

// The same drawing under the triangle method: a triangle table per figure.
void BM_ExportWorkbookSansa(benchmark::State& state) {
  // This has its own drawing because apply_calc_method works on the entities themselves; sharing
  // one would carry the triangle method into BM_ExportWorkbook.
  static WorkbookDrawing d;
  apply_calc_method(d.figures, "sansa");
  const auto path = std::filesystem::temp_directory_path() / ("korvane_bench_s" + std::to_string(::getpid()) + ".xlsx");
  for (auto _ : state) {
    ExcelExporter::export_(d.figures, path, "bench.dxf", "mm2", 2, std::nullopt, nullptr, std::nullopt,
                           &d.dist_groups, 123456.0, &d.names, &d.shapes, &d.canvas._manual_groups, "sansa",
                           "truncate", &d.canvas);
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  // Setting this variable to any value leaves the workbook in the temporary directory for
  // inspection.
  if (!std::getenv("KORVANE_BENCH_KEEP")) std::filesystem::remove(path);
}
BENCHMARK(BM_ExportWorkbookSansa)->Unit(benchmark::kMillisecond);

// 2,000 stars of 1,000 corners (all effective): about two million detail
// rows, so that sheet ends with its row-limit note; "capped" counts it.
void BM_ExportWorkbookRowCap(benchmark::State& state) {
  EntityList figures;
  for (int i = 0; i < 2000; ++i) {
    const double cx = (i % 50) * 8000.0 + 4000.0, cy = (i / 50) * 8000.0 + 4000.0;
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    double twice = 0;
    // The corner count is even, so the radii also alternate across the seam: corner 999 lies at
    // 3000 and corner 0 at 2600. No corner is collinear with its neighbours, and 2,000 × 1,000
    // corners exceed the 1,048,576 rows of an xlsx sheet.
    for (int k = 0; k < 1000; ++k) {
      const double a = 2 * M_PI * k / 1000;
      const double r = k % 2 ? 3000.0 : 2600.0;
      e->points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    for (int k = 0; k < 1000; ++k) {
      const auto& p = e->points[k];
      const auto& q = e->points[(k + 1) % 1000];
      twice += p.x * q.y - q.x * p.y;
    }
    e->area = std::abs(twice) / 2;
    e->centroid = {cx, cy};
    e->selected = true;
    figures.push_back(e);
  }
  const auto path = std::filesystem::temp_directory_path() / ("korvane_bench_c" + std::to_string(::getpid()) + ".xlsx");
  int capped = 0;
  // The hook is shared static state and captures a local by reference, so it must be cleared
  // before this function returns. It runs inside the export, which means that its scan of the
  // cells is part of the measured time.
  ExcelExporter::_sheet_done_hook = [&capped](const SheetModel& ws) {
    if (ws.name() != "（参考）計算根拠（詳細）") return;
    for (const auto& [pos, cell] : ws.cells()) {
      // Cells that hold no string give a null pointer here and are skipped.
      const auto* t = std::get_if<std::string>(&cell.value);
      if (pos.second == 1 && t && std::string_view(*t).starts_with("※ 行数が上限に達するため")) ++capped;
    }
  };
  for (auto _ : state) {
    ExcelExporter::export_(figures, path, "bench.dxf", "mm2", 2, std::nullopt, nullptr, std::nullopt, nullptr, 0.0,
                           static_cast<const std::map<int, std::string>*>(nullptr), nullptr, nullptr, "gauss", "truncate",
                           nullptr);
  }
  ExcelExporter::_sheet_done_hook = nullptr;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  state.counters["capped"] = capped;
  std::filesystem::remove(path);
}
// With a single pass, capped counts the notes of one export; more passes would add up, as it is
// not reset.
BENCHMARK(BM_ExportWorkbookRowCap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
