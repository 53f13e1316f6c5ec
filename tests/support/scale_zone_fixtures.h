// Scale zones for tests, written as rectangle, scale and printed scale.
#pragma once

#include "core/canvas/scale_zone.h"

#include <optional>

namespace korvane::testing {

inline ScaleZone make_zone(double x, double y, double w, double h, double scale,
                           std::optional<double> print = std::nullopt) {
  ScaleZone z;
  z.rect = RectF{x, y, w, h};
  z.scale = scale;
  z.print_scale = print;
  return z;
}

}  // namespace korvane::testing
