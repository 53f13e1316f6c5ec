/*
 * Scales copies of the distance groups by their zones, leaving the canvas's own groups untouched.
 */
#include "core/canvas/distance_real_size.h"

#include <memory>

namespace korvane {

DistanceGroupList real_size_distance_groups(const CanvasModel& canvas) {
  if (canvas._scale_zones.empty() || canvas._dist_groups.empty()) return canvas._dist_groups;
  DistanceGroupList out;
  out.reserve(canvas._dist_groups.size());
  for (const auto& g : canvas._dist_groups) {
    if (!g) continue;
    auto copy = std::make_shared<DistanceGroup>(*g);
    for (DistanceSegment& s : copy->segments) s.dist_mm *= canvas.get_scale_factor_for_segment(s.p1, s.p2);
    // The copied total is still the unscaled sum. Counted lengths 500 at factor 2 and 300 at
    // factor 1 now add up to 1300.
    copy->recompute_total();
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace korvane
