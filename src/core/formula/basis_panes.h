// The contents of the calculation-basis window as data: the plain-text
// panes "面積一覧", "計算根拠" and "距離計測", and the items and labels of the
// recalculation check "面積照合". Built once from the figures, the manual
// shapes and the distance groups; only reads them.
//
// Subtotals and totals are sums of the rows shown above them (list-rounded
// in the area list, detail-rounded in the basis pane), deducting groups
// subtracted, so the window agrees with the measure and manual tables.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_real_size.h"  // the real-size distance groups the window passes
#include "core/checks/recalc_check.h"
#include "core/format/number_format.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct BasisPaneInput {
  // The figures in figure-number order, excluded ones included.
  EntityList entities;
  // The closed manual shapes.
  ManualShapeList manual_shapes;
  int dp = AREA_DETAIL_DP;
  // Lengths already real size (see real_size_distance_groups).
  DistanceGroupList dist_groups;
  // Real-size perimeter in mm of the measure table's included figures.
  double perim_mm = 0.0;
  std::vector<MeasureGroup> measure_groups{MeasureGroup{0, "グループ1"}};
  std::vector<ManualGroup> manual_groups{ManualGroup{0, "グループ1"}};
  // Zone factors, labels, manual areas and notes; none: factor 1.0 and plain areas.
  CanvasModel* canvas = nullptr;
  std::string rounding_mode = "truncate";
};

// One line of the check list.
struct BasisCheckItem {
  std::string text;
  std::optional<Color> color;   // none: the list's own text colour
  int figure_pos = -1;          // position in BasisPanes::verify_ents; -1 for shapes
  bool separator = false;       // neither selectable nor enabled
};

struct BasisPanes {
  std::string area_list;  // tab 1
  std::string basis;      // tab 2
  std::string distances;  // tab 3
  // Tab 4: no items means nothing to check.
  EntityList verify_ents;
  std::vector<BasisCheckItem> items;
  std::string precision_detail;  // "データなし" without points
  RecalcSummary summary;
  std::string conclusion;        // without the leading "→ "
  std::string conclusion_color;  // "#4ec9b0", "#dcdcaa" or "#f48771"
};

BasisPanes build_basis_panes(const BasisPaneInput& in);

// The clipboard text of the copy button: each of the three text panes that
// is not empty and does not begin with "※", under its title.
std::string basis_copy_text(const BasisPanes& panes);

}  // namespace korvane
