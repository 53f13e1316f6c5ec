// Helpers for regions that the user closes with lines of their own: pulling
// together hand-drawn ends that nearly meet, and the plausibility test that
// every automatically composed region has to pass.
#pragma once

#include "core/figures/figure_model.h"

namespace korvane {

// Moves the ends of `user_lines` that lie within `merge_tol` of each other
// (transitively) onto the mean of their group. The distance is lowered to
// 0.3 × the shortest positive segment of the lines when that is smaller, so
// a short line's two ends never merge with each other. Changes the points
// of the given lines in place; with fewer than two lines nothing moves.
void merge_user_line_endpoints(const EntityList& user_lines, double merge_tol = 5.0);

// True when region `c` is a plausible building element: at least three
// points, an area that is not negative and below `area_limit`, a bounding
// box of positive area that (when `bounds_area` > 0) stays below 30 % of
// `bounds_area`, and an area of at least 0.3 of its bounding box.
bool is_valid_composed(const DrawingEntity& c, double area_limit, double bounds_area);

}  // namespace korvane
