// A scale zone: a rectangle of the drawing whose coordinates are enlarged
// to real size by its scale divided by the canvas's base scale.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/figures/geometry_types.h"

#include <optional>

namespace korvane {

struct ScaleZone {
  RectF rect;                         // drawing coordinates
  double scale = 50.0;                // positive; whole numbers stay whole
  Color color{255, 255, 0};
  std::optional<double> print_scale;  // display only, never computed with
};

}  // namespace korvane
