// The arc that turns the last traced edge into a circular edge.
#pragma once

#include "core/figures/arc_edges.h"
#include "core/figures/geometry_types.h"

#include <optional>

namespace korvane {

// The shorter arc of radius `r` from `p1` to `p2`, its centre on the
// left-hand normal of the chord, so that the arc bulges to the right of the
// direction of travel. A radius below half the chord becomes half the chord
// plus 0.01. Angles in degrees, sa in [0, 360), sa ≤ ea < sa + 360. None for
// coincident points.
std::optional<ArcEdge> manual_arc_on_chord(PointF p1, PointF p2, double r);

// The radius proposed for a chord of length `chord`: 0.7 × chord to 2 decimals.
double manual_arc_default_radius(double chord);

}  // namespace korvane
