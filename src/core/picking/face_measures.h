// Measures of the faces that polygonizing the line work around a click
// gives: thickness, rectangular fill, the face under the click, the faces
// sharing an edge with a face, rings around the click and hole filling.
// Faces are GEOS polygons in drawing units, usually from one polygonize, so
// they do not overlap. Every function needs GEOS; a GEOS failure gives the
// neutral answer each one states.
#pragma once

#include "core/figures/geometry_types.h"
#include "core/geos/geos_api.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace korvane {

// 2 × area ÷ boundary length (outer ring and holes, at least 1e-9): for a
// long w × L strip about w. 0.0 when it cannot be computed.
double face_thickness(const GEOSGeometry& face);

// Area ÷ area of the axis-aligned bounding box; 0.0 for a box without area or on failure.
double rect_fill(const GEOSGeometry& region);

// The smallest face that contains the click (the first of equal areas);
// when none does and tol > 0, the smallest face within tol of it. A face
// whose test fails is passed over. nullopt when no face qualifies.
std::optional<std::size_t> seed_index(std::span<const GEOSGeometry* const> faces, PointF click, double tol = 0.0);

// Which faces share an edge with which, computed lazily: building it costs
// one spatial tree over the faces; each face's neighbours are found once,
// on first request, among the faces whose boxes meet its box. The faces are
// borrowed and must outlive the object.
class FaceAdjacency {
 public:
  explicit FaceAdjacency(std::span<const GEOSGeometry* const> faces);
  ~FaceAdjacency();
  FaceAdjacency(const FaceAdjacency&) = delete;
  FaceAdjacency& operator=(const FaceAdjacency&) = delete;

  // Faces whose common boundary with face i is longer than 1e-6 (a corner
  // touch is no neighbour), in the spatial tree's order. The common
  // boundary is measured over coinciding ring edges, which is the
  // intersection of two faces that do not overlap (faces of one polygonize
  // share their edges exactly); a face that is not a plain polygon is
  // measured by GEOS's intersection instead.
  const std::vector<std::size_t>& neighbours(std::size_t i);
  // Length of the boundary shared by faces i and j; 0.0 unless the
  // neighbours of i or of j were asked for first.
  double shared_length(std::size_t i, std::size_t j) const;
  std::size_t size() const { return faces_.size(); }

 private:
  struct Edges;
  const Edges& edges_of(std::size_t i);

  std::vector<const GEOSGeometry*> faces_;
  std::unique_ptr<geos::StrTree> tree_;  // null for no faces
  std::map<std::size_t, std::shared_ptr<Edges>> edges_;
  std::map<std::size_t, std::vector<std::size_t>> cache_;
  std::map<std::pair<std::size_t, std::size_t>, double> shared_;
};

// True when the face has a hole and its outer ring contains the click:
// a ring around the clicked face (a room around a column or a desk).
bool _encloses(const GEOSGeometry& face, PointF click);

// The region without holes: of several parts the first that contains the
// click, else the largest; then the polygon of its outer ring. nullptr for
// no region, an empty one, anything but polygons, or a failure.
geos::GeomPtr fill_holes(const GEOSGeometry* region, std::optional<PointF> click = std::nullopt);

}  // namespace korvane
