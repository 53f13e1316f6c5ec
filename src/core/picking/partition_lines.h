// Single-line partitions of a floor plan: a continuous line (one piece, or
// pieces meeting end to end with nothing else at their joints) running
// from one wall to another bounds rooms whatever its layer, as the step
// between an entrance and a corridor or a thin partition drawn as one line.
// What is no partition: a chain that closes on itself (the outline of a
// tub, a cabinet or a column), a chain with a free end or a branch (a door
// leaf, a fixture's detail), a piece lying along a wall face, and a short
// chain (the front of a shelf), a line crossed by other line work or with
// line work ending on it (tatami edges). Drawing units.
#pragma once

#include "core/figures/geometry_types.h"

#include <cstddef>
#include <span>
#include <vector>

namespace korvane {

struct PlanPiece {
  PointF a;
  PointF b;
};

// The indexes into `loose` of the pieces that belong to a partition: chains
// of loose pieces whose two ends rest on `walls` (within `tol`), at least
// `min_length` long, turning by no more than one corner (an L around a
// room's corner), and whose side cut off between the chain and the walls
// is no fixture strip: a chain that stays closer than `fixture_depth` to
// a wall face parallel to it over half its length is the front of a
// counter, a shelf or a tub against that wall. A chain that other loose
// pieces end on, or that loose or `patterns` pieces cross, is a tatami edge
// or a fixture's line, no partition. Worked on up to `max_threads` threads
// (the answer is the same for any number).
std::vector<std::size_t> partition_pieces(std::span<const PlanPiece> loose, std::span<const PlanPiece> walls,
                                          std::span<const PlanPiece> patterns, double tol, double min_length,
                                          double fixture_depth, unsigned max_threads = 1);

}  // namespace korvane
