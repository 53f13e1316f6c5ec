// Lines that end on the body of another line (T-junctions). Where the line
// ended on is exactly horizontal or vertical, noding finds the meeting point
// exactly; on a long, slightly sloped line the end point computed by the CAD
// lies a hair above or below it, so neither noding nor the joining of end
// points sees the meeting and the region it closes is lost. Splitting the
// line ended on at that end point makes the meeting exact.
#pragma once

#include "core/figures/figure_model.h"

#include <utility>
#include <vector>

namespace korvane {

using LineSegment = std::pair<PointF, PointF>;

// True when the segment is neither horizontal nor vertical (beyond a
// billionth of its length).
bool is_sloped_segment(PointF a, PointF b);

// `segments` with each segment split at every end point of another segment
// that lies within `tol` of its body (farther than `tol` from its own ends);
// the pieces run through the end point itself. With `sloped_only`, only
// junctions where either segment is sloped are split (line work that is all
// horizontal and vertical stays as it is). Segment order is kept, a split
// segment's pieces in order along it. Near linear: ends are found through a
// grid.
std::vector<LineSegment> split_at_t_junctions(const std::vector<LineSegment>& segments, double tol,
                                              bool sloped_only = false);

// The same on LINE figures: a line that is split is replaced by copies of
// it (same id, layer and line type) between its split points; the others
// are the same pointers. The figures passed in are never changed.
EntityList split_lines_at_t_junctions(const EntityList& lines, double tol, bool sloped_only = false);

}  // namespace korvane
