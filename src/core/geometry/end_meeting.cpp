/*
 * Closes small gaps by moving loose ends of LINE and ARC figures onto the nearest end of another
 * figure within a tolerance. Ends are gathered, counted by exact coordinates to find the unshared
 * ones, and hashed into a grid of tolerance-sized cells that limits the search. Moved figures are
 * replaced by copies in the returned list, which keeps the input's order and length.
 */
#include "core/geometry/end_meeting.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace {

// p follows the end when it moves, so it can differ from the point stored in the input figure.
struct End {
  std::size_t figure;  // index into the line work
  bool last;           // the figure's last point, else its first
  PointF p;
};

struct KeyHash {
  std::size_t operator()(const std::pair<long long, long long>& k) const {
    return std::hash<long long>()(k.first) * 1000003u ^ std::hash<long long>()(k.second);
  }
};

// Ends of figures that fail this test neither move nor serve as targets.
bool movable_type(const DrawingEntity& e) {
  return !e.deleted && e.points.size() >= 2 && (e.entity_type == "LINE" || e.entity_type == "ARC");
}

}  // namespace

// Half a millimetre in drawing units, capped at a ten-thousandth of the diagonal: with unit_mm 1
// and a diagonal of 1000, the cap of 0.1 wins over 0.5.
double end_meeting_tolerance(double unit_mm, double extent_diag) {
  if (!(unit_mm > 0.0) || !std::isfinite(unit_mm)) unit_mm = 1.0;
  const double half_mm = 0.5 / unit_mm;
  if (!(extent_diag > 0.0) || !std::isfinite(extent_diag)) return half_mm;
  return std::min(half_mm, extent_diag * 1e-4);
}

EntityList meet_near_ends(const EntityList& line_work, double tol) {
  EntityList out = line_work;
  if (!(tol > 0.0) || !std::isfinite(tol)) return out;

  std::vector<End> ends;
  ends.reserve(line_work.size() * 2);
  for (std::size_t i = 0; i < line_work.size(); ++i) {
    const DrawingEntity& e = *line_work[i];
    if (!movable_type(e)) continue;
    for (bool last : {false, true}) {
      const PointF p = last ? e.points.back() : e.points.front();
      if (std::isfinite(p.x) && std::isfinite(p.y)) ends.push_back({i, last, p});
    }
  }
  if (ends.size() < 2) return out;

  // Ends that share their exact coordinates already meet.
  std::unordered_map<std::pair<long long, long long>, int, KeyHash> exact;
  auto bits = [](PointF p) {
    long long x = 0, y = 0;
    const double px = p.x == 0.0 ? 0.0 : p.x, py = p.y == 0.0 ? 0.0 : p.y;  // -0 is 0
    static_assert(sizeof(double) == sizeof(long long));
    std::memcpy(&x, &px, sizeof x);
    std::memcpy(&y, &py, sizeof y);
    return std::pair<long long, long long>{x, y};
  };
  for (const End& e : ends) ++exact[bits(e.p)];

  std::unordered_map<std::pair<long long, long long>, std::vector<std::size_t>, KeyHash> cells;
  // Cell indices are clamped well inside the integer range, so a far-flung
  // end neither overflows the conversion nor the neighbour steps; the
  // distance test below decides whether two ends meet.
  auto cell = [tol](PointF p) {
    auto index = [](double v) { return static_cast<long long>(std::clamp(std::floor(v), -4.0e18, 4.0e18)); };
    return std::pair<long long, long long>{index(p.x / tol), index(p.y / tol)};
  };
  for (std::size_t k = 0; k < ends.size(); ++k) cells[cell(ends[k].p)].push_back(k);

  // Loose arc ends first, then loose line ends.
  std::vector<std::size_t> loose;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    // A figure whose first and last points coincide counts twice here, so its ends are not loose
    // either.
    if (exact[bits(ends[k].p)] == 1) loose.push_back(k);
  }
  std::stable_partition(loose.begin(), loose.end(),
                        [&](std::size_t k) { return line_work[ends[k].figure]->entity_type == "ARC"; });

  std::vector<bool> settled(ends.size(), false);  // moved, or the target of a move
  std::unordered_map<std::size_t, std::shared_ptr<DrawingEntity>> copies;
  for (std::size_t k : loose) {
    if (settled[k]) continue;
    const End& me = ends[k];
    const DrawingEntity& fig = *line_work[me.figure];
    const PointF other_end = me.last ? fig.points.front() : fig.points.back();
    const auto c = cell(me.p);
    std::size_t best = ends.size();
    double best_d = std::numeric_limits<double>::infinity();
    // Ends within tol differ by at most one cell per axis, so nine cells suffice: with tol 0.5, x
    // = 10.2 falls in cell 20 and x = 10.6 in cell 21.
    for (long long dx = -1; dx <= 1; ++dx) {
      for (long long dy = -1; dy <= 1; ++dy) {
        const auto it = cells.find({c.first + dx, c.second + dy});
        if (it == cells.end()) continue;
        for (std::size_t j : it->second) {
          const End& them = ends[j];
          if (them.figure == me.figure) continue;
          const double d = std::hypot(them.p.x - me.p.x, them.p.y - me.p.y);
          // Equal distances keep the candidate found first.
          if (!(d <= tol) || d >= best_d) continue;
          if (them.p == other_end) continue;  // the figure would shrink to a point
          best = j;
          best_d = d;
        }
      }
    }
    if (best == ends.size() || best_d == 0.0) continue;
    settled[k] = true;
    // The target must stay put from now on, or moving it later would reopen the gap just closed.
    settled[best] = true;
    // One copy per figure, so when both ends move the second change joins the first.
    auto& copy = copies[me.figure];
    if (!copy) copy = std::make_shared<DrawingEntity>(fig);
    PointList& pts = copy->points.mut();
    (me.last ? pts.back() : pts.front()) = ends[best].p;
    // Later ends measure their distance to the new position.
    ends[k].p = ends[best].p;
  }
  for (auto& [i, copy] : copies) out[i] = std::move(copy);
  return out;
}

}  // namespace korvane
