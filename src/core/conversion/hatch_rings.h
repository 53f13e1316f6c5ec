// The rings of a hatch with holes, and perimeters. A hatch with two or more
// boundary paths stores all its rings one after another in `points`;
// taken as one polygon they would be joined by edges that do not exist.
// These operations split such a figure back into its rings for reports,
// perimeters, edge labels and the calculation basis. Its adopted `area`
// (outer rings minus holes) is never touched here.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One ring: its points without closing duplicate (at least 3) and whether
// it is a hole whose area is deducted.
struct HatchRing {
  PointList pts;
  bool is_hole = false;
};
using RingList = std::vector<HatchRing>;

// The rings of a multi-ring hatch from its stored points, or nothing when
// the figure is no multi-ring hatch (fewer than 2 ring ends, ends that no
// longer match the points after an edit, decreasing ends). Rings of fewer
// than 3 points are left out. Without nothing, callers treat `points` as
// one polygon.
std::optional<RingList> entity_rings(const DrawingEntity& ent);

// entity_rings with each ring reduced to its effective vertices; rings
// with fewer than 3 of them are left out.
std::optional<RingList> entity_ring_display(const DrawingEntity& ent);

// The name of one ring: "外周" (the only outer ring), "外周2" (second of
// several outer rings), "穴1（控除）" (first hole). Numbers are 1-based and
// counted apart for outer rings and holes.
std::string ring_label(int outer_idx, bool is_hole, int n_outer, int hole_idx);

// The names of all rings, in ring order.
std::vector<std::string> ring_labels(const RingList& rings);
// The same from the hole flag of each ring.
std::vector<std::string> ring_labels(const std::vector<bool>& hole_flags);

// Length of the closed outline through `pts`, the edge from the last point
// back to the first included (two points count their distance twice).
double ring_closed_length(std::span<const PointF> pts);

// Perimeter in drawing units before scale correction: the sum over the
// rings of a multi-ring hatch (no connecting edges), else the closed length
// of the stored points; 0.0 for fewer than 2 points.
double entity_perimeter_mm(const DrawingEntity& ent);

// One ring edge and the point its length label leans toward: the ring's
// vertex mean for an outer ring, the mean reflected through the edge's
// midpoint for a hole (so the label sits on the filled side).
struct RingEdge {
  PointF start;
  PointF end;
  PointF ref;
};

// Every edge of every ring of a multi-ring hatch (from the effective
// vertices when `simplify`), or nothing for other figures.
std::optional<std::vector<RingEdge>> entity_ring_edges(const DrawingEntity& ent, bool simplify = false);

// "ハッチング（外周 1・穴 2）", or "ハッチング（外周 2）" without holes;
// nothing for other figures.
std::optional<std::string> entity_shape_ring_summary(const DrawingEntity& ent);

// The calculation-basis lines of a multi-ring hatch: shape, method, one
// line per ring (corners, perimeter in m, area in m² at `dp` decimals) and
// the sum that reproduces the adopted area, every area shown by the list
// rounding `mode` as format_area shows it. `sf` is the zone factor (0
// counts as 1). Nothing for other figures.
std::optional<std::vector<std::string>> ring_formula_lines(const DrawingEntity& ent, std::string_view mode,
                                                           double sf = 1.0, int dp = 4);

}  // namespace korvane
