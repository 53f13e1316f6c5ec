// The combined-total workbook: one sheet 統合集計 with the measured figures,
// the closed manual shapes and the distances, group subtotals and the grand
// total in m² and 坪. Every amount comes from the combined total's sums
// (the same list-rounded rows and totals as the panel and the tables) and
// is written as text.
#pragma once

#include "core/figures/figure_labels.h"
#include "core/measure/combined_total.h"
#include "io/export/workbook_model.h"

#include <filesystem>
#include <string>
#include <vector>

namespace korvane {

struct CombinedWorkbookInput {
  CombinedTotals totals;
  // The measured rows in the order they are listed (by group position,
  // then figure number).
  std::vector<CombinedAreaRow> measured_rows;
  FigureLabelMap labels;
  std::vector<MeasureGroup> measure_groups;
  std::string rounding_mode = "truncate";  // of the 坪 value
};

// The rows of `totals.measured_rows` ordered by group position and, within
// a group, by their place in `figure_order`.
std::vector<CombinedAreaRow> order_combined_rows(const std::vector<CombinedAreaRow>& rows, const EntityList& figure_order);

WorkbookModel build_combined_workbook(const CombinedWorkbookInput& in);

}  // namespace korvane
