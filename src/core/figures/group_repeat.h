// Repetition of measure and manual groups (×N): a standard floor that occurs
// N times. The repetition-inclusive total is the group's list subtotal (each
// figure's m² rounded first, then summed) times N, never rounded again. While
// no group counts 2 or more, nothing of it shows anywhere.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class CanvasModel;
struct ManualShape;
struct ManualGroup;
struct MeasureGroup;

inline constexpr int REPEAT_MAX = 999;

// A repetition count 1..999 read from a text ("３回", "×12", "x2倍", "2.0"),
// or nothing when the value is not such a count (2.5, 0, 1000, "abc", "").
std::optional<int> parse_repeat(std::string_view value);
std::optional<int> parse_repeat(double value);
std::optional<int> parse_repeat(long long value);

// "×N" for N of 2 or more; empty for 1, less, or a value that is not whole.
std::string fmt_repeat(long long n);
std::string fmt_repeat(double n);

// The count of the group at `index`; 1 for a position outside the list or a
// value that is not a valid count.
int group_repeat(const std::vector<MeasureGroup>& groups, long long index);
int group_repeat(const std::vector<ManualGroup>& groups, long long index);

// True when some group of either list has a count of 2 or more.
bool any_repeat_in_use(const std::vector<MeasureGroup>& measure_groups,
                       const std::vector<ManualGroup>& manual_groups);

// What the repetition reads of one manual shape. The manual mode fills it
// from its shape and the canvas's real area of that shape.
struct RepeatManualShape {
  bool closed = false;
  bool subtract = false;
  int group_id = 0;
  double area = 0.0;                    // drawing units²
  std::optional<double> real_area_m2;   // the canvas's real area in m², not rounded;
                                        // absent: area / 1,000,000
};

// One group with at least one counted figure.
struct RepeatRow {
  std::string kind;  // "measure" or "manual"
  std::string group;
  int count = 0;         // figures counted
  double once_m2 = 0.0;  // sum of the figures' list-rounded m²
  int repeat = 1;
  double total_m2 = 0.0;  // once_m2 × repeat, positive also for deducting groups
  bool deduct = false;
};

struct RepeatRows {
  std::vector<RepeatRow> rows;
  double grand_total_m2 = 0.0;  // deducting groups subtracted
};

// Rows of every measure group (from `drawing_view`'s measure groups) and
// every manual group with counted figures, measure rows first, groups with
// count 1 included so that the rows add up to the grand total. No rows and
// 0.0 while no group has a count of 2 or more. `measure_groups_map` names a
// measure group by position (optional); `manual_groups` defaults to the
// view's list. Figures are scaled by the view's zones when it has any.
RepeatRows build_repeat_rows(const EntityList& area_ents, const std::vector<RepeatManualShape>& manual_shapes,
                             const CanvasModel* drawing_view,
                             const std::map<int, std::string>* measure_groups_map = nullptr,
                             const std::vector<ManualGroup>* manual_groups = nullptr,
                             std::string_view rounding_mode = "truncate", int dp = 2);

// The real area in m² (not rounded) of a manual shape.
using ManualAreaFn = std::function<double(const ManualShape&)>;

// The same rows for the canvas's own manual shapes; `real_area` defaults to
// the canvas's get_manual_shape_area_m2 (area ÷ 1,000,000 without a view).
RepeatRows build_repeat_rows(const EntityList& area_ents, const std::vector<std::shared_ptr<ManualShape>>& manual_shapes,
                             const CanvasModel* drawing_view, const std::map<int, std::string>* measure_groups_map = nullptr,
                             const std::vector<ManualGroup>* manual_groups = nullptr,
                             std::string_view rounding_mode = "truncate", int dp = 2, const ManualAreaFn& real_area = {});

}  // namespace korvane
