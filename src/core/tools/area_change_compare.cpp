/*
 * Pairs the figures of two drawings by the nearness of their centroids and turns the pairs and
 * leftovers into a list of area differences. `compare` filters both lists, copies centroids and
 * areas into arrays with matching indexes, lets `pair_nearest` choose partners, and then records
 * changes, additions and removals in that order. `report_text` only formats that result. Pairing
 * is greedy: an earlier new figure takes its old partner first, so the order of the new list can
 * affect who pairs with whom.
 */
#include "core/tools/area_change_compare.h"

#include "core/format/number_format.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

namespace korvane::area_compare {

namespace {

bool finite_point(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double distance(const PointF& a, const PointF& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Cells whose width is a power of two at least the pairing distance: the
// quotient of a coordinate by the width is exact, so two points closer than
// the distance always lie in the same or neighbouring cells.
struct CellIndex {
  double width = 1.0;
  // Cleared when a finite point lies too far out for a cell number; the whole search then drops
  // the grid.
  bool usable = true;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;

  static constexpr double LIMIT = 4.0e18;  // cell numbers stay well inside long long

  // The casts to unsigned make negative cell numbers wrap in a defined way. Two cells may share a
  // key, which only adds candidates to a bucket and cannot hide one.
  static std::uint64_t key(long long cx, long long cy) {
    return (static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::uint64_t>(cy);
  }
  bool cell_of(const PointF& p, long long& cx, long long& cy) const {
    const double qx = std::floor(p.x / width), qy = std::floor(p.y / width);
    // This must come before the casts, because converting a double outside the range of long long
    // is undefined. The negated form also refuses NaN.
    if (!(std::fabs(qx) < LIMIT && std::fabs(qy) < LIMIT)) return false;
    cx = static_cast<long long>(qx);
    cy = static_cast<long long>(qy);
    return true;
  }
};

}  // namespace

std::vector<std::optional<std::size_t>> pair_nearest(const std::vector<PointF>& news, const std::vector<PointF>& olds,
                                                     double max_distance) {
  std::vector<std::optional<std::size_t>> out(news.size());
  // A zero, negative, NaN or infinite distance pairs nothing, and the logarithm below needs a
  // positive finite value.
  if (!(max_distance > 0.0) || !std::isfinite(max_distance) || olds.empty()) return out;

  CellIndex grid;
  // For a distance of 2000 the logarithm is about 10.97, rounded up to 11, so the cells are 2048
  // wide.
  grid.width = std::exp2(std::ceil(std::log2(max_distance)));
  while (grid.width < max_distance) grid.width *= 2.0;
  // Cell keys collide only by chance; each bucket holds the cell numbers'
  // points, and a candidate is always checked by its distance.
  for (std::size_t j = 0; j < olds.size() && grid.usable; ++j) {
    if (!finite_point(olds[j])) continue;
    long long cx = 0, cy = 0;
    if (!grid.cell_of(olds[j], cx, cy)) {
      grid.usable = false;
      break;
    }
    grid.cells[CellIndex::key(cx, cy)].push_back(j);
  }
  for (const PointF& p : news) {
    long long cx = 0, cy = 0;
    // New points are checked before pairing starts, so the choice between grid and full scan holds
    // for the whole loop and the later `cell_of` calls cannot fail.
    if (grid.usable && finite_point(p) && !grid.cell_of(p, cx, cy)) grid.usable = false;
  }

  std::vector<char> taken(olds.size(), 0);
  for (std::size_t i = 0; i < news.size(); ++i) {
    const PointF& p = news[i];
    if (!finite_point(p)) continue;
    std::size_t best = std::numeric_limits<std::size_t>::max();
    double best_d = 0.0;
    auto consider = [&](std::size_t j) {
      if (taken[j] || !finite_point(olds[j])) return;
      const double d = distance(p, olds[j]);
      // Strictly closer: two points exactly `max_distance` apart stay unpaired.
      if (!(d < max_distance)) return;
      // The index decides ties explicitly because the order within a bucket changes when taken
      // points are removed.
      if (best == std::numeric_limits<std::size_t>::max() || d < best_d || (d == best_d && j < best)) {
        best = j;
        best_d = d;
      }
    };
    if (grid.usable) {
      long long cx = 0, cy = 0;
      grid.cell_of(p, cx, cy);
      // Cells are at least as wide as the pairing distance, so a partner cannot lie beyond the
      // direct neighbours.
      for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy) {
          const auto it = grid.cells.find(CellIndex::key(cx + dx, cy + dy));
          if (it == grid.cells.end()) continue;
          for (std::size_t j : it->second) consider(j);
        }
    } else {
      // Coordinates beyond the cell numbers: every free point is tried.
      for (std::size_t j = 0; j < olds.size(); ++j) consider(j);
    }
    if (best == std::numeric_limits<std::size_t>::max()) continue;
    taken[best] = 1;
    out[i] = best;
    // `taken` already keeps a used point from being chosen; removing it from its bucket keeps
    // crowded cells from being rescanned.
    if (grid.usable) {
      long long cx = 0, cy = 0;
      grid.cell_of(olds[best], cx, cy);
      std::vector<std::size_t>& bucket = grid.cells[CellIndex::key(cx, cy)];
      for (std::size_t k = 0; k < bucket.size(); ++k) {
        if (bucket[k] != best) continue;
        // The last entry fills the gap, which avoids shifting the rest but gives up the bucket's
        // order.
        bucket[k] = bucket.back();
        bucket.pop_back();
        break;
      }
    }
  }
  return out;
}

EntityList comparable_old(const EntityList& figures) {
  EntityList out;
  for (const EntityPtr& e : figures)
    if (e && e->area > 0.0) out.push_back(e);
  return out;
}

EntityList comparable_new(const EntityList& figures) {
  EntityList out;
  for (const EntityPtr& e : figures)
    if (e && !e->deleted && e->area > 0.0) out.push_back(e);
  return out;
}

Result compare(const EntityList& old_figures, const EntityList& new_figures, const RealAreaFn& real_m2) {
  const EntityList olds = comparable_old(old_figures);
  const EntityList news = comparable_new(new_figures);
  auto m2 = [&](const DrawingEntity& e) { return real_m2 ? real_m2(e) : e.area / 1'000'000.0; };
  // Index i means the same figure in `news`, `new_c` and `new_m2`, and likewise for the old side;
  // the positions returned by the pairing rely on this.
  std::vector<PointF> old_c, new_c;
  std::vector<double> old_m2, new_m2;
  old_c.reserve(olds.size());
  new_c.reserve(news.size());
  old_m2.reserve(olds.size());
  new_m2.reserve(news.size());
  for (const EntityPtr& e : olds) {
    old_c.push_back(e->centroid);
    old_m2.push_back(m2(*e));
  }
  for (const EntityPtr& e : news) {
    new_c.push_back(e->centroid);
    new_m2.push_back(m2(*e));
  }
  const std::vector<std::optional<std::size_t>> pairs = pair_nearest(new_c, old_c);

  Result res;
  std::vector<char> old_paired(olds.size(), 0);
  std::vector<std::size_t> unpaired_new;
  for (std::size_t i = 0; i < news.size(); ++i) {
    if (!pairs[i]) {
      // Held back so that the added figures follow the changed pairs in the records.
      unpaired_new.push_back(i);
      continue;
    }
    old_paired[*pairs[i]] = 1;
    const double diff = new_m2[i] - old_m2[*pairs[i]];
    // 12.000 m² against 12.005 m² gives no record; 12.0 against 12.5 gives one of +0.5.
    if (std::fabs(diff) > CHANGE_TOLERANCE_M2) {
      res.records.push_back({Kind::Changed, olds[*pairs[i]], news[i], diff});
      ++res.changed;
    }
  }
  for (std::size_t i : unpaired_new) {
    res.records.push_back({Kind::Added, nullptr, news[i], new_m2[i]});
    ++res.added;
  }
  for (std::size_t j = 0; j < olds.size(); ++j) {
    if (old_paired[j]) continue;
    res.records.push_back({Kind::Removed, olds[j], nullptr, -old_m2[j]});
    ++res.removed;
  }
  // Only recorded differences are summed, so pairs within the tolerance add nothing to the total,
  // however many there are.
  for (const Record& r : res.records) res.total_diff_m2 += r.diff_m2;
  return res;
}

const char* kind_label(Kind kind) {
  switch (kind) {
    case Kind::Changed:
      return "変更";
    case Kind::Added:
      return "追加";
    case Kind::Removed:
      return "削除";
  }
  return "";
}

std::string report_text(const Result& result) {
  const FixedStyle signed_grouped{true, true};
  std::string text = "変更: " + std::to_string(result.changed) + "件\n追加: " + std::to_string(result.added) +
                     "件\n削除: " + std::to_string(result.removed) + "件\n\n面積差分合計: " +
                     format_fixed(result.total_diff_m2, 4, signed_grouped) + " m2";
  // Only the listing is cut off; the counts and the total above still cover the records left out.
  for (std::size_t k = 0; k < result.records.size() && k < LISTED_RECORDS; ++k) {
    const Record& r = result.records[k];
    // A removed record has no new figure, so its layer must come from the old one.
    const EntityPtr& shown = r.kind == Kind::Removed ? r.old_figure : r.new_figure;
    text += std::string("\n  ") + kind_label(r.kind) + " [" + (shown ? shown->layer : std::string()) +
            "]: " + format_fixed(r.diff_m2, 4, signed_grouped) + " m2";
  }
  return text;
}

}  // namespace korvane::area_compare
