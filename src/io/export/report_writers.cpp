/*
 * Connects the export call records to the concrete writers through one process-wide table of
 * functions. Callers fetch the table and invoke an entry, which unpacks its record into the
 * exporter's argument list. A scoped object can swap the whole table and put the old one back when
 * it ends.
 */
#include "io/export/report_writers.h"

#include "io/export/excel_exporter.h"
#include "io/export/pdf_exporter.h"
#include "io/export/workbook_writer.h"
#include "io/permit_xml/permit_xml_exporter.h"
#include "core/format/number_format.h"

#include <utility>

namespace korvane {

namespace {

ReportWriters& table() {
  // Filled with the defaults on first use; later replacements assign into this same object, so a
  // reference to it stays valid but sees the new entries.
  static ReportWriters t = default_report_writers();
  return t;
}

}  // namespace

void write_area_workbook(const ExcelExportCall& c) {
  // Absent optionals become null pointers. The others point into `c`, so they hold only while the
  // call record lives.
  ExcelExporter::export_(c.entities, c.filepath, c.dxf_path, c.unit, c.dp, c.preset_key,
                         c.project_info ? &*c.project_info : nullptr, c.vertex_mode_override,
                         c.dist_groups ? &*c.dist_groups : nullptr, c.perim_mm, &c.measure_groups, &c.manual_shapes,
                         &c.manual_groups, c.calc_method, c.rounding_mode, c.drawing_view);
}

ReportWriters default_report_writers() {
  ReportWriters w;
  w.excel = write_area_workbook;
  w.pdf = [](const PdfExportCall& c) {
    std::optional<std::string> snapshot;
    if (c.drawing_snapshot) snapshot = c.drawing_snapshot->string();
    PdfExporter::export_(c.entities, c.filepath.string(), c.dxf_path, c.include_formula, c.measure_groups, c.font_size,
                         c.monochrome, c.manual_shapes, c.project_info ? &*c.project_info : nullptr, c.calc_method,
                         c.rounding_mode, snapshot, c.drawing_view, c.progress);
  };
  w.permit_xml = [](const PermitXmlExportCall& c) {
    PermitXmlExporter::export_(c.filepath, c.project_info, c.floor_summary, c.entities, c.measure_groups,
                               c.site_area_m2, c.rounding_mode, c.drawing_view);
  };
  w.collect_rooms = [](const CollectRoomsCall& c) {
    // Hands the list rounding to the collector as a function, so room areas can follow the same
    // rule as the printed lists.
    const qrxj::TruncateFn round = [](double v, int dp, std::string_view mode) { return _truncate_area(v, dp, mode); };
    return qrxj::collect_rooms(c.figures, c.measure_groups, c.scale_factor, round, c.rounding_mode);
  };
  w.build_fragment = [](const std::vector<RoomRecord>& rooms, const std::vector<FittingCandidate>& inserts) {
    std::vector<qrxj::Json> candidates;
    candidates.reserve(inserts.size());
    // Candidates keep the order of `inserts`.
    for (const FittingCandidate& c : inserts) candidates.push_back(qrxj::candidate_json(c));
    return qrxj::build_fragment(rooms, candidates);
  };
  w.write_fragment = [](const std::filesystem::path& path, const qrxj::Json& fragment) {
    qrxj::write_fragment(path, fragment);
  };
  w.workbook = [](const WorkbookModel& book, const std::filesystem::path& path) { write_workbook(book, path); };
  return w;
}

ReportWriters& report_writers() { return table(); }

// The old table must be moved out before `w` is assigned, or it would be lost. Member
// initialisation runs before the body, which gives that order.
ScopedReportWriters::ScopedReportWriters(ReportWriters w) : previous_(std::move(table())) { table() = std::move(w); }

// Nested scopes have to end in reverse order, since each restores the table it found.
ScopedReportWriters::~ScopedReportWriters() { table() = std::move(previous_); }

}  // namespace korvane
