// Whether a figure's edges run back from its last point to its first.
#pragma once

#include "core/figures/figure_model.h"

#include <cmath>

namespace korvane {

// Circles, hatches, composed and measured regions are closed; a polyline is
// closed when it was read as closed, else when it has 3 or more points and
// its ends lie closer than `closure_tol` drawing units.
inline bool figure_edges_closed(const DrawingEntity& e, double closure_tol) {
  const std::string& t = e.entity_type;
  if (t == "CIRCLE" || t == "HATCH" || e.is_composed || e.is_measured_region) return true;
  if (t != "LWPOLYLINE" && t != "POLYLINE") return false;
  if (e.is_closed.value_or(false)) return true;
  if (e.points.size() < 3) return false;
  const PointF& a = e.points.front();
  const PointF& b = e.points.back();
  return std::hypot(b.x - a.x, b.y - a.y) < closure_tol;
}

}  // namespace korvane
