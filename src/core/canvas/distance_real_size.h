// Distance groups at real size for the writers: with scale zones, a deep
// copy whose segment lengths carry each segment's zone factor and whose
// group totals are the sums of the counted segments; without zones (or
// without groups) the canvas's own list. The canvas's records never change.
#pragma once

#include "core/canvas/canvas_model.h"

namespace korvane {

DistanceGroupList real_size_distance_groups(const CanvasModel& canvas);

}  // namespace korvane
