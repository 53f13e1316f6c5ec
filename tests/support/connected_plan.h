// A plan of 60 rooms whose walls are one connected line work of 20,000
// LINEs: the wall lines of a 10 × 6 grid of rooms, each wall drawn in many
// pieces (as converted and edited plans are), the whole placed off the
// millimetre grid. Every room's area is known by construction.
#pragma once

#include "core/figures/figure_model.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace korvane::testing {

struct PlanRoom {
  double x0, y0, x1, y1;  // the room's rectangle
  double area() const { return (x1 - x0) * (y1 - y0); }
  PointF inside() const { return {(x0 + x1) / 2 + 0.37, (y0 + y1) / 2 + 0.29}; }
};

struct ConnectedPlan {
  EntityList entities;
  std::vector<PlanRoom> rooms;
};

inline ConnectedPlan connected_plan(int n_lines = 20000) {
  const double ox = 12345.678, oy = 6789.012;
  const double widths[10] = {4500, 3640, 2730, 5460, 4095, 3185, 4550, 2275, 3640, 5005};
  const double heights[6] = {3640, 2730, 4550, 3185, 2275, 4095};
  std::vector<double> xs{ox}, ys{oy};
  for (double w : widths) xs.push_back(xs.back() + w);
  for (double h : heights) ys.push_back(ys.back() + h);

  ConnectedPlan plan;
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 10; ++i) plan.rooms.push_back({xs[i], ys[j], xs[i + 1], ys[j + 1]});
  }
  // Every grid edge between two crossings, each split at fixed
  // pseudo-random points into pieces so that the lines add up to n_lines.
  struct Edge {
    PointF a, b;
  };
  std::vector<Edge> edges;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) edges.push_back({{xs[i], ys[j]}, {xs[i], ys[j + 1]}});
  }
  for (std::size_t j = 0; j < ys.size(); ++j) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) edges.push_back({{xs[i], ys[j]}, {xs[i + 1], ys[j]}});
  }
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  long long id = 0;
  const int per_edge = n_lines / static_cast<int>(edges.size());
  int extra = n_lines - per_edge * static_cast<int>(edges.size());
  for (const Edge& e : edges) {
    const int pieces = per_edge + (extra-- > 0 ? 1 : 0);
    std::vector<double> cuts{0.0, 1.0};
    for (int k = 1; k < pieces; ++k) cuts.push_back((k + 0.3 * (next() - 0.5)) / pieces);
    std::sort(cuts.begin(), cuts.end());
    PointF from = e.a;
    for (int k = 1; k <= pieces; ++k) {
      const PointF to = k == pieces ? e.b : PointF{e.a.x + (e.b.x - e.a.x) * cuts[k], e.a.y + (e.b.y - e.a.y) * cuts[k]};
      auto l = std::make_shared<DrawingEntity>("LINE", id++);
      l->layer = "壁";
      l->points = {from, to};
      l->centroid = {(from.x + to.x) / 2, (from.y + to.y) / 2};
      plan.entities.push_back(std::move(l));
      from = to;
    }
  }
  // A room name in each room, as plans have.
  for (const PlanRoom& r : plan.rooms) {
    auto t = std::make_shared<DrawingEntity>("TEXT", id++);
    t->points = {{r.x0 + 300, r.y0 + 300}};
    t->centroid = t->points[0];
    t->text_mut().text_content = "洋室";
    plan.entities.push_back(std::move(t));
  }
  return plan;
}

}  // namespace korvane::testing
