// Whether a measured region still has its place in a drawing: how much of
// its outline lies on the drawing's line work. A drawing replaced by a
// revised one keeps the regions measured on the old one; those whose
// outline the new lines no longer follow are no longer there.
#pragma once

#include "core/figures/figure_model.h"

#include <vector>

namespace korvane {

// The share (0 to 1) of sample points along the closed outline `outline`
// (vertices and three points on each edge) that lie within `tol` of a
// segment of `lines` (figures that are no region; a closed one also has its
// closing segment). 1 for an outline of fewer than 2 points.
double outline_share_on_lines(const PointList& outline, const std::vector<const DrawingEntity*>& lines, double tol);

// The measured regions of `entities` (selected, not deleted, composed) whose
// outline lies on the line work of `entities` for less than `min_share` of
// it, in their order.
std::vector<EntityPtr> regions_without_line_work(const EntityList& entities, double min_share = 0.7);

}  // namespace korvane
