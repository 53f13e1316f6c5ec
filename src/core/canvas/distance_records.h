// Distance-mode records: segments measured between two points, in groups.
#pragma once

#include "core/figures/geometry_types.h"

#include <string>
#include <vector>

namespace korvane {

struct DistanceSegment {
  PointF p1;
  PointF p2;
  double dist_mm = 0.0;
  bool subtract = false;  // excluded from the group's total
  std::string label;
};

// Counted (neither flag), excluded from every total (`subtract`) or
// subtracted from the totals (`deduct`).
struct DistanceGroup {
  std::string name;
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
