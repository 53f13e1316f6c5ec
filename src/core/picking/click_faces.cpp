/*
 * Turns loose line work into closed faces and offers the small area, distance and box measures
 * used to compare them. Point pairs become line strings and then take the same road as ready
 * lines: union, polygonize, area filter. The two face builders turn a GEOS failure into an empty
 * list, whereas the shared-edge measure lets it through.
 */
#include "core/picking/click_faces.h"

#include <geos_c.h>

#include <cmath>
#include <limits>

namespace korvane {

std::vector<geos::GeomPtr> faces_of_lines(std::span<const GEOSGeometry* const> lines) {
  std::vector<geos::GeomPtr> out;
  if (lines.empty()) return out;
  try {
    std::vector<geos::GeomPtr> copies;
    copies.reserve(lines.size());
    // Cloned because the collection takes ownership, while the caller keeps its lines.
    for (const GEOSGeometry* l : lines) copies.push_back(geos::clone(*l));
    const geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(copies));
    // The union splits lines where they cross; polygonize closes faces only from lines that meet
    // at end points.
    const geos::GeomPtr noded = geos::unary_union(*all);
    const GEOSGeometry* input[] = {noded.get()};
    for (geos::GeomPtr& f : geos::polygonize(input)) {
      if (geos::area(*f) > CLICK_MIN_FACE_AREA) out.push_back(std::move(f));
    }
  } catch (const geos::GeosError&) {
    out.clear();
  }
  return out;
}

std::vector<geos::GeomPtr> faces_of_pairs(std::span<const std::pair<PointF, PointF>> pieces) {
  std::vector<geos::GeomPtr> lines;
  try {
    lines.reserve(pieces.size());
    for (const auto& [a, b] : pieces) {
      if (a == b) continue;
      const PointF pts[] = {a, b};
      lines.push_back(geos::make_linestring(pts));
    }
  } catch (const geos::GeosError&) {
    return {};
  }
  // The view only borrows, so lines must stay alive until the faces are built.
  const std::vector<const GEOSGeometry*> view = borrowed(lines);
  return faces_of_lines(view);
}

std::vector<const GEOSGeometry*> borrowed(const std::vector<geos::GeomPtr>& owned) {
  std::vector<const GEOSGeometry*> out;
  out.reserve(owned.size());
  for (const geos::GeomPtr& g : owned) out.push_back(g.get());
  return out;
}

// Compares ratios rather than differences: 99 against {49, 999} gives ln(100/50) = 0.69, not
// ln(1000/100) = 2.30. Non-finite distances are skipped.
double log_distance(double a, std::span<const double> sizes) {
  double best = std::numeric_limits<double>::infinity();
  const double la = std::log(a + 1.0);
  for (double s : sizes) {
    const double d = std::fabs(la - std::log(s + 1.0));
    if (std::isfinite(d) && d < best) best = d;
  }
  return best;
}

bool boxes_touch(const BBox& a, const BBox& b, double tol) {
  return !(a.max_x < b.min_x - tol || b.max_x < a.min_x - tol || a.max_y < b.min_y - tol ||
           b.max_y < a.min_y - tol);
}

BBox box_union(const BBox& a, const BBox& b) {
  return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
          std::max(a.max_y, b.max_y)};
}

double shared_edge_length(const GEOSGeometry& a, const GEOSGeometry& b) {
  const geos::GeomPtr inter = geos::intersection(a, b);
  if (geos::is_empty(*inter)) return 0.0;
  return geos::length(*inter);
}

// Callers test for an area above 0, so a failed measurement counts as no figure.
double area_or_zero(const GEOSGeometry* g) {
  if (!g) return 0.0;
  try {
    return geos::area(*g);
  } catch (const geos::GeosError&) {
    return 0.0;
  }
}

}  // namespace korvane
