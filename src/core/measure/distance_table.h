// The distance table as data: per distance group its segment rows (unless
// the group shows its total only) and a total row, each at real size
// through the scale zones, and the grand total in which excluded groups
// are left out and deducting groups subtracted. The window's distance
// table only shows it.
#pragma once

#include "core/canvas/canvas_model.h"

#include <string>
#include <vector>

namespace korvane {

// The three states of a distance group; `deduct` is read before `subtract`.
enum class DistGroupState { Counted, Excluded, Deduct };
DistGroupState dist_group_state(const DistanceGroup& group);

struct DistanceUnit {
  const char* name;
  double divisor;  // drawing units (mm) per shown unit
};
// By position of the unit choice: mm, m (the default), cm.
inline constexpr DistanceUnit DISTANCE_UNITS[3] = {{"mm", 1.0}, {"m", 1000.0}, {"cm", 10.0}};
inline constexpr int DEFAULT_DISTANCE_UNIT = 1;

struct DistanceTableRow {
  int group = -1;
  int segment = -1;  // −1 on a total row
  std::string label;
  double length_mm = 0.0;  // real size
  bool grey = false;
  bool excluded_segment = false;          // segment rows: the segment's own state
  DistGroupState state = DistGroupState::Counted;  // total rows: the group's state
  bool is_total() const { return segment < 0; }
};

struct DistanceTable {
  std::vector<DistanceTableRow> rows;
  double grand_total_mm = 0.0;
};

// With a unit and decimals the totals are the sums of the lengths as they
// are shown (a group's rows, then the groups' totals); without them the
// unrounded lengths are added.
DistanceTable build_distance_table(const CanvasModel& canvas, int unit_index = -1, int dp = -1);

// `value_mm` as it is shown with `dp` decimals of a unit of `divisor` mm,
// in mm again: the value a shown total adds up.
double shown_length_mm(double value_mm, double divisor, int dp);

// `value_mm` in the unit at `unit_index` with `dp` decimals and thousands
// separators, a blank and the unit name ("12,345 mm", "2.000 m").
std::string format_distance(double value_mm, int unit_index, int dp);

}  // namespace korvane
