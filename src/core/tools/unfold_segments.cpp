/*
 * Builds plain rows from the counted segments, asking the canvas for factor and label only when it
 * has scale zones, so callers can add up metres without handling zones.
 */
#include "core/tools/unfold_segments.h"

namespace korvane {

std::vector<UnfoldSegRow> unfold_seg_rows(const DistanceGroup& group, const CanvasModel& canvas) {
  std::vector<UnfoldSegRow> rows;
  const bool zones = !canvas._scale_zones.empty();
  for (const DistanceSegment& s : group.segments) {
    if (s.subtract) continue;
    UnfoldSegRow r;
    r.label = s.label;
    r.dist_mm = s.dist_mm;
    r.factor = zones ? canvas.get_scale_factor_for_segment(s.p1, s.p2) : 1.0;
    // 2500 drawing units at a factor of 2.0 give 5.0 m.
    r.metres = s.dist_mm * r.factor / 1000.0;
    if (zones) r.zone = canvas.get_zone_label((s.p1.x + s.p2.x) / 2.0, (s.p1.y + s.p2.y) / 2.0);
    r.part_kind = s.part_kind && !s.part_kind->empty() ? *s.part_kind : std::string("other");
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace korvane
