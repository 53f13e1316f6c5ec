// Large plans for the benchmarks: a grid of 1000 × 1500 rectangles (1.5 m²
// each at factor 1) in three measure groups, selected and numbered.
#pragma once

#include "core/canvas/canvas_model.h"

#include <memory>

namespace korvane::bench {

inline EntityList grid_figures(int n) {
  EntityList out;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
    const double x = (i % 100) * 2000.0, y = (i / 100) * 2000.0;
    e->points = {{x, y}, {x + 1000, y}, {x + 1000, y + 1500}, {x, y + 1500}};
    e->area = 1'500'000.0;
    e->centroid = {x + 500, y + 750};
    e->is_closed = true;
    e->measure_group = i % 3;
    e->selected = true;
    e->extra_mut()._measure_seq = i;
    out.push_back(e);
  }
  return out;
}

}  // namespace korvane::bench
