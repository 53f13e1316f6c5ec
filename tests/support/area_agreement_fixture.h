// The area-agreement drawing, made in code: every figure's area is known by
// construction, so each road that reads a total (the measure table, the
// manual and distance tables, the combined total, the exports) can be held
// to the same numbers. Drawing units are real millimetres at zone factor 1.
//
// Measure groups:
//   0 "1階"      counted: F1 12.3401 m², F2 1.239 m², a hatch 3000² with a
//                1000² hole (8 m²), an excluded figure of 2 m²
//   1 "吹抜"     deduct:  F3 2.349 m²
//   2 "基準階"   ×3:      a 2000² square straddling zone A (factor 1) and
//                zone B (factor 2) with two vertices in each (factor 1.5,
//                9 m²), a 1000² square inside zone B (4 m²)
// Manual groups: 0 "手動1" (a 2000 × 3000 rectangle, 6 m²; an excluded
//   1000² square), 1 "手動控除" deduct (a 2000² square whose right edge is
//   a half circle of r 1000 bulging out).
// Distance groups: counted "壁A" (3000 + an excluded 500), excluded "壁B"
//   (1000), deduct "開口" (800).
// Site area 100 m².
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

struct AreaAgreement {
  EntityPtr f1, f2, f3, hatch, excluded, straddle, zone2;
  std::shared_ptr<ManualShape> manual_rect, manual_arc, manual_excluded;
  double site_area_m2 = 100.0;
  // Every measured figure, in figure-number order.
  EntityList figures() const { return {f1, f2, hatch, excluded, f3, straddle, zone2}; }
};

inline EntityPtr agreement_rect(long long id, double x, double y, double w, double h, int group) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  e->area = w * h;
  e->centroid = {x + w / 2.0, y + h / 2.0};
  e->measure_group = group;
  e->layer = "A-ROOM";
  e->is_closed = true;
  return e;
}

// Installs the drawing on `canvas`: entities, groups, zones, manual shapes
// and distance groups; every measured figure is selected, numbered in the
// order of AreaAgreement::figures().
inline AreaAgreement install_area_agreement(CanvasModel& canvas) {
  AreaAgreement a;
  a.f1 = agreement_rect(1, 0, 0, 1000, 12340.1, 0);
  a.f2 = agreement_rect(2, 2000, 0, 1000, 1239, 0);
  a.f3 = agreement_rect(3, 4000, 0, 1000, 2349, 1);

  a.hatch = std::make_shared<DrawingEntity>("HATCH", 4);
  a.hatch->points = {{6000, 0}, {9000, 0}, {9000, 3000}, {6000, 3000},
                     {7000, 1000}, {7000, 2000}, {8000, 2000}, {8000, 1000}};
  a.hatch->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  a.hatch->extra_mut().hatch_ring_holes = std::vector<bool>{false, true};
  a.hatch->area = 9'000'000.0 - 1'000'000.0;
  a.hatch->centroid = {7500, 1500};
  a.hatch->layer = "A-HATCH";

  a.excluded = agreement_rect(5, 10000, 0, 2000, 1000, 0);
  a.excluded->subtract = true;

  a.straddle = agreement_rect(6, 109000, 1000, 2000, 2000, 2);
  a.zone2 = agreement_rect(7, 115000, 1000, 1000, 1000, 2);

  EntityList all = {a.f1, a.f2, a.f3, a.hatch, a.excluded, a.straddle, a.zone2};
  canvas.set_entities(all);
  canvas._base_scale = 50.0;
  canvas._scale_zones = {ScaleZone{RectF{100000, 0, 10000, 10000}, 50.0},
                         ScaleZone{RectF{110000, 0, 10000, 10000}, 100.0}};
  canvas._measure_groups = {MeasureGroup{0, "1階", 1}, MeasureGroup{1, "吹抜", 1, true},
                            MeasureGroup{2, "基準階", 2, false, 3}};
  canvas._measure_grp_counter = 3;
  long long seq = 0;
  for (const EntityPtr& e : a.figures()) {
    e->selected = true;
    e->extra_mut()._measure_seq = seq++;
  }
  canvas._measure_seq_counter = seq;

  canvas._manual_groups = {ManualGroup{0, "手動1"}, ManualGroup{1, "手動控除", true}};
  canvas._manual_grp_counter = 2;
  a.manual_rect = std::make_shared<ManualShape>(0);
  a.manual_rect->vertices = {{20000, 0}, {22000, 0}, {22000, 3000}, {20000, 3000}};
  a.manual_rect->closed = true;
  a.manual_rect->compute_area();
  a.manual_arc = std::make_shared<ManualShape>(1);
  a.manual_arc->vertices = {{24000, 0}, {26000, 0}, {26000, 2000}, {24000, 2000}};
  a.manual_arc->arc_edges.set({1, 2}, ArcEdge{26000, 1000, 1000, 270, 450});
  a.manual_arc->closed = true;
  a.manual_arc->group_id = 1;
  a.manual_arc->compute_area();
  a.manual_excluded = std::make_shared<ManualShape>(2);
  a.manual_excluded->vertices = {{28000, 0}, {29000, 0}, {29000, 1000}, {28000, 1000}};
  a.manual_excluded->closed = true;
  a.manual_excluded->subtract = true;
  a.manual_excluded->compute_area();
  canvas._manual_shapes = {a.manual_rect, a.manual_arc, a.manual_excluded};
  canvas._manual_next_id = 3;

  auto seg = [](double x1, double x2, double y, bool subtract, std::string label) {
    return DistanceSegment{{x1, y}, {x2, y}, std::abs(x2 - x1), subtract, std::move(label)};
  };
  auto counted = std::make_shared<DistanceGroup>();
  counted->name = "壁A";
  counted->segments = {seg(0, 3000, -1000, false, "壁A-A"), seg(3000, 3500, -1000, true, "壁A-B")};
  counted->total_mm = 3000.0;
  auto excluded = std::make_shared<DistanceGroup>();
  excluded->name = "壁B";
  excluded->segments = {seg(0, 1000, -2000, false, "壁B-A")};
  excluded->total_mm = 1000.0;
  excluded->subtract = true;
  auto deduct = std::make_shared<DistanceGroup>();
  deduct->name = "開口";
  deduct->segments = {seg(0, 800, -3000, false, "開口-A")};
  deduct->total_mm = 800.0;
  deduct->deduct = true;
  canvas._dist_groups = {counted, excluded, deduct};
  canvas._dist_grp_counter = 3;
  canvas._dist_current_grp = 0;
  return a;
}

}  // namespace korvane::testing
