// The written-dimension snap's plans with more dimensions than the drawing's
// lines and texts give: the records of its DIMENSION entities, which only
// the document they were read from knows.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/scale/dim_snap.h"

#include <vector>

namespace korvane {

// CanvasModel::propose_dim_snaps with `dimensions` taken into the index
// beside the records of the drawing's lines and texts.
std::vector<DimSnapPlan> propose_dim_snaps(const CanvasModel& canvas, const EntityList& targets,
                                           const std::vector<DimRecord>& dimensions);

}  // namespace korvane
