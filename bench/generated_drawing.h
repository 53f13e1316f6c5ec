// A plan-like generated drawing shared by the canvas benchmarks.
#pragma once

#include "core/conversion/entity_shapes.h"
#include "core/figures/figure_model.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench_drawing {

using namespace korvane;

// A fixed pseudo-random sequence, the same on every machine.
struct Draw {
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  double next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

// Layers with their colours, as a plan drawing has a handful of them.
inline const std::vector<std::pair<std::string, Color>> kLayers{
    {"壁", {255, 255, 255}}, {"建具", {0, 255, 255}}, {"寸法", {0, 255, 0}}, {"文字", {255, 255, 0}},
    {"家具", {255, 0, 255}}, {"通り芯", {255, 0, 0}}, {"設備", {0, 0, 255}}, {"0", {0, 0, 0}}};

// A plan-like drawing of n entities over 200,000 × 140,000 units in the
// proportions of the large DXF benchmark file: of every 20 entities 8 lines,
// 3 arcs, 3 closed polylines, 3 texts, 2 circles and a hatch with a hole;
// a handful of polylines selected. Arcs and circles carry the points the
// reader makes for them.
inline EntityList generated_drawing(int n) {
  Draw d;
  EntityList out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = d.next() * 200000, y = d.next() * 140000;
    const int kind = i % 20;
    std::shared_ptr<DrawingEntity> e;
    if (kind < 8) {
      e = std::make_shared<DrawingEntity>("LINE", i);
      const double len = 200 + d.next() * 4000;
      e->points = d.next() < 0.5 ? PointList{{x, y}, {x + len, y}} : PointList{{x, y}, {x, y + len}};
    } else if (kind < 11) {
      e = std::make_shared<DrawingEntity>("ARC", i);
      const double r = 50 + d.next() * 3000, sa = d.next() * 360, ea = d.next() * 360;
      e->points = arc_points(x, y, r, sa, ea);
      e->centroid = {x, y};
      e->arc_mut().arc_cx = x;
      e->arc_mut().arc_cy = y;
      e->arc_mut().arc_r = r;
      e->arc_mut().arc_sa = sa;
      e->arc_mut().arc_ea = ea < sa ? ea + 360 : ea;
    } else if (kind < 14) {
      e = std::make_shared<DrawingEntity>("LWPOLYLINE", i);
      const double w = 300 + d.next() * 3000, h = 300 + d.next() * 3000;
      e->points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      e->is_closed = true;
      e->area = w * h;
      e->centroid = {x + w / 2, y + h / 2};
      e->selected = i % 5000 == 11;
    } else if (kind < 17) {
      e = std::make_shared<DrawingEntity>("TEXT", i);
      e->points = {{x, y}};
      e->text_mut().text_content = i % 2 ? "洋室 6帖" : "W1820";
      e->text_mut().text_height = 250;
    } else if (kind < 19) {
      e = std::make_shared<DrawingEntity>("CIRCLE", i);
      const double r = 20 + d.next() * 300;
      e->points = circle_points(x, y, r);
      e->area = 3.141592653589793 * r * r;
      e->centroid = {x, y};
    } else {
      e = std::make_shared<DrawingEntity>("HATCH", i);
      e->points = {{x, y}, {x + 2000, y}, {x + 2000, y + 2000}, {x, y + 2000},
                   {x + 500, y + 500}, {x + 1500, y + 500}, {x + 1500, y + 1500}, {x + 500, y + 1500}};
      e->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
    }
    e->layer = kLayers[i % kLayers.size()].first;
    e->color = kLayers[i % kLayers.size()].second;
    out.push_back(e);
  }
  return out;
}

}  // namespace bench_drawing
