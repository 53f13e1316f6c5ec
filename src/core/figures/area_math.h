// Polygon arithmetic every area of the program comes from: the signed
// shoelace area with compensated summation, the "result" line of a
// calculation basis and the point-in-polygon test, with the few angle, box
// and circle helpers the geometry code shares.
#pragma once

#include "core/figures/entity_points.h"
#include "core/figures/geometry_types.h"
#include "core/format/number_format.h"

#include <concepts>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

// Signed area of the polygon through `pts`, in the squared units of the
// points; positive for counter-clockwise vertices with y pointing up, 0.0
// for fewer than 3 points. A closing point equal to the first may be
// present or not. The sum runs about the vertex mean with Kahan
// compensation, so site coordinates far from the origin and long vertex
// lists keep their precision. O(n), no allocation.
double _precision_shoelace(std::span<const PointF> pts);

// The "result" line of a calculation basis: the list-rounded area followed
// by the precise one, both by the list rounding `rounding_mode`,
// "3,567.48 m²（高精度: 3567.4814 m²）".
std::string _hybrid_area_str(double area_m2, std::string_view rounding_mode = "truncate",
                             int dp_round = AREA_LIST_DP, int dp_precise = AREA_DETAIL_DP);

// The interior angle in degrees at vertex i of a closed outline: the angle
// between the vectors to the previous and to the next vertex (each length
// increased by 1e-12, so coinciding points count as 90°).
double interior_angle_deg(std::span<const PointF> pts, std::size_t i);

// The point at `deg` degrees on the circle about (cx, cy) of radius r.
PointF point_on_circle(double cx, double cy, double r, double deg);

// The direction of the line (dx, dy) in degrees, folded into [0, 180) so
// that both directions of a line share it.
double line_direction_deg(double dx, double dy);

// Mean of the points ({0, 0} for none).
PointF mean_point(std::span<const PointF> pts);

// The axis-aligned box around the points; a zero box at the origin for
// no points.
BBox bbox_of(std::span<const PointF> pts);
// The same box of a figure's list, walked without making an unmade list
// (only a figure's list itself takes this road).
BBox bbox_of_list(const EntityPoints& pts);
template <class List>
  requires std::same_as<List, EntityPoints>
BBox bbox_of(const List& pts) {
  return bbox_of_list(pts);
}
// Grows `box` to hold `b` as well.
void widen_bbox(BBox& box, const BBox& b);

// Whether (px, py) lies inside the polygon (ray casting, odd crossings);
// fewer than 3 points is outside.
bool _point_in_polygon(double px, double py, std::span<const PointF> polygon_pts);

}  // namespace korvane
