// Figures, shapes and canvases made in code for the add-on quantity tests.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"

#include <memory>

namespace korvane::testing_addon {

// An axis-parallel rectangle figure in mm with its area and centroid.
inline EntityPtr rect_figure(long long id, double x, double y, double w, double h, int group = 0,
                             bool selected = true) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  e->area = w * h;
  e->centroid = {x + w / 2, y + h / 2};
  e->measure_group = group;
  e->selected = selected;
  return e;
}

// A closed manual rectangle in mm with its area.
inline std::shared_ptr<ManualShape> rect_shape(long long id, double x, double y, double w, double h, int group = 0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  s->closed = true;
  s->compute_area();
  s->group_id = group;
  return s;
}

inline ScaleZone zone(double x, double y, double w, double h, double scale) {
  ScaleZone z;
  z.rect = {x, y, w, h};
  z.scale = scale;
  return z;
}

}  // namespace korvane::testing_addon
