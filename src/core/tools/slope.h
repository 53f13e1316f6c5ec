// Slope-corrected areas. A measured area is a plan projection; a face of
// slope r (rise ÷ run) has the true area plan × √(1 + r²). The slope is a
// group default or a per-figure override (override keys: override_keys.h).
// An add-on quantity: plan areas never change, and with no slope anywhere
// there are no rows and nothing is printed.
//
// A listed corrected area is worked out from the numbers as listed: the
// plan area with two places under the list rounding times the factor with
// four places, rounded by the same mode to two places, so that
// "1.00㎡ × 1.0440 = 1.04㎡" multiplies out as printed; the total is the
// sum of the rows as printed.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/tools/override_keys.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct SlopeRow {
  std::string kind;   // "measure" or "manual"
  std::string label;  // "1-A" …, "計測N" without a figure number; a shape's label
  std::string group;  // empty when not found
  double area_m2 = 0.0;  // plan area, real size, not rounded
  double listed_area_m2 = 0.0;  // the plan area as listed (two places, list rounding)
  double slope = 0.0;    // r
  double factor = 1.0;   // √(1 + r²)
  double slope_area_m2 = 0.0;  // as listed (listed_slope_area_m2); positive, also for a deducting group
  bool deduct = false;
};

struct SlopeRows {
  std::vector<SlopeRow> rows;  // empty: slopes are not in use
  double total_m2 = 0.0;       // the listed rows summed, deducting rows subtracted
};

// Decimals of the slope factor wherever it is listed.
inline constexpr int SLOPE_FACTOR_DP = 4;

// A slope typed by the user: "4寸", "4寸勾配", "4" (sun: rise per 10 of run),
// "4/10", "1:1.5" (rise : run), "21.8°", "21.8度", "40%"; full-width digits
// and signs and inner blanks allowed. 0.0 clears ("", "0", "0/3", "0%");
// nothing for any other text ("90°", "1/0", "-4", ".5", "1e1", "4寸5分").
std::optional<double> parse_slope(std::string_view text);

// √(1 + r²); 1.0 for r ≤ 0 and values that are not finite.
double slope_factor(double r);

// The corrected area as every list shows it: the plan area listed with
// AREA_LIST_DP places under `mode` × slope_factor(r) with SLOPE_FACTOR_DP
// places (half up), rounded by `mode` to AREA_LIST_DP places.
double listed_slope_area_m2(double area_m2, double r, std::string_view mode);

// "4寸勾配（21.8°）", "6.67寸勾配（33.7°）"; empty for r ≤ 0.
std::string fmt_slope(double r);

// The group's slope at `index` (negative values pass); 0.0 outside the list.
double group_slope(const std::vector<MeasureGroup>* groups, long long index);
double group_slope(const std::vector<ManualGroup>* groups, long long index);

// The override when above 0, else the group value clamped at 0.
double effective_slope(double override_r, double group_r);

double resolve_manual_slope(const std::vector<ManualGroup>* manual_groups, const ManualShape& shape);
double resolve_measure_slope(const std::vector<MeasureGroup>* measure_groups, const OverrideMap* overrides,
                             const DrawingEntity& ent);

// True when a group, an override or a shape holds a slope above 0.
bool any_slope_in_use(const std::vector<MeasureGroup>* measure_groups, const std::vector<ManualGroup>* manual_groups,
                      const OverrideMap* overrides, const ManualShapeList* manual_shapes);

// Rows of the measured figures `area_ents` (in order) and then of the
// manual shapes that have a slope; arguments as for build_volume_rows.
SlopeRows build_slope_rows(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                           const std::map<int, std::string>* group_names = nullptr,
                           const std::vector<ManualGroup>* manual_groups = nullptr,
                           std::string_view mode = "truncate");

}  // namespace korvane
