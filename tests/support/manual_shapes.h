// Manual shapes made in code for the tests.
#pragma once

#include "core/figures/manual_shape.h"

#include <memory>

namespace korvane::testing {

// A closed axis-parallel rectangle with its area and basis computed.
inline std::shared_ptr<ManualShape> closed_rect_shape(long long id, double x, double y, double w, double h) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  s->closed = true;
  s->compute_area();
  return s;
}

}  // namespace korvane::testing
