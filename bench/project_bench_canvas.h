// The working state the project benchmarks save and open: 2,000 measured
// figures in three groups, 200 moved and 200 added lines, 100 manual shapes
// with an arc edge, 20 distance groups of 25 segments — on a canvas that
// already holds the generated drawing.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/conversion/entity_shapes.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"

#include <cmath>
#include <string>
#include <vector>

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

// The measured figures of a real take-off instead of the generated
// rectangles: rooms of 6 to 12 vertices (L-shapes and notched rooms, one in
// five with an arc side), each with its calculation basis; one in eight a
// region composed from the lines around it, whose layers go into the
// learning data of the save.
inline void make_measured_rooms_real_shaped(korvane::CanvasModel& canvas) {
  using namespace korvane;
  int k = 0;
  for (const EntityPtr& e : canvas.entities) {
    if (!e->selected || e->entity_type != "LWPOLYLINE") continue;
    const double x = e->points[0].x, y = e->points[0].y;
    const double w = 2730 + (k % 7) * 455.0, h = 3640 + (k % 5) * 455.0;
    const int notches = 1 + k % 4;  // 6, 8, 10 or 12 vertices
    PointList pts{{x, y}, {x + w, y}};
    double top = y + h;
    for (int n = 0; n < notches; ++n) {
      const double at = x + w - (n + 1) * w / (notches + 1);
      pts.push_back({at + w / (notches + 1), top});
      pts.push_back({at + w / (notches + 1), top - 455.0 * ((n % 2) ? -1 : 1)});
      top -= 455.0 * ((n % 2) ? -1 : 1);
    }
    pts.push_back({x, top});
    std::vector<double> bulges(pts.size(), 0.0);
    if (k % 5 == 0) bulges[1] = 0.25;
    double area = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const PointF& a = pts[i];
      const PointF& b = pts[(i + 1) % pts.size()];
      area += a.x * b.y - b.x * a.y;
    }
    area = std::abs(area) / 2.0;
    e->points = pts;
    e->area = area;
    e->centroid = {x + w / 2, y + h / 2};
    if (k % 5 == 0) e->_bulge_vals = bulges;
    e->formula = polyline_formula(pts, bulges, area, 0.0);
    if (k % 8 == 0) {
      e->is_composed = true;
      e->is_measured_region = true;
      std::vector<long long> sources;
      for (long long s = 0; s < 12; ++s) sources.push_back(e->entity_id * 16 + s);
      e->source_ids = std::move(sources);
    }
    ++k;
  }
}

}  // namespace bench_project
