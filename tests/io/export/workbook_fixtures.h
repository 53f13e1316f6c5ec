// Figures, canvases and temporary workbook paths for the workbook tests.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/tools/addon_fixtures.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/export/excel_exporter.h"
#include "io/export/xlsx_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace korvane::testing_workbook {

// A folder of its own, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    // The counter is one static for the whole process, so two folders alive at once get different
    // numbers, and the process id in the name keeps test programs running side by side apart.
    static std::atomic<int> n{0};
    path_ = std::filesystem::temp_directory_path() /
            ("korvane_wb_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored rather than thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Rectangles in mm whose areas are w × h exactly (selected figures,
// closed manual shapes).
inline EntityPtr rect(long long id, double x, double y, double w, double h, int group = 0) {
  return testing_addon::rect_figure(id, x, y, w, h, group);
}
using testing_addon::rect_shape;

inline std::shared_ptr<DistanceGroup> dist_group(std::string name, std::vector<double> lengths_mm) {
  auto g = std::make_shared<DistanceGroup>();
  g->name = std::move(name);
  for (double len : lengths_mm) {
    DistanceSegment s;
    // Every segment gets its own end point at (len, 0); they are not chained end to end. Lengths
    // 3640, 2730 and 910.5 add 7280.5 to the total.
    s.p2 = {len, 0};
    s.dist_mm = len;
    g->segments.push_back(s);
    g->total_mm += len;
  }
  return g;
}

inline std::string file_bytes(const std::filesystem::path& p) {
  // Binary mode keeps line ends untranslated. A file that cannot be opened reads as an empty
  // string, with no error.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Arguments of one export, with the callers' usual values.
struct ExportArgs {
  EntityList entities;
  std::string dxf_path = "plan.dxf";
  int dp = 2;
  const ProjectInfo* info = nullptr;
  DistanceGroupList dist_groups;
  double perim_mm = 0.0;
  std::map<int, std::string> names;
  ManualShapeList manual_shapes;
  std::vector<ManualGroup> manual_groups;
  std::string method = "gauss";
  // With dp at 2, a 4045.3 × 3000 mm room of 12.1359 m² shows as 12.13, not 12.14.
  std::string rounding = "truncate";
  // Not owned: the canvas has to outlive the export.
  CanvasModel* canvas = nullptr;
  std::optional<std::string> preset_key;
  std::optional<int> vertex_mode_override;
};

inline void run_export(const ExportArgs& a, const std::filesystem::path& path) {
  ExcelExporter::export_(a.entities, path, a.dxf_path, "mm2", a.dp, a.preset_key, a.info, a.vertex_mode_override,
                         &a.dist_groups, a.perim_mm, &a.names, &a.manual_shapes, &a.manual_groups, a.method,
                         a.rounding, a.canvas);
}

// Exports and reads the workbook back.
inline XlsxWorkbook export_and_read(const ExportArgs& a) {
  TempDir dir;
  const auto path = dir.file("area_result.xlsx");
  run_export(a, path);
  // The workbook is read before dir is destroyed, and the file is gone once this returns. Tests
  // that need the file itself call run_export with a TempDir of their own.
  return read_xlsx(path);
}

}  // namespace korvane::testing_workbook
