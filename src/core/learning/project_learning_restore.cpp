/*
 * Pairs stored accept records with composed regions in two passes. The first keeps the usable
 * entities with their real-size area and files them in a hash grid. The second walks the records
 * in order, searches the nine cells around each and marks the region it takes, so earlier records
 * get first choice.
 */
#include "core/learning/project_learning_restore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace korvane {

namespace {

struct Candidate {
  std::size_t index;
  double x, y, real_area;
  bool taken = false;
};

// Only the low 32 bits of cy enter the key, so far-apart cells can share one; the distance test
// drops such strangers.
long long cell_key(long long cx, long long cy) { return (cx << 32) ^ (cy & 0xffffffffLL); }

}  // namespace

std::vector<RestoreMatch> match_accept_records(const std::vector<AcceptRecord>& records, const EntityList& entities,
                                               const std::function<double(const DrawingEntity&)>& learn_scale,
                                               double radius, double tolerance) {
  std::vector<RestoreMatch> out;
  if (records.empty() || !(radius > 0.0)) return out;
  std::vector<Candidate> cands;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const DrawingEntity* e = entities[i].get();
    if (!e || !e->is_composed || e->deleted || !(e->area > 0.0)) continue;
    if (!std::isfinite(e->centroid.x) || !std::isfinite(e->centroid.y)) continue;
    // A missing, throwing, non-finite or non-positive scale counts as 1, so the drawing-unit area
    // is then compared as it stands.
    double s = 1.0;
    try {
      s = learn_scale ? learn_scale(*e) : 1.0;
    } catch (...) {
      s = 1.0;
    }
    if (!(s > 0.0) || !std::isfinite(s)) s = 1.0;
    cands.push_back({i, e->centroid.x, e->centroid.y, e->area * s * s});
  }
  if (cands.empty()) return out;
  auto cell_of = [radius](double v) { return static_cast<long long>(std::floor(v / radius)); };
  std::unordered_map<long long, std::vector<std::size_t>> grid;
  grid.reserve(cands.size());
  for (std::size_t k = 0; k < cands.size(); ++k) grid[cell_key(cell_of(cands[k].x), cell_of(cands[k].y))].push_back(k);

  for (std::size_t r = 0; r < records.size(); ++r) {
    const AcceptRecord& rec = records[r];
    if (!std::isfinite(rec.cx) || !std::isfinite(rec.cy)) continue;
    const long long cx = cell_of(rec.cx), cy = cell_of(rec.cy);
    std::size_t best = cands.size();
    double best_d = std::numeric_limits<double>::infinity();
    // A cell is as wide as the radius, so a centroid within the radius lies at most one cell away
    // on either axis.
    for (long long gx = cx - 1; gx <= cx + 1; ++gx) {
      for (long long gy = cy - 1; gy <= cy + 1; ++gy) {
        const auto it = grid.find(cell_key(gx, gy));
        if (it == grid.end()) continue;
        for (std::size_t k : it->second) {
          const Candidate& c = cands[k];
          if (c.taken) continue;
          const double d = std::hypot(c.x - rec.cx, c.y - rec.cy);
          if (d > radius) continue;
          // With tolerance 0.05, a record of 100 and a region of 96 differ by 4, within the
          // allowed 5, and match; a region of 94 differs by 6 and does not.
          if (rec.area_mm2 > 0.0 &&
              std::abs(c.real_area - rec.area_mm2) > tolerance * std::max(c.real_area, rec.area_mm2))
            continue;
          if (d < best_d || (d == best_d && best < cands.size() && c.index < cands[best].index)) {
            best = k;
            best_d = d;
          }
        }
      }
    }
    if (best < cands.size()) {
      cands[best].taken = true;
      out.push_back({r, cands[best].index});
    }
  }
  return out;
}

}  // namespace korvane
