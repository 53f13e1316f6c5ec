// The hatched area of a HATCH: its boundary paths become rings; outer rings
// count positive and holes negative. Which ring is outer, a hole or an island
// that the hatch leaves out is decided by how the rings nest and by the
// hatch style, since the path flags of real files do not tell islands apart.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <vector>

namespace korvane {

struct HatchEdge {
  enum class Kind { Line, Arc, Ellipse, Spline };
  Kind kind = Kind::Line;
  PointF start{}, end{};            // line
  PointF centre{};                  // arc, ellipse
  double radius = 0.0;              // arc
  PointF major_axis{};              // ellipse, from the centre
  double ratio = 1.0;               // ellipse minor / major
  double start_angle = 0.0;         // degrees as stored (arc, ellipse)
  double end_angle = 360.0;         // degrees as stored
  bool ccw = true;                  // counter-clockwise flag of the edge
  PointList spline_points;          // spline: flattened curve or control points
};

struct HatchPath {
  bool is_polyline = false;
  PointList vertices;                // polyline path
  std::vector<double> bulges;        // one per vertex (missing counts as 0)
  std::vector<HatchEdge> edges;      // edge path
};

// Hatch styles (group 75): how nested rings are filled.
enum class HatchStyle { Normal = 0, Outermost = 1, Ignore = 2 };

// Points of one boundary path in travel order.
PointList hatch_path_points(const HatchPath& path);
// Points of a circular or elliptic arc edge in travel order (clockwise edges
// store their angles mirrored, 360 - angle, and run clockwise).
PointList hatch_arc_edge_points(const HatchEdge& edge);
PointList hatch_ellipse_edge_points(const HatchEdge& edge);

struct HatchShape {
  PointList points;                 // all rings, one after the other
  double area = 0.0;                // outer rings minus holes
  PointF centroid{};
  std::vector<double> ring_areas;   // per ring, unsigned
  std::vector<int> ring_ends;       // per ring: points up to and including it
  std::vector<bool> ring_holes;
};

// Rings from the point runs of the paths (runs of fewer than 3 points are no
// rings). `ring_points` are in path order.
HatchShape hatch_shape(const std::vector<PointList>& ring_points, HatchStyle style);

// Writes points, area, centroid, ring fields and the calculation basis of a
// hatch onto `e`.
void apply_hatch_shape(DrawingEntity& e, const HatchShape& shape);

}  // namespace korvane
