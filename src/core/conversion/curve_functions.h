// Curved geometry and line types of drawing entities: polyline bulge arcs,
// the enclosed area of a B-spline, de Boor evaluation, and the test whether
// a line type is dashed, dotted or chained (such lines never close regions).
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <string_view>
#include <vector>

namespace korvane {

// 16-point Gauss-Legendre rule on [-1, 1], nodes ascending.
extern const std::array<double, 16> GL16_NODES;
extern const std::array<double, 16> GL16_WEIGHTS;

// Upper-case fragments of dashed line-type names, and Japanese names.
extern const std::array<std::string_view, 33> LT_PATTERNS_EN;
extern const std::array<std::string_view, 12> LT_PATTERNS_JP;

// Signed area of the circular segment between the chord p1-p2 and the arc of
// `bulge` (tan of a quarter of the included angle); positive for bulge > 0.
double _bulge_arc_area(PointF p1, PointF p2, double bulge);

// Interior points of the bulge arc from p1 to p2 (both excluded), about one
// every `step_deg` degrees and at least one; empty for a degenerate arc.
PointList _bulge_arc_points(PointF p1, PointF p2, double bulge, double step_deg = 1.0);

// Point of the B-spline at parameter t (clamped to the ends of the domain).
PointF _deboor_evaluate(double t, const PointList& control_points, const std::vector<double>& knots,
                        int degree);

// Signed area enclosed by the B-spline (integral of x dy, positive when
// counter-clockwise). A knot vector of the wrong length falls back to the
// absolute area of the control polygon. Weights are not used.
double _spline_area_gauss(const PointList& control_points, const std::vector<double>& knots,
                          int degree);

// True for dashed, dotted and chained line types.
bool _is_noncontinuous_linetype(std::string_view lt);

// Plain signed shoelace over the closed ring (counter-clockwise positive).
double _sl(const PointList& pts);

}  // namespace korvane
