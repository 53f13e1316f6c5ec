// A second look at a face much larger than anything measured: the
// axis-parallel lines inside its box are lengthened a little at both ends
// (closing small T gaps), cut by the face's outline and polygonized again;
// the sub-face at the click whose area is close to a measured size wins.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"

#include <optional>
#include <vector>

namespace korvane {

struct CanvasModel;

struct SubdivisionParams {
  double far = 0.79;          // subdivide only when the face's log distance exceeds this
  double near = 0.25;         // a sub-face needs a log distance of at most this
  std::size_t max_segs = 1500;  // more clipped pieces abandon the subdivision
};

// The sub-face, or null (then the caller keeps the face). Sizes default to
// the selection's size set.
geos::GeomPtr _subdivide_oversized_face(const CanvasModel& canvas, const GEOSGeometry& face,
                                        const EntityList& candidates, PointF click,
                                        std::optional<std::vector<double>> sizes = std::nullopt,
                                        const SubdivisionParams& p = {});

}  // namespace korvane
