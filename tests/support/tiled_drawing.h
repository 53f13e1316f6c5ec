// A drawing's figures repeated on a grid of columns × rows, a gap apart,
// each copy with its own ids: a large drawing made of a real one.
#pragma once

#include "core/figures/figure_model.h"
#include "core/figures/geometry_types.h"

#include <algorithm>
#include <memory>

namespace korvane {

inline EntityList tiled_copies(const EntityList& plain, int columns, int rows, double gap = 5000.0) {
  BBox box{1e300, 1e300, -1e300, -1e300};
  for (const EntityPtr& e : plain) {
    for (const PointF& p : e->points) {
      box.min_x = std::min(box.min_x, p.x);
      box.min_y = std::min(box.min_y, p.y);
      box.max_x = std::max(box.max_x, p.x);
      box.max_y = std::max(box.max_y, p.y);
    }
  }
  const double step_x = box.max_x - box.min_x + gap, step_y = box.max_y - box.min_y + gap;
  EntityList out;
  long long id = 0;
  for (int c = 0; c < columns * rows; ++c) {
    const double dx = (c % columns) * step_x, dy = (c / columns) * step_y;
    for (const EntityPtr& e : plain) {
      auto copy = std::make_shared<DrawingEntity>(*e);
      copy->entity_id = ++id;
      PointList moved;
      for (const PointF& p : e->points) moved.push_back({p.x + dx, p.y + dy});
      copy->points = moved;
      if (copy->entity_type == "ARC") {
        copy->arc_mut().arc_cx += dx;
        copy->arc_mut().arc_cy += dy;
      }
      out.push_back(copy);
    }
  }
  return out;
}

}  // namespace korvane
