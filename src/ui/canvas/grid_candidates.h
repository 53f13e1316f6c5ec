// The figures a canvas search starts from: what the spatial grid holds in a
// rectangle while the grid is clean, else every figure of the list (the
// exact tests are the caller's).
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/canvas/spatial_grid.h"

namespace korvane {

inline EntityList grid_or_all(const CanvasModel& c, double x0, double y0, double x1, double y1) {
  if (c._spatial_grid && !c._spatial_grid->_dirty) {
    try {
      return c._spatial_grid->query(x0, y0, x1, y1);
    } catch (const std::exception&) {
      // the whole list below
    }
  }
  return c.entities;
}

}  // namespace korvane
