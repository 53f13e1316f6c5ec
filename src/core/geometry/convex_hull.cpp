/*
 * Sorts the points by x, then y, and sweeps them twice over one stack, rightwards for the lower
 * chain and back for the upper.
 */
#include "core/geometry/convex_hull.h"

#include <algorithm>

namespace korvane {

namespace {
double cross(PointF o, PointF a, PointF b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
}  // namespace

PointList convex_hull(PointList p) {
  std::sort(p.begin(), p.end(), [](PointF a, PointF b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  PointList hull(2 * p.size());
  std::size_t k = 0;
  for (const PointF& q : p) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], q) <= 0) --k;
    hull[k++] = q;
  }
  // The bound lo protects the finished lower chain from popping; this sweep ends on the start
  // point again, which resize drops.
  for (std::size_t i = p.size() - 1, lo = k + 1; i-- > 0;) {
    while (k >= lo && cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  hull.resize(k - 1);
  return hull;
}

}  // namespace korvane
