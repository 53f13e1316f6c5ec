// The convex hull of points in the plane.
#pragma once

#include "core/figures/geometry_types.h"

namespace korvane {

// Andrew's monotone chain: the hull counter-clockwise from the lowest-left
// point, without repeats and without collinear points. Fewer than three
// distinct points come back as they are (sorted, repeats removed).
PointList convex_hull(PointList points);

}  // namespace korvane
