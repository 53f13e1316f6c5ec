// A polygon traced by hand, vertex by vertex, with optional circular-arc
// edges. It computes its own area and calculation basis from its vertices
// when asked; the manual mode asks after every change.
#pragma once

#include "core/figures/arc_edges.h"
#include "core/figures/figure_labels.h"
#include "core/figures/figure_model.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// One arc edge of a traced outline as the calculation basis states it.
struct ArcSegment {
  EdgeKey edge;
  double chord = 0.0;      // straight distance between the edge's two vertices
  double radius = 0.0;
  double sweep_deg = 0.0;  // |ea − sa|
  double length = 0.0;     // along the arc, with any straight join to its vertices
  // What the arc adds to the chord polygon (negative where it cuts into
  // it), drawing units²: the circular segment r²(θ − sin θ) / 2 when the
  // arc meets its vertices.
  double area = 0.0;
};

// A traced outline as its chord polygon and its arcs' segments:
// chord_area + the sum of the segment areas is the outline's area.
struct ArcSplit {
  double chord_area = 0.0;  // drawing units², signed like the whole outline's area (so ≥ 0 overall)
  std::vector<ArcSegment> arcs;
};

// The split of the closed outline through `vertices` with `arc_edges`;
// arcs that cannot be used (see outline_points) stay straight and are not
// listed.
ArcSplit split_arc_outline(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges);

struct ManualShape {
  explicit ManualShape(long long id) : shape_id(id), label(_idx_to_alpha(id)) {}

  long long shape_id = 0;
  std::string label;      // A, B, …, Z, AA, …; the manual mode relabels by position
  PointList vertices;     // drawing units, in order, no closing point
  ArcEdgeMap arc_edges;   // edge (i, i + 1), closing edge (n − 1, 0)
  bool closed = false;
  double area = 0.0;      // unsigned, drawing units²
  Color color{255, 200, 0};
  bool subtract = false;  // excluded from totals
  int group_id = 0;       // position in the canvas's manual groups
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;
  std::optional<FormulaRecord> formula;

  // For a closed shape of 3 or more vertices: sets `area` (shoelace of the
  // outline with arc edges replaced by points at 1° steps) and `formula`
  // and returns the area. Otherwise returns 0.0 and changes nothing.
  double compute_area();

  // The widest sweep an arc edge may have: one full turn.
  static constexpr double MAX_ARC_SWEEP_DEG = 360.0;

  // The outline with every arc edge densified at 1° steps between its end
  // vertices (the vertices themselves when there are no arc edges). An arc
  // edge that sweeps more than MAX_ARC_SWEEP_DEG, or whose angles, centre
  // or radius are not finite numbers (a damaged file), stays a straight
  // edge, so an edge adds at most 360 points.
  PointList outline_points() const;

  // split_arc_outline of this shape.
  ArcSplit arc_split() const { return split_arc_outline(vertices, arc_edges); }
  // The length of every edge in edge order (the closing edge last), along
  // the arc for an arc edge; drawing units.
  std::vector<double> edge_lengths() const;
  // The closed outline's length along its arcs.
  double outline_length() const;
  // The shape as a plain figure for the recalculation check: its vertices,
  // its area and a bulge per vertex for its arc edges (type "MANUAL").
  DrawingEntity as_check_figure(long long id) const;
};

}  // namespace korvane
