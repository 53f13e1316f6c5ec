// Distance-mode records: segments measured between two points, in groups.
#pragma once

#include "core/figures/geometry_types.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The circle a segment was measured along: centre, radius and the angles
// in degrees of its two ends.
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
  double dist_mm = 0.0;
  bool subtract = false;  // excluded from the group's total
  std::string label;
  std::string part_kind;  // section-unfold part; empty counts as "other"
  bool is_arc = false;
  std::optional<DistanceArc> arc;
};

// Counted (neither flag), excluded from every total (`subtract`) or
// subtracted from the totals (`deduct`).
struct DistanceGroup {
  int id = 0;
  std::string name;
  Color color{0, 120, 255};
  bool summary_only = false;
  std::vector<DistanceSegment> segments;
  double total_mm = 0.0;
  bool subtract = false;
  bool deduct = false;
};

// A segment, or one end of it ("p1" or "p2"; empty for the whole segment).
struct DistancePick {
  int group = -1;
  int segment = -1;
  std::string end;
  friend bool operator==(const DistancePick&, const DistancePick&) = default;
};

}  // namespace korvane
