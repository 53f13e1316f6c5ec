// The combined total below the panels: everything measured, traced and
// measured as distances, the per-floor summary of the measure groups and
// the coverage / floor-area-ratio check against the site area. The sums
// are kept apart from their rich text so that the panel, the workbook and
// the exports read the same numbers.
//
// Areas are sums of list-rounded rows (each figure's real-size m² rounded
// to two decimals by the rounding mode, as the measure and manual tables
// show it), deducting groups subtracted, so the panel always agrees with
// the tables; floor areas are sums of the same rows. Lengths and ratios
// are unrounded.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/format/output_presets.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Tsubo per m² (the reciprocal of 3.305785 m² per tsubo).
inline constexpr double TSUBO_PER_M2 = 0.30250001134375043;
// m² per tsubo, the divisor of every tsubo figure the program shows.
inline constexpr double M2_PER_TSUBO = 3.305785;

// `m2` in tsubo (m2 ÷ 3.305785, as the workbooks divide), unrounded.
double tsubo_of(double m2);

// "1F", "0F"; "B1F" for −1.
std::string floor_label(int floor);

// Whether the measure (manual) group at list position `g` of the canvas
// deducts; false for a position outside the list.
bool measure_group_deducts(const CanvasModel& canvas, int g);
bool manual_group_deducts(const CanvasModel& canvas, int g);
// The mark after a deducting group's name.
inline constexpr const char* DEDUCT_MARK = "  【差引−】";

struct FloorRecord {
  int floor = 1;
  double area_m2 = 0.0;  // real size: the sum of its groups
  std::vector<std::pair<std::string, double>> groups;  // (group name, m²) in group-list order
};

// One ratio of the legal check, in percent.
struct RatioCheck {
  double ratio = 0.0;    // unrounded
  double shown = 0.0;    // rounded by the municipal preset
  double allowed = 0.0;  // 0 or less: no limit
  bool ok = true;        // the unrounded ratio is within the allowed value
};

struct LegalCheck {
  double site_area_m2 = 0.0;
  double building_area_m2 = 0.0;
  double floor_area_m2 = 0.0;
  RatioCheck coverage;
  RatioCheck floor_area_ratio;
};

// The per-floor record that the panel, the area XML and the print frame read.
struct FloorSummary {
  std::vector<FloorRecord> floors;  // in the order of their first group
  // Present when the project has a site area above 0.
  std::optional<LegalCheck> legal;

  const FloorRecord* find(int floor) const;
  // Floors in ascending order.
  std::vector<FloorRecord> sorted() const;
  // Sum of every floor's area (0.0 when there is none).
  double total_floor_area_m2() const;
};

// Floors of the measure groups: per group the sum of its included members
// (area above 0, not deleted, not excluded) at real size with the figure's
// own zone factor, each list-rounded by `rounding_mode` as the tables show
// it, negative for a deducting group (a void taken off its floor, as the
// tables take it off their totals), whatever its repetition; a floor is
// the sum of its groups. Manual shapes are not on floors. No legal check.
FloorSummary calc_floor_summary(const EntityList& selected, const CanvasModel& canvas,
                                std::string_view rounding_mode = "truncate");

// The check of `summary` against the project's site area, or none when the
// site area is 0 or less. The building area is floor 1, else `total_area_m2`;
// the floor area the sum of the floors, else `total_area_m2`. A ratio is OK
// when no limit is given or the unrounded ratio is at most the limit.
std::optional<LegalCheck> legal_check(const FloorSummary& summary, double total_area_m2, const ProjectInfo& info);

struct CombinedGroupLine {
  std::string name;
  double area_m2 = 0.0;  // sum of the list-rounded members, positive also when deducting
  int count = 0;         // included members
  int position = -1;     // in the canvas's group list
  bool deduct = false;
};

// One measured figure or closed manual shape as the sums took it.
struct CombinedAreaRow {
  EntityPtr figure;                    // measured rows
  std::shared_ptr<ManualShape> shape;  // manual rows
  int group = -1;                      // group position
  double factor = 1.0;
  double real_m2 = 0.0;  // unrounded real size
  double row_m2 = 0.0;   // list-rounded, as the tables show it
  bool excluded = false;
  bool deduct = false;   // its group deducts
};

// One distance group with segments, at real size.
struct CombinedDistanceGroup {
  int position = -1;
  std::string name;
  bool excluded = false;  // left out of every total
  bool deduct = false;    // subtracted from the totals
  std::vector<double> segment_m;       // every segment, in order
  std::vector<std::string> segment_labels;
  std::vector<bool> segment_excluded;  // left out of the group's sum
  double counted_m = 0.0;              // sum of the counted segments
};

struct CombinedTotals {
  int measured_count = 0;  // M: area above 0, not deleted (excluded ones too)
  int manual_count = 0;    // C: closed manual shapes (excluded ones too)
  bool has_distance_groups = false;
  std::size_t measure_group_count = 0;
  std::size_t manual_group_count = 0;

  double measured_area_m2 = 0.0;  // signed sums of list-rounded rows
  double manual_area_m2 = 0.0;
  double total_area_m2 = 0.0;
  double total_area_unrounded_m2 = 0.0;  // the same without list rounding (not shown)
  std::string rounding_mode = "truncate";  // the list rounding the sums were made with

  double measured_length_m = 0.0;
  double manual_length_m = 0.0;
  double distance_m = 0.0;
  double total_length_m = 0.0;
  int distance_groups_counted = 0;
  int distance_groups_excluded = 0;

  std::vector<CombinedGroupLine> measure_groups;  // groups with included members, list order
  std::vector<CombinedGroupLine> manual_groups;
  std::optional<double> repeat_total_m2;  // while some group repeats 2 or more times
  std::vector<CombinedAreaRow> measured_rows;  // M in selection order
  std::vector<CombinedAreaRow> manual_rows;    // C in list order
  std::vector<CombinedDistanceGroup> distance_groups;  // groups with segments, list order
  FloorSummary floors;                    // with the legal check

  // The signed sums of the rows as a table in 坪 lists them: each row's
  // real area in 坪, list-rounded, deducting groups subtracted.
  double measured_tsubo_rows = 0.0;
  double manual_tsubo_rows = 0.0;
  // Set by the caller: the measure table, or the manual table, is shown in
  // 坪, so the panel's 坪 of that part is the table's total.
  bool measured_listed_in_tsubo = false;
  bool manual_listed_in_tsubo = false;
};

// The 坪 the panel shows, list-rounded. A total in 坪 is the sum of the 坪
// rows listed above it: a part whose table lists its rows in 坪 shows that
// table's total (the sum of its rows); a part without 坪 rows shows its m²
// total ÷ 3.305785, as the workbooks' 坪換算 lines write it. The whole is
// the sum of the parts' 坪 while a part is listed in 坪, else the
// conversion of the m² total.
double combined_measured_tsubo(const CombinedTotals& totals);
double combined_manual_tsubo(const CombinedTotals& totals);
double combined_total_tsubo(const CombinedTotals& totals);

// Everything of the panel from the selection, the canvas and the project.
// `rounding_mode` is the list rounding ("truncate", "ceil", "round").
CombinedTotals compute_combined_totals(const EntityList& selected, const CanvasModel& canvas, const ProjectInfo& info,
                                       std::string_view rounding_mode);

// The two views' rich text, lines joined by "<br>".
std::string combined_summed_text(const CombinedTotals& totals);
std::string combined_breakdown_text(const CombinedTotals& totals);

}  // namespace korvane
