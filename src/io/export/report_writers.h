// The report writers that the window's export handlers call, one argument
// record per call, reached through one replaceable table: the area workbook
// (ExcelExporter), the permit XML (PermitXmlExporter), the room fragment
// (qrxj) and the side workbooks. The A4 report joins the table when its
// writer is built; until then its entry throws ReportWriterMissing, so the
// handler never reports success for a file that was not written. Tests
// install recording writers with ScopedReportWriters.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/fittings/insert_scanner.h"
#include "core/format/output_presets.h"
#include "core/measure/combined_total.h"
#include "io/export/pdf_story.h"
#include "io/export/workbook_model.h"
#include "io/qrxj/qrxj_exporter.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// A writer that this build does not have yet.
class ReportWriterMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The target exists but cannot be opened for writing (another program holds
// it, or access is denied).
class ReportTargetInUse : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExcelExportCall {
  EntityList entities;
  std::filesystem::path filepath;
  std::string dxf_path;
  std::string unit = "mm2";
  int dp = 4;
  std::optional<std::string> preset_key;
  // The workbook's own copy of the project information and the output
  // panel's vertex notation for its coordinate table.
  std::optional<ProjectInfo> project_info;
  std::optional<int> vertex_mode_override;
  std::optional<DistanceGroupList> dist_groups;
  double perim_mm = 0.0;
  std::map<int, std::string> measure_groups;
  ManualShapeList manual_shapes;
  std::vector<ManualGroup> manual_groups;
  std::string calc_method = "gauss";
  std::string rounding_mode = "truncate";
  CanvasModel* drawing_view = nullptr;
};

struct PdfExportCall {
  EntityList entities;
  std::filesystem::path filepath;
  std::string dxf_path;
  std::string unit = "mm2";
  bool include_formula = true;
  std::map<int, std::string> measure_groups;
  int font_size = 8;
  bool monochrome = false;
  ManualShapeList manual_shapes;
  std::optional<ProjectInfo> project_info;
  std::string calc_method = "gauss";
  std::string rounding_mode = "truncate";
  // A PNG of the canvas placed under the title; none for a report without.
  std::optional<std::filesystem::path> drawing_snapshot;
  CanvasModel* drawing_view = nullptr;
  // Called on the calling thread while the pages are laid out and painted
  // on a worker (pages painted, pages in all); false cancels the report.
  pdf::StoryProgress progress;
};

struct PermitXmlExportCall {
  std::filesystem::path filepath;
  ProjectInfo project_info;
  FloorSummary floor_summary;
  EntityList entities;
  std::vector<MeasureGroup> measure_groups;
  double site_area_m2 = 0.0;
  std::string rounding_mode = "truncate";
  CanvasModel* drawing_view = nullptr;
};

using RoomRecord = qrxj::RoomRecord;

struct CollectRoomsCall {
  EntityList figures;  // in measuring order
  std::vector<MeasureGroup> measure_groups;
  std::function<double(const DrawingEntity&)> scale_factor;
  std::string rounding_mode = "truncate";  // of the list rounding _truncate_area
};

struct ReportWriters {
  std::function<void(const ExcelExportCall&)> excel;
  std::function<void(const PdfExportCall&)> pdf;
  std::function<void(const PermitXmlExportCall&)> permit_xml;
  std::function<std::vector<RoomRecord>(const CollectRoomsCall&)> collect_rooms;
  std::function<qrxj::Json(const std::vector<RoomRecord>&, const std::vector<FittingCandidate>&)> build_fragment;
  std::function<void(const std::filesystem::path&, const qrxj::Json&)> write_fragment;
  // Saves the side workbooks (combined total, distances, manual shapes).
  std::function<void(const WorkbookModel&, const std::filesystem::path&)> workbook;
};

// The table with the writers this build has.
ReportWriters default_report_writers();

// The table in use (GUI thread).
ReportWriters& report_writers();

// Installs `w` for the life of this object; the previous table comes back
// when it ends.
class ScopedReportWriters {
 public:
  explicit ScopedReportWriters(ReportWriters w);
  ~ScopedReportWriters();
  ScopedReportWriters(const ScopedReportWriters&) = delete;
  ScopedReportWriters& operator=(const ScopedReportWriters&) = delete;

 private:
  ReportWriters previous_;
};

// The workbook writer behind ExcelExportCall.
void write_area_workbook(const ExcelExportCall& call);

}  // namespace korvane
