// Repair of broken line work: ends of different lines that lie a little
// apart are moved onto each other.
#pragma once

#include "core/figures/figure_model.h"

namespace korvane {

// Walks every point of every undeleted LINE of `entities` in list and point
// order. Each point that has not moved pulls every later, unmoved point of
// another line that lies above 0 and at most `tol` away (by the positions
// before any move) onto itself; the moved line's centroid becomes the mean of
// its points. Returns the number of points moved. Points are found through a
// hash of cells of side `tol`, so the cost stays near linear.
int snap_line_endpoints(const EntityList& entities, double tol);

}  // namespace korvane
