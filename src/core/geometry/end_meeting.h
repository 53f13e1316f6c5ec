// Ends of lines and arcs that lie a hair apart are made to meet before the
// line work is composed into regions. Only an end that meets no other end
// exactly moves, and it moves onto an existing end (never onto a grid
// point), so corners that are exact in the file keep their coordinates and
// short lines keep their length. Arc ends are moved in preference to line
// ends: an arc's end points are computed from its centre and angles, a
// line's are the file's own.
#pragma once

#include "core/figures/figure_model.h"

namespace korvane {

// The tolerance in drawing units: half a millimetre in the drawing's unit
// (`unit_mm` millimetres per unit), but never more than a ten-thousandth of
// the drawing's extent (`extent_diag`, drawing units).
double end_meeting_tolerance(double unit_mm, double extent_diag);

// `line_work` with every LINE or ARC whose loose end lies within `tol` of
// another figure's end replaced by a copy with that end moved onto the
// other; figures that keep their ends are the same pointers. The entities
// passed in are never changed (the canvas draws, and edits compare against,
// the file's coordinates). Cost near linear: ends are hashed into cells of
// side `tol`.
EntityList meet_near_ends(const EntityList& line_work, double tol);

}  // namespace korvane
