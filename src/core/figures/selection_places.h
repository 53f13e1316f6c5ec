// One figure per place in a measure selection made of many figures at once
// (a range drag, the AI suggestion taken whole): two selected figures that
// cover the same floor by more than a sliver are never counted together.
//
// Which one stays:
// - a figure lying inside another (a column square, a door-jamb piece, a
//   tatami mat, a floor-board strip, a fixture inside a room) gives way to
//   the figure around it, so the room is measured once and whole;
// - except where the figure around is an assembly of rooms: two or more
//   room-sized figures lie inside it and fill most of it, leaving the bands
//   of the walls between them uncovered (a building outline over its rooms).
//   Then the rooms stay and the outline goes, with the pieces of it that lie
//   in its walls (column squares). Pieces that tile a room with
//   no bands between them (mats, strips) fill it wholly and do not make it
//   an assembly;
// - of figures overlapping without either lying inside the other, a piece
//   gives way to the larger figure; otherwise the one reaching into most
//   others goes first (a region across a wall into two rooms), on a tie the
//   larger.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <string_view>

namespace korvane {

// Overlap above this share of the smaller figure's area is more than a sliver.
inline constexpr double PLACE_SLIVER_SHARE = 0.01;
// A figure lies inside another when this share of its area is covered.
inline constexpr double PLACE_INSIDE_SHARE = 0.9;
// A figure below this share of the other's area is a piece of it.
inline constexpr double PLACE_PIECE_SHARE = 0.05;
// Rooms inside an outline that fill this share of it or more (but not all
// of it) make the outline an assembly of rooms.
inline constexpr double PLACE_ASSEMBLY_MIN_FILL = 0.5;
inline constexpr double PLACE_ASSEMBLY_MAX_FILL = 0.97;

// Deselects figures of `entities` until no two selected, undeleted figures
// with at least 3 points and an area above 0 overlap by more than a sliver.
// Figures for which `exempt` answers true (deductions: excluded figures,
// figures of a deducting group) take no part. Writes only `selected`;
// returns the number deselected. Overlaps are measured on the outlines
// (GEOS; without it, by clipping against a convex partner, else by boxes).
int keep_one_figure_per_place(EntityList& entities,
                              const std::function<bool(const DrawingEntity&)>& exempt = {});

// True for a layer named for dimensions: "寸法" or "DIM" (any case) in its name.
bool is_dimension_layer(std::string_view layer);

// Deselects the selected composed regions closed only by lines of dimension
// layers (the rectangles between dimension lines around a building): every
// source line of the region lies on such a layer, or, without known source
// lines, the region's own layer is one. Returns the number deselected.
int deselect_dimension_regions(EntityList& entities);

// The area two outlines have in common, in drawing units² (see above for
// how it is measured).
double outline_overlap_area(const PointList& a, const PointList& b);

}  // namespace korvane
