// Entities made in code for the canvas tests.
#pragma once

#include "core/figures/figure_model.h"

#include <memory>
#include <string>

namespace korvane::testing_canvas {

inline EntityPtr make_entity(const std::string& type, long long id, PointList pts) {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

inline EntityPtr make_line(long long id, double x0, double y0, double x1, double y1) {
  return make_entity("LINE", id, {{x0, y0}, {x1, y1}});
}

// A closed square figure with its area and centroid set.
inline EntityPtr make_square(long long id, double x, double y, double side, bool selected = false) {
  auto e = make_entity("LWPOLYLINE", id, {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}});
  e->area = side * side;
  e->centroid = {x + side / 2, y + side / 2};
  e->selected = selected;
  return e;
}

}  // namespace korvane::testing_canvas
