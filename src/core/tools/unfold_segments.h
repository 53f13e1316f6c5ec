// The counted segments of a distance group as the section unfolding reads
// them: each at real size through the scale zones, with its zone and part
// kind. The distance panel sums them for its cumulative length.
#pragma once

#include "core/canvas/canvas_model.h"

#include <string>
#include <vector>

namespace korvane {

struct UnfoldSegRow {
  std::string label;
  double dist_mm = 0.0;  // drawing units, no zone factor
  double factor = 1.0;   // zone factor at the segment's midpoint (1.0 without zones)
  double metres = 0.0;   // dist_mm × factor ÷ 1000
  std::string zone;      // "[1/200]", or empty outside every zone
  std::string part_kind; // "other" when the segment carries none
};

// One row per segment of `group` without `subtract`, in order.
std::vector<UnfoldSegRow> unfold_seg_rows(const DistanceGroup& group, const CanvasModel& canvas);

}  // namespace korvane
