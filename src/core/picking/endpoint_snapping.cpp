/*
 * Joins nearly meeting line ends in one pass over a snapshot of their positions. The ends are
 * sorted into square cells first, each unmoved end then gathers its partners from the cells around
 * it, and the lines that changed get their derived values renewed last.
 */
#include "core/picking/endpoint_snapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace {

struct CellKey {
  long long x, y;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  std::size_t operator()(const CellKey& k) const {
      // splitmix64 over both cell numbers: neighbouring cells spread apart.
      std::uint64_t z = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(k.y);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

}  // namespace

int snap_line_endpoints(const EntityList& entities, double tol) {
  // Written as a negation so that a NaN tolerance is refused as well.
  if (!(tol > 0.0) || !std::isfinite(tol)) return 0;
  struct End {
    DrawingEntity* line;
    std::size_t index;
    PointF p;  // the position before any move
  };
  std::vector<End> ends;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->entity_type != "LINE") continue;
    for (std::size_t i = 0; i < e->points.size(); ++i) ends.push_back({e.get(), i, e->points[i]});
  }
  if (ends.size() < 2) return 0;

  std::unordered_map<CellKey, std::vector<std::size_t>, CellHash> cells;
  cells.reserve(ends.size());
  auto key_of = [tol](PointF p) {
    return CellKey{static_cast<long long>(std::floor(p.x / tol)), static_cast<long long>(std::floor(p.y / tol))};
  };
  for (std::size_t i = 0; i < ends.size(); ++i) cells[key_of(ends[i].p)].push_back(i);

  std::vector<char> moved(ends.size(), 0);
  std::vector<DrawingEntity*> touched;
  std::vector<std::size_t> near;
  int count = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // A moved end pulls nothing, which stops chains: with a tolerance of 1 and ends at 0, 0.8 and
    // 1.6, the second goes to 0 and the third stays.
    if (moved[i]) continue;
    const End& a = ends[i];
    const CellKey k = key_of(a.p);
    near.clear();
    // A cell is as wide as the tolerance, so partners lie at most one cell away: with 0.5, an end
    // at 0.9 is in cell 1 and its reach, 0.4 to 1.4, covers cells 0 to 2.
    for (long long dx = -1; dx <= 1; ++dx) {
      for (long long dy = -1; dy <= 1; ++dy) {
        auto it = cells.find({k.x + dx, k.y + dy});
        if (it == cells.end()) continue;
        for (std::size_t j : it->second) {
          // Earlier ends have had their turn, and the ends of one line never pull each other.
          if (j <= i || moved[j] || ends[j].line == a.line) continue;
          const double d = std::hypot(ends[j].p.x - a.p.x, ends[j].p.y - a.p.y);
          if (d > 0.0 && d <= tol) near.push_back(j);
        }
      }
    }
    std::sort(near.begin(), near.end());
    for (std::size_t j : near) {
      ends[j].line->points.mut()[ends[j].index] = a.p;
      moved[j] = 1;
      touched.push_back(ends[j].line);
      ++count;
    }
  }
  // A line with two moved ends is listed twice, which only repeats the same result. The box is
  // dropped because it belonged to the old points.
  for (DrawingEntity* line : touched) {
    double sx = 0.0, sy = 0.0;
    for (const PointF& p : line->points) sx += p.x, sy += p.y;
    const double n = static_cast<double>(line->points.size());
    line->centroid = {sx / n, sy / n};
    line->_bbox.reset();
  }
  return count;
}

}  // namespace korvane
