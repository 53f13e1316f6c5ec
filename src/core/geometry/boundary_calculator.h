// The manual boundary tool's calculator: chains picked lines and arcs into
// one outline (bridging small gaps between their ends), flattens the arcs
// in 1° steps and returns a composed figure with its calculation basis.
#pragma once

#include "core/figures/figure_model.h"
#include "core/formula/formula_builder.h"

#include <optional>
#include <vector>

namespace korvane {

class BoundaryCalculator {
 public:
  static constexpr double ARC_STEP_DEG = 1.0;

  // One usable picked figure: an arc (its circle points at the start and end
  // angle) or the straight piece between a figure's first two points.
  struct Segment {
    bool is_arc = false;
    PointF start;
    PointF end;
    const DrawingEntity* entity = nullptr;
    double cx = 0.0, cy = 0.0, r = 0.0, sa = 0.0, ea = 0.0;  // arcs, counter-clockwise sa → ea
  };
  struct ChainItem {
    Segment seg;
    bool forward = true;
  };
  struct Dense {
    PointList points;
    std::vector<ArcSegmentInfo> seg_infos;
    bool has_arc = false;
  };

  // The figure enclosed by `seg_entities` (picking order), or nothing when
  // fewer than two pieces are usable, no chain within `max_gap` (drawing
  // units between the end reached and the next piece) exists, or the
  // outline is degenerate (area below 1e-9). The result is composed, not
  // selected, with id = largest picked id + 800000.
  static EntityPtr calc(const EntityList& seg_entities, double max_gap = 1000000000.0);

  // Greedy nearest-end walk from the first piece; nothing when a step finds
  // no piece within `max_gap`.
  static std::optional<std::vector<ChainItem>> _order_segs(const std::vector<Segment>& segs, double max_gap);
  static Dense _build_dense(const std::vector<ChainItem>& ordered);
  static double _dist(PointF a, PointF b);
};

}  // namespace korvane
