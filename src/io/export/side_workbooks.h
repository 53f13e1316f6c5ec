// The one-sheet workbooks of the distance groups and of the manual shapes.
// Lengths and areas are real size; a distance group's total is the sum of
// its rows as listed and the grand total the sum of the groups' totals,
// excluded groups, segments and shapes left out, deduct distance groups
// subtracted. Manual areas are listed by
// the chosen rounding, as the manual table lists them, and their total is
// the sum of the rows.
#pragma once

#include "core/canvas/canvas_model.h"
#include "io/export/workbook_model.h"

#include <functional>
#include <string>

namespace korvane {

// "#,##0." with `decimals` zeros, "#,##0" for none.
std::string length_number_format(int decimals);

struct DistanceWorkbookInput {
  DistanceGroupList groups;
  // Real-size factor of a segment (1.0 without scale zones).
  std::function<double(const DistanceSegment&)> factor;
  int unit_index = 1;  // 0 mm, 1 m, 2 cm
  int decimals = 3;
  std::string stamp;   // "2026年12月26日 21:05"
};

WorkbookModel build_distance_workbook(const DistanceWorkbookInput& in);

struct ManualWorkbookInput {
  ManualShapeList shapes;  // the closed shapes in list order
  // Real-size area of a shape in m² (zone factor included).
  std::function<double(const ManualShape&)> area_m2;
  int unit_index = 1;  // 0 mm2, 1 m2, 2 cm2, 3 坪
  int decimals = 4;
  std::string rounding_mode = "truncate";  // "truncate", "ceil" or "round"
  std::string stamp;
};

WorkbookModel build_manual_workbook(const ManualWorkbookInput& in);

}  // namespace korvane
