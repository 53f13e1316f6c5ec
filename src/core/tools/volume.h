// Volumes by thickness: m³ = m² × thickness in metres, the prism standing
// on a measured figure or manual shape. A thickness in mm is a group
// default or a per-figure override (override keys: override_keys.h); it is
// typed at real size, so zone factors scale the area only. An add-on
// quantity: no thickness anywhere means no rows and nothing printed.
//
// A listed volume is worked out from the area as listed: the area with
// two places under the list rounding, times the thickness, rounded by the
// same mode to three places. So "8.55 m² × 150 mm = 1.282 m³" multiplies
// out as printed, and the total is the sum of the rows as printed.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/tools/override_keys.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct VolumeRow {
  std::string kind;   // "measure" or "manual"
  std::string label;  // "1-A" …, "計測N" without a figure number; a shape's label
  std::string group;  // empty when not found
  double area_m2 = 0.0;        // real size, not rounded
  double listed_area_m2 = 0.0; // the area as listed (two places, list rounding)
  double thickness_mm = 0.0;
  double volume_m3 = 0.0;  // as listed (listed_volume_m3); positive, also for a deducting group
  bool deduct = false;
};

struct VolumeRows {
  std::vector<VolumeRow> rows;  // empty: volumes are not in use
  double total_m3 = 0.0;        // the listed rows summed, deducting rows subtracted
};

// Decimals of m³ wherever a volume is listed.
inline constexpr int VOLUME_LIST_DP = 3;

// area × thickness ÷ 1000; 0.0 for a zero area or a thickness of 0 or less.
double volume_m3(double area_m2, double thickness_mm);

// The volume as every list shows it: the area listed with AREA_LIST_DP
// places under the list rounding `mode`, times the thickness, ÷ 1000,
// rounded by the same mode to VOLUME_LIST_DP places (exact decimal
// arithmetic). 0.0 where volume_m3 gives 0.0.
double listed_volume_m3(double area_m2, double thickness_mm, std::string_view mode);

// The thickness of the group at `index`; 0.0 outside the list (or no list).
double group_thickness_mm(const std::vector<MeasureGroup>* groups, long long index);
double group_thickness_mm(const std::vector<ManualGroup>* groups, long long index);

// The override when above 0, else the group value (not clamped). Values
// that are not finite count as 0.
double effective_thickness_mm(double override_mm, double group_mm);

double resolve_manual_thickness(const std::vector<ManualGroup>* manual_groups, const ManualShape& shape);
double resolve_measure_thickness(const std::vector<MeasureGroup>* measure_groups, const OverrideMap* overrides,
                                 const DrawingEntity& ent);

// True when a group, an override or a shape holds a thickness above 0.
bool any_thickness_in_use(const std::vector<MeasureGroup>* measure_groups,
                          const std::vector<ManualGroup>* manual_groups, const OverrideMap* overrides,
                          const ManualShapeList* manual_shapes);

// Rows of the measured figures `area_ents` (in order) and then of the
// manual shapes that have a thickness; groups and overrides from `canvas`
// (none without it), measure group names from `group_names`, manual group
// names, defaults and deduct flags from `manual_groups` (none when absent).
// Excluded figures and open shapes give no row. Areas and volumes are
// listed by the list rounding `mode`.
VolumeRows build_volume_rows(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                             const std::map<int, std::string>* group_names = nullptr,
                             const std::vector<ManualGroup>* manual_groups = nullptr,
                             std::string_view mode = "truncate");

// "150mm", "12.5mm" (6 significant digits); empty for 0 or less.
std::string fmt_thickness(double thickness_mm);

}  // namespace korvane
