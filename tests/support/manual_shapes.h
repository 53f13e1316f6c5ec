// Manual shapes made in code for the tests.
#pragma once

#include "core/figures/manual_shape.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace korvane::testing {

// A closed axis-parallel rectangle with its area and basis computed.
inline std::shared_ptr<ManualShape> closed_rect_shape(long long id, double x, double y, double w, double h) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  s->closed = true;
  s->compute_area();
  return s;
}

// A 4000 × 2000 rectangle whose top edge (4000, 2000) → (0, 2000) is an arc
// of r 2500 about (2000, 500) (outward) or (2000, 3500) (inward): chord
// 4000, half angle asin(0.8), so its segment is r²(θ − sinθ)/2 with
// θ = 2 asin(0.8) and sinθ = 0.96. `dx` moves the whole shape along x.
inline constexpr double ARCHED_R = 2500.0;
inline double arched_theta() { return 2 * std::asin(0.8); }
inline double arched_segment_mm2() { return ARCHED_R * ARCHED_R / 2 * (arched_theta() - 0.96); }
inline std::shared_ptr<ManualShape> arched_rect_shape(long long id, bool outward = true, double dx = 0.0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{dx, 0}, {dx + 4000, 0}, {dx + 4000, 2000}, {dx, 2000}};
  const double a = std::atan2(1500.0, 2000.0) * 180.0 / std::numbers::pi;
  if (outward) s->arc_edges.set({2, 3}, {dx + 2000, 500, ARCHED_R, a, 180.0 - a});
  else s->arc_edges.set({2, 3}, {dx + 2000, 3500, ARCHED_R, -a, -(180.0 - a)});
  s->closed = true;
  s->compute_area();
  return s;
}

}  // namespace korvane::testing
