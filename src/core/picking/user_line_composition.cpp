/*
 * Pulls nearly meeting ends of user lines onto common points, and separately judges whether a
 * composed region has a plausible size and shape. The merge works in phases: it settles the
 * tolerance, collects the first and last point of each usable line, groups them through a disjoint
 * set and writes each group's mean back. Grouping reads the positions before anything is written,
 * so the result does not depend on which group moves first.
 */
#include "core/picking/user_line_composition.h"

#include "core/geometry/disjoint_sets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace korvane {

void merge_user_line_endpoints(const EntityList& user_lines, double merge_tol) {
  if (user_lines.size() < 2) return;
  double tol = merge_tol;
  double shortest = std::numeric_limits<double>::infinity();
  for (const EntityPtr& l : user_lines) {
    if (!l || l->points.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < l->points.size(); ++i) {
      const double d = std::hypot(l->points[i + 1].x - l->points[i].x, l->points[i + 1].y - l->points[i].y);
      // Zero-length segments are skipped because they would pull the tolerance down to 0 and stop
      // ends that are apart from merging.
      if (d > 0.0) shortest = std::min(shortest, d);
    }
  }
  // With a merge_tol of 5 and a shortest segment of 10 the tolerance becomes 3. If no positive
  // segment exists, shortest stays infinite and merge_tol is used as given.
  if (std::isfinite(shortest)) tol = std::min(tol, 0.3 * shortest);

  struct End {
    DrawingEntity* line;
    std::size_t index;
  };
  std::vector<End> ends;
  for (const EntityPtr& l : user_lines) {
    if (!l || l->points.size() < 2) continue;
    ends.push_back({l.get(), 0});
    ends.push_back({l.get(), l->points.size() - 1});
  }
  if (ends.size() < 2) return;

  DisjointSets sets(ends.size());
  auto find = [&](std::size_t i) { return static_cast<std::size_t>(sets.find(static_cast<int>(i))); };
  const double tol2 = tol * tol;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const PointF a = ends[i].line->points[ends[i].index];
    for (std::size_t j = i + 1; j < ends.size(); ++j) {
      const PointF b = ends[j].line->points[ends[j].index];
      const double dx = a.x - b.x, dy = a.y - b.y;
      if (dx * dx + dy * dy <= tol2) {
        // Groups grow by chaining: with a tolerance of 5, ends at x = 0, 4 and 8 form one group
        // and all move to 4, although the outer two are 8 apart.
        sets.unite(static_cast<int>(i), static_cast<int>(j));
      }
    }
  }
  // Means are taken over the positions before any end moves.
  std::vector<PointF> before(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) before[i] = ends[i].line->points[ends[i].index];
  std::vector<std::vector<std::size_t>> groups(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) groups[find(i)].push_back(i);
  for (const auto& g : groups) {
    if (g.size() < 2) continue;
    double sx = 0.0, sy = 0.0;
    for (std::size_t i : g) sx += before[i].x, sy += before[i].y;
    const PointF mean{sx / static_cast<double>(g.size()), sy / static_cast<double>(g.size())};
    for (std::size_t i : g) {
      ends[i].line->points.mut()[ends[i].index] = mean;
      // The stored box belongs to the old end position and has to be dropped whenever a point
      // moves.
      ends[i].line->_bbox.reset();
    }
  }
}

bool is_valid_composed(const DrawingEntity& c, double area_limit, double bounds_area) {
  if (c.points.size() < 3) return false;
  // Written as a negation so that a NaN area fails here; a plain test for a negative area would
  // let it through.
  if (!(c.area >= 0.0)) return false;
  if (!(c.area < area_limit)) return false;
  double x0 = c.points[0].x, x1 = x0, y0 = c.points[0].y, y1 = y0;
  for (const PointF& p : c.points) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const double box = (x1 - x0) * (y1 - y0);
  if (!(box > 0.0)) return false;
  if (bounds_area > 0.0 && !(box < 0.3 * bounds_area)) return false;
  // A region of area 20 in a 10 by 10 box gives 0.2 and fails as a sliver; an area of 50 gives 0.5
  // and passes.
  return c.area / box >= 0.3;
}

}  // namespace korvane
