// Drawing geometry of single DXF entities in drawing units: arcs and circles
// as point runs, polylines with bulges (display points, area and basis),
// ellipses, SOLID/3DFACE corners and closed splines. The DXF reader reads the
// entity's attributes and hands them in; everything here is pure.
#pragma once

#include "core/formula/formula_builder.h"
#include "core/figures/area_math.h"
#include "core/figures/figure_model.h"
#include "core/figures/lazy_boxed.h"

#include <optional>
#include <vector>

namespace korvane {

// Points of an ARC from sa to ea degrees (ea below sa runs through 0°) every
// 2°, the exact end point added when the last step falls short of it; at
// most 181 steps (angles so large that 2° no longer changes them give one
// point over and over). Throws std::invalid_argument for an angle that is
// not a number.
PointList arc_points(double cx, double cy, double r, double sa, double ea);
// The same points as a figure's list, worked out on its first read.
EntityPoints arc_point_list(double cx, double cy, double r, double sa, double ea);
// End angle of an ARC as the reader stores it: plus 360 when below the start.
double arc_end_angle(double sa, double ea);

// 72 points at 0°, 5°, … 355°.
PointList circle_points(double cx, double cy, double r);
// The same points as a figure's list, worked out on its first read.
EntityPoints circle_point_list(double cx, double cy, double r);

// A polyline of vertices with one bulge each.
struct PolylineShape {
  PointList display_points;  // vertices and the interior points of bulge arcs
  double area = 0.0;         // closed with 3 vertices or more, or 2 bulged ones; never negative
  PointF centroid{};         // mean of the vertices
  double bulge_area = 0.0;   // signed sum of the bulge segments (closed only)
  bool closed_figure = false;
};
PolylineShape polyline_shape(const PointList& vertices, const std::vector<double>& bulges,
                             bool closed);
// The calculation basis of a closed polyline: the rectangle record for four
// straight sides, else the coordinate method; the bulge correction in m² is
// noted when it exceeds 0.01 square units. `rect_abs_tol` is the absolute
// bound of the rectangle test in square drawing units.
FormulaRecord polyline_formula(const PointList& vertices, const std::vector<double>& bulges,
                               double area, double bulge_area,
                               double rect_abs_tol = FormulaBuilder::RECT_AREA_ABS_TOL_MM2);

// The calculation bases of loaded figures, made on first read: each holds
// the inputs of the record the named function makes, and makes exactly that
// record when read.
//
// polyline_formula(vertices, bulges, area, bulge_area, rect_abs_tol). The
// figure's point list `figure_points` stands in for the vertices when it
// holds the same points (a polyline without arcs), so that the recipe shares
// it; else the recipe keeps a list of its own.
LazyBoxed<FormulaRecord> lazy_polyline_formula(const EntityPoints& figure_points, const PointList& vertices,
                                               const std::vector<double>& bulges, double area,
                                               double bulge_area,
                                               double rect_abs_tol = FormulaBuilder::RECT_AREA_ABS_TOL_MM2);
// FormulaBuilder::for_circle(cx, cy, r, area).
LazyBoxed<FormulaRecord> lazy_circle_formula(double cx, double cy, double r, double area);
// FormulaBuilder::for_polygon(pts, area), sharing `pts`.
LazyBoxed<FormulaRecord> lazy_polygon_formula(const EntityPoints& pts, double area);

// An ellipse or elliptic arc: centre, major axis vector, ratio minor/major,
// start and end parameter (radians). `minor_axis`, when given, replaces the
// turned minor axis (entities in a mirrored plane).
struct EllipseShape {
  PointList points;  // 73
  double area = 0.0;
  bool is_closed = false;
};
EllipseShape ellipse_shape(PointF centre, PointF major_axis, double ratio, double start_param,
                           double end_param, std::optional<PointF> minor_axis = std::nullopt);

// SOLID corners are stored in the order 1, 2, 4, 3; the outline runs 1, 2, 3, 4
// in stored terms first, second, fourth, third. Corners within 0.01 of the
// previous one taken are dropped.
PointList solid_outline(const PointList& corners, bool solid_order);

// Calculation basis of a closed spline's area.
FormulaRecord spline_formula(double area, std::size_t flattened_points,
                             std::size_t control_points, int degree);

}  // namespace korvane
