// The closed region around one point of the drawing, found directly in the
// line work without composing polygons first: rays cast from the point to
// the nearest walls, and, when the ray answer is missing or cannot be
// trusted (a concave room), the line work drawn into a grid of cells and
// flood-filled from the point.
//
// The returned outline is the exact region wherever the line work allows:
// the face of the noded line work that holds the point (GEOS), or, without
// GEOS, the corners where consecutive hit walls meet (rays) or the traced
// fill (raster). With GEOS the raster answer is that face, whole, or
// nothing. Its area is always the shoelace area of the returned points, so
// the coordinate method reproduces it. Dashed and dotted lines bound no
// region. Static operations only; runs on the caller's thread and changes
// no entity.
#pragma once

#include "core/figures/figure_model.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One found region, in drawing units (no scale factor applied).
struct RegionResult {
  PointList points;       // the outline, first point not repeated
  double area_mm2 = 0.0;  // shoelace area of `points`
  // Ray method only.
  std::optional<int> ray_count;
  std::optional<int> hit_count;  // hit points the region was judged on
  std::string method;            // "vector", or empty for the raster method
  // Raster method only.
  std::optional<long long> pixel_count;     // filled cells
  std::optional<long long> boundary_count;  // boundary cells
};

class ClosedRegionDetector {
 public:
  static constexpr double RESOLUTION = 2.0;  // base raster cell, drawing units
  static constexpr long long MAX_CELLS = 16'000'000;
  static const std::array<std::string_view, 7> BOUNDARY_TYPES;

  // The region around (click_x, click_y): the ray answer when it has at
  // least 24 hits and its polygon is simple and nearly convex, else the
  // raster answer, else nothing. Without `bounds` both methods look at the
  // figures in a window around the click (hatching is told by the lines
  // near it), doubled while the region reaches the window's edge, up to the
  // drawing's extent plus 100 units each side; `bounds` fixes the raster
  // and makes every figure count. Entities on `hidden_layers` are ignored.
  // A raster above 16,000,000 cells even at cell size 4 gives nothing.
  // Errors of the raster method reach the caller.
  static std::optional<RegionResult> detect_at_point(const EntityList& entities, double click_x,
                                                     double click_y,
                                                     std::optional<BBox> bounds = std::nullopt,
                                                     const std::set<std::string>& hidden_layers = {});

  // The ray method alone: `n_rays` rays, nothing when fewer than 3 or fewer
  // than half of them hit a wall, or the region is below 10,000 units².
  static std::optional<RegionResult> detect_at_point_vector(const EntityList& entities, double click_x,
                                                            double click_y,
                                                            const std::set<std::string>& hidden_layers = {},
                                                            int n_rays = 72);

  // True when a ray polygon may be used: at least 3 points, no two edges
  // crossing, and at least 0.9 of its convex hull's area.
  static bool _is_vector_result_reliable(const PointList& points);
  // Convex hull by the monotone chain, counter-clockwise, collinear points
  // left out.
  static PointList _convex_hull(const PointList& points);
  // Ray parameter t of the crossing of O + tD with the segment (ends
  // included), or nothing for t ≤ 1e-6, a miss or a parallel ray.
  static std::optional<double> _ray_seg_intersect(double ox, double oy, double dx, double dy, double x1,
                                                  double y1, double x2, double y2);
  // Ray parameters (smaller first) of the crossings with a circular arc from
  // `sa` to `ea` (radians, counter-clockwise).
  static std::vector<double> _ray_arc_intersect(double ox, double oy, double dx, double dy, double cx,
                                                double cy, double r, double sa, double ea);
};

}  // namespace korvane
