// The structured area XML for building-permit work (root BuildingAreaReport
// 1.0): project information, site area, floor areas per floor and measure
// group, the legal ratios, the rounding mode and one record per figure.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/format/output_presets.h"
#include "core/measure/combined_total.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class PermitXmlExporter {
 public:
  // Writes the report to `filepath` (replacing it) in one atomic step.
  // `floor_summary` is the combined panel's record: its legal check gives
  // the ratios and verdicts, so that screen and file agree; without one
  // (and a site area above 0) the check is made from the floors alone.
  // `entities` are the figures in figure-number order; `drawing_view` may
  // be null (no note, factor 1, labels by position). Throws on failure.
  static void export_(const std::filesystem::path& filepath, const ProjectInfo& project_info,
                      const FloorSummary& floor_summary, const EntityList& entities,
                      const std::vector<MeasureGroup>& measure_groups, double site_area_m2,
                      std::string_view rounding_mode = "truncate", CanvasModel* drawing_view = nullptr);

  // The document's bytes, stamped `generated`.
  static std::string build(const ProjectInfo& project_info, const FloorSummary& floor_summary,
                           const EntityList& entities, double site_area_m2, std::string_view rounding_mode,
                           CanvasModel* drawing_view, std::chrono::system_clock::time_point generated);
};

}  // namespace korvane
