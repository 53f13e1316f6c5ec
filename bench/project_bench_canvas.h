// The working state the project benchmarks save and open: 2,000 measured
// figures in three groups, 200 moved and 200 added lines, 100 manual shapes
// with an arc edge, 20 distance groups of 25 segments — on a canvas that
// already holds the generated drawing.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"

#include <string>

namespace bench_project {

inline void add_working_state(korvane::CanvasModel& canvas) {
  using namespace korvane;
  int measured = 0;
  for (const EntityPtr& e : canvas.entities) {
    e->selected = false;
    if (e->entity_type == "LWPOLYLINE" && measured < 2000) {
      e->selected = true;
      e->measure_group = measured % 3;
      ++measured;
    }
  }
  long long next_id = canvas._dxf_max_entity_id;
  for (int i = 0; i < 200; ++i) canvas.entities[static_cast<std::size_t>(i) * 7]->points.mut()[0].x += 50;
  for (int i = 0; i < 200; ++i) {
    auto e = std::make_shared<DrawingEntity>("LINE", ++next_id);
    e->points = {{i * 100.0, 0}, {i * 100.0, 3000}};
    e->is_user_added = true;
    canvas.entities.push_back(e);
  }
  for (int i = 0; i < 100; ++i) {
    auto s = std::make_shared<ManualShape>(i + 1);
    s->vertices = {{i * 1000.0, 0}, {i * 1000.0 + 900, 0}, {i * 1000.0 + 900, 900}, {i * 1000.0, 900}};
    s->closed = true;
    s->arc_edges.set({1, 2}, ArcEdge{i * 1000.0 + 900, 450, 450, -90, 90});
    s->compute_area();
    canvas._manual_shapes.push_back(s);
  }
  for (int g = 0; g < 20; ++g) {
    auto grp = std::make_shared<DistanceGroup>();
    grp->id = g + 1;
    grp->name = "計測" + std::to_string(g + 1);
    for (int k = 0; k < 25; ++k) {
      DistanceSegment s{{0, k * 10.0}, {1000, k * 10.0}, 1000};
      s.part_kind = "top";
      grp->segments.push_back(s);
    }
    canvas._dist_groups.push_back(grp);
  }
}

}  // namespace bench_project
