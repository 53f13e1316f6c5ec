// Small pieces the click composition shares: faces of line work around a
// click, log distances of areas to a list of sizes, box proximity and the
// shared-edge test that growth uses. Drawing units throughout; GEOS needed.
#pragma once

#include "core/figures/geometry_types.h"
#include "core/geos/geos_api.h"

#include <span>
#include <utility>
#include <vector>

namespace korvane {

// Faces smaller than this (drawing units²) are slivers of the line work.
inline constexpr double CLICK_MIN_FACE_AREA = 1.0;

// Faces above 1.0 of the noded union of the line strings; empty for no
// lines or a GEOS failure.
std::vector<geos::GeomPtr> faces_of_lines(std::span<const GEOSGeometry* const> lines);
// The same for point pairs (pairs of equal points are left out).
std::vector<geos::GeomPtr> faces_of_pairs(std::span<const std::pair<PointF, PointF>> pieces);

// Borrowed views of owned geometries.
std::vector<const GEOSGeometry*> borrowed(const std::vector<geos::GeomPtr>& owned);

// min over s of |ln(a + 1) − ln(s + 1)|; infinite for no sizes.
double log_distance(double a, std::span<const double> sizes);

// True when the boxes lie at most `tol` apart on both axes.
bool boxes_touch(const BBox& a, const BBox& b, double tol = 1e-6);
BBox box_union(const BBox& a, const BBox& b);

// Length of the intersection of two faces (0 for a corner touch). Throws GeosError.
double shared_edge_length(const GEOSGeometry& a, const GEOSGeometry& b);

// The area of a geometry, 0.0 for null or on failure.
double area_or_zero(const GEOSGeometry* g);

}  // namespace korvane
