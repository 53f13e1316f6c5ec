// Placing converted entities in drawing coordinates: block references
// (scale, rotation, base point, MINSERT grids, nesting) and entities whose
// coordinates lie in an object coordinate system (a non-default extrusion
// such as (0, 0, -1), the mirrored plane). Pure arithmetic over the model.
#pragma once

#include "core/figures/figure_model.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace korvane {

struct Vec3 {
  double x = 0.0, y = 0.0, z = 0.0;
};

// The OCS axes of an extrusion direction by the arbitrary axis algorithm
// (x axis, y axis, z axis, all unit length).
std::array<Vec3, 3> ocs_axes(Vec3 extrusion);

// The map from OCS to world x and y: (m00, m01, m10, m11, tx, ty).
using OcsMatrix = std::array<double, 6>;
OcsMatrix _ocs_matrix(Vec3 extrusion, double z = 0.0);

// One placement: subtract the base point, scale, rotate, move to (ox, oy) in
// the reference's OCS, then map to world coordinates with W when present.
struct PlacementStep {
  double bx = 0.0, by = 0.0;
  double sx = 1.0, sy = 1.0;
  double cos = 1.0, sin = 0.0;
  double ox = 0.0, oy = 0.0;
  std::optional<OcsMatrix> W;
  double rotation = 0.0;  // degrees
};
// Steps applied in order, the innermost first.
using PlacementChain = std::vector<PlacementStep>;

// The step of an entity in its own OCS.
PlacementStep ocs_step(Vec3 extrusion, double elevation);

// What an INSERT or MINSERT says about its placement.
struct InsertPlacement {
  Vec3 insert{};                    // insertion point
  double sx = 1.0, sy = 1.0, sz = 1.0;  // 0 counts as 1
  double rotation = 0.0;            // degrees
  Vec3 base{};                      // base point of the block
  std::optional<Vec3> extrusion;    // only when not the default
  int rows = 1, columns = 1;        // below 1 counts as 1
  double row_spacing = 0.0, column_spacing = 0.0;
};
// One step per distinct grid position, rows outer, columns inner; at most
// `max_steps` of them.
std::vector<PlacementStep> _insert_steps(const InsertPlacement& ins,
                                         std::size_t max_steps = static_cast<std::size_t>(-1));

PointList _xf_points(const PointList& pts, const PlacementChain& chain);

// Places `ent` (points, centroid, area, arc fields, orientation, bulges).
// Block contents recompute their centroid from the placed points; a
// modelspace entity in an OCS carries its centroid through the chain. An
// ARC under a non-uniform scale becomes an open curve of placed points.
// Calculation-basis records are rebuilt for the placed figure.
void _apply_chain(DrawingEntity& ent, const PlacementChain& chain, bool recompute_centroid);

}  // namespace korvane
