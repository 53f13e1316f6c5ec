// The manual table as data: the closed manual shapes by manual group, each
// row's real-size area in the chosen unit rounded by the list rounding,
// group headers and subtotals (only while there are several groups), and
// the totals below the table: the signed area total with its repetition,
// volume and slope-corrected companions, and the sum of the shape edges.
// The window's manual table only shows it.
//
// Every total is a sum of rounded rows as shown, deducting groups
// subtracted, so the manual table, the combined total and the workbooks
// agree to the last digit.
#pragma once

#include "core/canvas/canvas_model.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The manual panel's area unit is chosen by position in AREA_UNITS
// (core/measure/measure_table.h); the panel starts at mm².
inline constexpr int DEFAULT_MANUAL_UNIT = 0;

enum class ManualRowKind { Header, Shape, Subtotal };

struct ManualTableRow {
  ManualRowKind kind = ManualRowKind::Shape;
  std::string text;  // header and subtotal rows
  // Shape rows.
  std::shared_ptr<ManualShape> shape;
  std::string label;       // "A(1)", with " 📐" for a counted shape with a slope
  int vertex_count = 0;
  double area = 0.0;       // rounded, in the chosen unit
  std::string area_text;   // "1,234.50 m2"
  std::string tooltip;     // the slope note; empty for none
  bool excluded = false;
};

struct ManualTable {
  std::vector<ManualTableRow> rows;
  int closed = 0;             // closed shapes, excluded ones included
  double total = 0.0;         // signed sum of the included rounded rows, in the unit
  double repeat_total = 0.0;  // the same with each group's subtotal × its repetition
  bool repeat_in_use = false;
  std::optional<double> volume_m3;
  std::optional<double> slope_area_m2;
  double edge_sum_mm = 0.0;   // included closed shapes, chords, real size
  std::string unit_name;
};

struct ManualTableOptions {
  int unit_index = DEFAULT_MANUAL_UNIT;    // position in AREA_UNITS
  std::string rounding_mode = "truncate";  // empty counts as "truncate"
};

// The real-size area of `shape` in the unit at `unit_index`, not rounded.
// In m² it is the canvas's get_manual_shape_area_m2, the number every other
// manual total rounds.
double manual_area_in_unit(const CanvasModel& canvas, const ManualShape& shape, int unit_index);

// Builds the table of the canvas's manual shapes and groups. Failures of a
// slope note, the volume or the slope total leave only that part out.
ManualTable build_manual_table(CanvasModel& canvas, const ManualTableOptions& options);

// "合計面積: 20.00 m2", with " ／ 繰り返し込み: …", " ／ 体積: … m³" and
// " ／ 勾配補正後: … m²" while they apply.
std::string manual_total_text(const ManualTable& table);
// "辺合計: 12.00 m", or "辺合計: ―" without any closed shape.
std::string manual_edge_text(const ManualTable& table);

}  // namespace korvane
