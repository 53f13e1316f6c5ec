// Effective vertices: the corners a person reads on a figure. Stored points
// never change; every count, marker, edge label and coordinate table takes
// its vertices from here so that all outputs agree.
#pragma once

#include "core/figures/geometry_types.h"

#include <span>

namespace korvane {

// The effective vertices of a closed polygon: a closing point within
// `close_tol` of the first is dropped (when there are 4 or more points),
// then points on a zero-length edge and points where the outline goes on
// in the same direction (turn sine below `sin_tol`, about 2°) are removed
// one by one, always the first removable point in outline order, until
// none is left or 3 points remain. Spikes (turning back) stay. The result
// is a subset of the input in its order. O(n log n).
PointList simplify_collinear_points(std::span<const PointF> pts, double sin_tol = 0.035,
                                    double close_tol = 0.1);

}  // namespace korvane
