// School-formula descriptions of polygons traced by hand: triangles,
// rectangles and squares, trapezoids, semicircles and sectors, and any
// other polygon by the shoelace formula. The area is never computed here:
// every description ends on the area handed in. The manual-shape dialog
// and the A4 report read the descriptions back by their name words and
// parameter names, so those texts are fixed.
#pragma once

#include "core/figures/arc_edges.h"
#include "core/figures/figure_model.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

struct ArcSplit;

// The description of a traced shape.
struct ShapeDescription {
  std::string shape_type;  // "sector", "triangle", "rectangle", "trapezoid", "polygon", "composite"
  std::string formula_name;
  std::string formula_expr;
  ParamList params;
  std::vector<std::string> steps;
  double area = 0.0;  // the area handed in
};

class ShapeClassifier {
 public:
  static constexpr double RIGHT_ANGLE_TOL = 8.0;  // degrees
  static constexpr double LENGTH_RATIO_TOL = 0.05;

  // The description of a closed shape of 3 or more clicked vertices (no
  // closing point) with its arc edges and its area (drawing units²).
  static ShapeDescription classify(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges, double area);

  // The steps of classify; the two tests give nothing where they do not apply.
  static ShapeDescription _classify_arc_shape(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges,
                                              double area);
  // An outline with arc edges that is no sector: its chord polygon plus
  // each arc's circular segment, which sum to the area ("composite").
  static ShapeDescription _polygon_with_segments(std::span<const PointF> vertices, const ArcSplit& split, double area);
  static ShapeDescription _classify_triangle(std::span<const PointF> vertices, double area);
  static std::optional<ShapeDescription> _try_rectangle(std::span<const PointF> vertices, double area);
  static std::optional<ShapeDescription> _try_trapezoid(std::span<const PointF> vertices, double area);
  static ShapeDescription _general_polygon(std::span<const PointF> vertices, double area);
};

}  // namespace korvane
