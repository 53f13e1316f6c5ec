// What the user changed in the drawing since it was loaded: figures added,
// moved and deleted, judged against the canvas's load-time baseline (the
// largest entity id, the point lists and the ids already deleted at load).
// The DXF output and the project file both read it.
#pragma once

#include "core/figures/figure_model.h"

#include <unordered_map>

namespace korvane {

struct CanvasModel;

namespace edit_diff {

struct EditDiff {
  // Created after loading (id above the load-time largest id), deleted ones included.
  EntityList added;
  // Present at load, not deleted, points differ from the load-time points.
  EntityList modified;
  // Present at load and deleted since (not those already deleted at load).
  EntityList deleted;
  // The entries of `deleted` that had been moved before.
  EntityList deleted_moved;
};

using PointsById = std::unordered_map<long long, PointList>;

// The edits of the canvas, in the canvas's entity order. Composed regions
// and restored measured regions are never included.
EditDiff collect(const CanvasModel& canvas);

// The load-time point lists by entity id (the line points kept by older
// baselines only when no full point baseline exists).
PointsById original_points_of(const CanvasModel& canvas);

// Keeps the figure's load-time area, points and formula the first time an
// edit touches it.
void remember_area0(DrawingEntity& e);

// After an edit of a figure carrying a load-time area: the load-time area
// and formula when its points are back where they were, else the area of
// the moved points (closed figures with three points or more).
void refresh_area(DrawingEntity& e);

}  // namespace edit_diff
}  // namespace korvane
