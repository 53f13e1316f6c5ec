#include "core/figures/effective_vertices.h"

#include <cmath>
#include <functional>
#include <queue>
#include <vector>

namespace korvane {

namespace {

// Whether b, between a and c on the outline, is no corner.
bool is_removable(const PointF& a, const PointF& b, const PointF& c, double sin_tol) {
  const double px = b.x - a.x, py = b.y - a.y;
  const double qx = c.x - b.x, qy = c.y - b.y;
  const double lp = std::hypot(px, py);
  const double lq = std::hypot(qx, qy);
  if (lp < 1e-9 || lq < 1e-9) return true;
  const double cross = px * qy - py * qx;
  const double dot = px * qx + py * qy;
  return std::fabs(cross) / (lp * lq) < sin_tol && dot > 0.0;
}

}  // namespace

PointList simplify_collinear_points(std::span<const PointF> pts, double sin_tol, double close_tol) {
  PointList work(pts.begin(), pts.end());
  if (work.size() >= 4 &&
      std::hypot(work.front().x - work.back().x, work.front().y - work.back().y) < close_tol) {
    work.pop_back();
  }
  const int n = static_cast<int>(work.size());
  if (n <= 3) return work;

  // The points form a ring of links. Removing a point changes only the
  // verdicts of its two neighbours, so instead of rescanning from the start
  // after each removal, only those are queued again. Taking the smallest
  // queued index each time removes exactly the point a rescan from the start
  // would find first: every point not queued is known to be a corner.
  std::vector<int> prev(static_cast<std::size_t>(n)), next(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    prev[static_cast<std::size_t>(i)] = (i + n - 1) % n;
    next[static_cast<std::size_t>(i)] = (i + 1) % n;
  }
  std::vector<char> queued(static_cast<std::size_t>(n), 1), alive(static_cast<std::size_t>(n), 1);
  std::priority_queue<int, std::vector<int>, std::greater<int>> todo;
  for (int i = 0; i < n; ++i) todo.push(i);
  int remaining = n;
  while (remaining > 3 && !todo.empty()) {
    const int b = todo.top();
    todo.pop();
    const auto ub = static_cast<std::size_t>(b);
    queued[ub] = 0;
    if (!alive[ub]) continue;
    const int a = prev[ub], c = next[ub];
    if (!is_removable(work[static_cast<std::size_t>(a)], work[ub], work[static_cast<std::size_t>(c)], sin_tol)) {
      continue;
    }
    alive[ub] = 0;
    next[static_cast<std::size_t>(a)] = c;
    prev[static_cast<std::size_t>(c)] = a;
    --remaining;
    for (int nb : {a, c}) {
      if (!queued[static_cast<std::size_t>(nb)]) {
        queued[static_cast<std::size_t>(nb)] = 1;
        todo.push(nb);
      }
    }
  }
  PointList out;
  out.reserve(static_cast<std::size_t>(remaining));
  for (int i = 0; i < n; ++i) {
    if (alive[static_cast<std::size_t>(i)]) out.push_back(work[static_cast<std::size_t>(i)]);
  }
  return out;
}

}  // namespace korvane
