// Distance-mode records: segments measured between two points, in named,
// coloured groups, and the plain copies the distance history keeps.
#pragma once

#include "core/figures/geometry_types.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The arc a segment was measured along: centre, radius (drawing units) and
// the angles of p1 and p2 on it in degrees, rounded to 3 decimals.
struct DistanceArc {
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  friend bool operator==(const DistanceArc&, const DistanceArc&) = default;
};

struct DistanceSegment {
  PointF p1;
  PointF p2;
  double dist_mm = 0.0;   // straight or arc length, drawing units, no zone factor
  bool subtract = false;  // excluded from the group's total
  std::string label;
  // "top", "inner", "outer", "coping", "gutter" or "other"; edge picks carry none.
  std::optional<std::string> part_kind;
  bool is_arc = false;
  std::optional<DistanceArc> arc;  // only with is_arc
  friend bool operator==(const DistanceSegment&, const DistanceSegment&) = default;
};

// Counted (neither flag), excluded from every total (`subtract`) or
// subtracted from the totals (`deduct`).
struct DistanceGroup {
  long long id = 0;
  std::string name;
  Color color{0, 120, 255};
  std::vector<DistanceSegment> segments;
  double total_mm = 0.0;  // sum of dist_mm over the counted segments
  bool summary_only = false;
  bool subtract = false;
  std::optional<bool> deduct;  // a new group has none; a restored one always has it

  // Recomputes total_mm from the segments that are not excluded.
  void recompute_total() {
    total_mm = 0.0;
    for (const DistanceSegment& s : segments) {
      if (!s.subtract) total_mm += s.dist_mm;
    }
  }
};

// A segment, or one end of it ("p1" or "p2"; empty for the whole segment).
struct DistancePick {
  int group = -1;
  int segment = -1;
  std::string end;
  friend bool operator==(const DistancePick&, const DistancePick&) = default;
};

// One group as the distance history stores it: plain values, no total.
struct DistanceGroupCopy {
  long long id = 0;
  std::string name;
  bool subtract = false;
  bool deduct = false;
  bool summary_only = false;
  int color_rgb[3] = {0, 120, 255};
  std::vector<DistanceSegment> segments;
};

// One step of the distance history: every group, in list order.
struct DistanceUndoState {
  std::vector<DistanceGroupCopy> groups;
};

}  // namespace korvane
