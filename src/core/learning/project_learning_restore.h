// The matching behind reselecting, on a drawing opened again, the regions
// accepted on it before: accept records (positions in drawing units, areas
// real-size mm²) against the composed regions of the canvas.
#pragma once

#include "core/figures/figure_model.h"
#include "core/learning/learning_records.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace korvane {

struct RestoreMatch {
  std::size_t record = 0;  // index into the records
  std::size_t entity = 0;  // index into the entity list
};

inline constexpr double RESTORE_RADIUS = 25.0;
inline constexpr double RESTORE_AREA_TOLERANCE = 0.05;

// Greedy matching in record order (newest first as the store answers): each
// record takes the nearest composed, undeleted, not yet matched entity with
// an area above 0 whose centroid lies within `radius` (inclusive) and, when
// the record's area is above 0, whose real-size area (area × scale(entity)²)
// differs from it by at most `tolerance` of the larger one; equal distances
// take the earlier entity. Each entity matches once. Centroids are looked up
// in a grid of cells of the radius, so the cost is about linear.
std::vector<RestoreMatch> match_accept_records(const std::vector<AcceptRecord>& records, const EntityList& entities,
                                               const std::function<double(const DrawingEntity&)>& learn_scale,
                                               double radius = RESTORE_RADIUS,
                                               double tolerance = RESTORE_AREA_TOLERANCE);

}  // namespace korvane
