/*
 * Builds rectangles from pairs of lines that meet in an L, and gives them ids and a written
 * calculation basis. The ends of the free lines are grouped by nearness with a union-find, and
 * line pairs within a group are tested for layer, direction and size. What passes is sorted by
 * place, numbered, and thinned to the smallest rectangle of each line. Later steps refer to lines
 * and rectangles by their index in the working lists, so neither list may be reordered midway.
 */
#include "core/picking/rectangle_inference.h"

#include "core/format/number_format.h"
#include "core/geometry/disjoint_sets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvane {

namespace {

constexpr double kAxisTol = 1.0;
// Limit on the absolute cosine between the two lines: 0.1 lets the angle run from about 84.3 to
// 95.7 degrees.
constexpr double kRightAngleCos = 0.1;
constexpr double kShortestLine = 1.0;
constexpr double kShortestSide = 200.0;
constexpr double kLongestSide = 4000.0;
constexpr double kSmallestArea = 100000.0;
constexpr double kLargestArea = 10000000.0;
// Longest side over shortest: a 200 side goes with at most 1200.
constexpr double kElongation = 6.0;

// One end of a free line; `1 - which` is the index of the line's other end, which the pair test
// relies on.
struct End {
  std::size_t line;  // index into the free lines
  int which;         // 0 first point, 1 second point
  PointF p;
};

// Union-find over the ends; pairs within `tol` are found through a hash of
// cells of side `tol`, which joins exactly the pairs a sweep would.
std::vector<std::size_t> cluster_roots(const std::vector<End>& ends, double tol) {
  DisjointSets sets(ends.size());
  auto join = [&](std::size_t a, std::size_t b) { sets.unite(static_cast<int>(a), static_cast<int>(b)); };
  struct KeyHash {
    std::size_t operator()(const std::pair<long long, long long>& k) const {
      // splitmix64 over both cell numbers: neighbouring cells spread apart.
      std::uint64_t z = static_cast<std::uint64_t>(k.first) * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(k.second);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      return static_cast<std::size_t>(z ^ (z >> 31));
    }
  };
  // Each cell holds a chain of its ends: the map gives the newest, `next` the rest.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::unordered_map<std::pair<long long, long long>, std::size_t, KeyHash> head;
  std::vector<std::size_t> next(ends.size(), kNone);
  head.reserve(ends.size());
  // A zero, negative or NaN tolerance becomes 0 and takes the exact-match branch, since key_of
  // would divide by zero.
  const double cell = tol > 0.0 ? tol : 0.0;
  auto key_of = [&](PointF p) {
    return std::pair<long long, long long>{static_cast<long long>(std::floor(p.x / cell)),
                                           static_cast<long long>(std::floor(p.y / cell))};
  };
  if (cell <= 0.0) {
    // Only ends at the same place meet.
    std::map<std::pair<double, double>, std::size_t> first;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      auto [it, fresh] = first.emplace(std::pair{ends[i].p.x, ends[i].p.y}, i);
      if (!fresh) join(it->second, i);
    }
  } else {
    for (std::size_t i = 0; i < ends.size(); ++i) {
      const auto k = key_of(ends[i].p);
      // Ends within `tol` differ by at most one cell along each axis, so the 3 by 3 block around
      // the cell finds them. With tol 10, x = 9 and x = 11 lie in cells 0 and 1 and still meet.
      for (long long dx = -1; dx <= 1; ++dx) {
        for (long long dy = -1; dy <= 1; ++dy) {
          auto it = head.find({k.first + dx, k.second + dy});
          if (it == head.end()) continue;
          for (std::size_t j = it->second; j != kNone; j = next[j]) {
            // The block also holds ends farther apart than `tol`, so the true distance decides.
            // Joining is transitive: with tol 5, ends at x = 0, 4 and 8 form one cluster although
            // the outer two are 8 apart.
            if (std::hypot(ends[i].p.x - ends[j].p.x, ends[i].p.y - ends[j].p.y) <= tol) join(j, i);
          }
        }
      }
      // The end enters the table only after its own search, so each pair is looked at once and no
      // end meets itself.
      auto [it, fresh] = head.try_emplace(k, i);
      if (!fresh) {
        next[i] = it->second;
        it->second = i;
      }
    }
  }
  std::vector<std::size_t> roots(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) roots[i] = static_cast<std::size_t>(sets.find(static_cast<int>(i)));
  return roots;
}

bool axis_parallel(PointF a, PointF b) { return std::abs(a.x - b.x) < kAxisTol || std::abs(a.y - b.y) < kAxisTol; }

// Takes the sides as millimetres and the area as mm². Sides of 2000 and 1500 with an area of
// 3000000 give steps reading 2.0000 m, 1.5000 m and 3.0000 m², while `result` stays in mm².
FormulaRecord rectangle_formula(double w, double h, double area) {
  FormulaRecord f;
  f.formula_name = "矩形面積公式（L字推定）";
  f.formula_expr = "S = W × H";
  const std::string w_m = format_fixed(w / 1000.0, 4);
  const std::string h_m = format_fixed(h / 1000.0, 4);
  f.params = {{"W_mm", format_fixed(w, 1)}, {"H_mm", format_fixed(h, 1)}, {"W_m", w_m}, {"H_m", h_m}};
  f.steps = {"幅 = " + w_m + " m, 高さ = " + h_m + " m",
             "S = " + w_m + " × " + h_m + " = " + format_fixed(area / 1000000.0, 4) + " m²"};
  f.result = area;
  f.unit = "mm2";
  return f;
}

}  // namespace

bool is_inferred_rectangle(const DrawingEntity& e) {
  return e.entity_type.find("L字推定") != std::string::npos;
}

EntityList infer_rectangles(const EntityList& line_ents, const EntityList& existing_composed, double tol,
                            const EntityList& id_source) {
  // Lines that already bound a composed region are spent and start no rectangle.
  std::unordered_set<long long> taken;
  for (const EntityPtr& c : existing_composed) {
    if (c) taken.insert(c->source_ids.begin(), c->source_ids.end());
  }
  std::vector<const DrawingEntity*> free;
  for (const EntityPtr& l : line_ents) {
    if (!l || l->deleted || l->points.size() < 2 || taken.count(l->entity_id)) continue;
    free.push_back(l.get());
  }
  if (free.empty()) return {};

  std::vector<End> ends;
  ends.reserve(2 * free.size());
  for (std::size_t i = 0; i < free.size(); ++i) {
    ends.push_back({i, 0, free[i]->points[0]});
    ends.push_back({i, 1, free[i]->points[1]});
  }
  const std::vector<std::size_t> roots = cluster_roots(ends, tol);
  // Clusters in the order of their first end, members in end order.
  std::unordered_map<std::size_t, std::size_t> slot;
  std::vector<std::vector<std::size_t>> clusters;
  // The map serves for lookup only; walking the ends in order keeps the cluster order independent
  // of hashing.
  for (std::size_t i = 0; i < ends.size(); ++i) {
    auto [it, fresh] = slot.emplace(roots[i], clusters.size());
    if (fresh) clusters.emplace_back();
    clusters[it->second].push_back(i);
  }

  struct Made {
    EntityPtr rect;
    std::size_t l1, l2;
  };
  std::vector<Made> made;
  std::set<std::pair<std::size_t, std::size_t>> pairs;
  for (const auto& members : clusters) {
    if (members.size() < 2) continue;
    for (std::size_t a = 0; a < members.size(); ++a) {
      for (std::size_t b = a + 1; b < members.size(); ++b) {
        const End& e1 = ends[members[a]];
        const End& e2 = ends[members[b]];
        // Both ends of one short line can fall into the same cluster; a line makes no L with
        // itself.
        if (e1.line == e2.line) continue;
        const auto key = std::minmax(e1.line, e2.line);
        // Two lines may meet at more than one pair of ends. The key is stored only once a
        // rectangle is made, so a meeting that was refused does not block a later one.
        if (pairs.count(key)) continue;
        const DrawingEntity& L1 = *free[e1.line];
        const DrawingEntity& L2 = *free[e2.line];
        if (L1.layer != L2.layer) continue;
        const PointF s = e1.p;
        const PointF a_pt = L1.points[1 - e1.which];
        const PointF b_pt = L2.points[1 - e2.which];
        const PointF v1{a_pt.x - s.x, a_pt.y - s.y};
        // Measured from the second line's own end, not from `s`, so a gap within the tolerance
        // changes neither its length nor its direction.
        const PointF v2{b_pt.x - e2.p.x, b_pt.y - e2.p.y};
        const double len1 = std::hypot(v1.x, v1.y), len2 = std::hypot(v2.x, v2.y);
        // Must come before the cosine, which divides by both lengths.
        if (len1 < kShortestLine || len2 < kShortestLine) continue;
        if (!axis_parallel(L1.points[0], L1.points[1]) || !axis_parallel(L2.points[0], L2.points[1])) continue;
        // Two axis-parallel lines may also run along each other; their cosine is near 1 or -1 and
        // they are refused here.
        if (std::abs((v1.x * v2.x + v1.y * v2.y) / (len1 * len2)) > kRightAngleCos) continue;
        const double shorter = std::min(len1, len2), longer = std::max(len1, len2);
        const double area = len1 * len2;
        if (shorter < kShortestSide || longer > kLongestSide) continue;
        // The side limits alone are not enough: 200 × 400 gives 80000 and is too small, 200 × 500
        // gives exactly 100000 and passes, and 4000 × 3000 gives 12000000 and is too large.
        if (area < kSmallestArea || area > kLargestArea || longer / shorter > kElongation) continue;
        // The corner opposite `s`: the second line's direction carried to the far end of the
        // first.
        const PointF d{a_pt.x + v2.x, a_pt.y + v2.y};
        // Id 0 is a placeholder until the sorted order is known.
        auto r = std::make_shared<DrawingEntity>(INFERRED_RECT_TYPE, 0);
        r->layer = L1.layer;
        r->color = {80, 200, 80};
        r->points = {s, a_pt, d, b_pt, s};
        r->area = area;
        r->centroid = {(s.x + a_pt.x + d.x + b_pt.x) / 4.0, (s.y + a_pt.y + d.y + b_pt.y) / 4.0};
        r->is_composed = true;
        r->source_ids = {L1.entity_id, L2.entity_id};
        r->formula = rectangle_formula(len1, len2, area);
        made.push_back({std::move(r), e1.line, e2.line});
        pairs.insert(key);
      }
    }
  }
  if (made.empty()) return {};

  // Ids follow the rectangles' places, not the order they were found in.
  std::vector<std::tuple<double, double, double, std::size_t>> keys;
  keys.reserve(made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    const DrawingEntity& r = *made[i].rect;
    // Rounding to one decimal keeps tiny coordinate noise from changing the order, and with it the
    // ids.
    keys.emplace_back(round_to_decimals(r.centroid.x, 1), round_to_decimals(r.centroid.y, 1),
                      round_to_decimals(r.area, 1), i);
  }
  // The index is left out of the comparison, so rectangles with equal keys stay in the order they
  // were found.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
           std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
  });
  std::unordered_set<long long> used;
  for (const EntityPtr& e : id_source) {
    if (e && e->entity_id >= INFERRED_RECT_FIRST_ID) used.insert(e->entity_id);
  }
  // With 950000 and 950002 in use, three rectangles get 950001, 950003 and 950004. Rectangles
  // dropped below are numbered too, so the ids given out may have gaps.
  long long next = INFERRED_RECT_FIRST_ID;
  for (const auto& k : keys) {
    while (used.count(next)) ++next;
    made[std::get<3>(k)].rect->entity_id = next++;
  }

  // Each line keeps its smallest rectangle (the first of equal ones).
  std::vector<std::size_t> best_of_line(free.size(), made.size());
  std::vector<std::size_t> line_order;
  for (const auto& k : keys) {
    const std::size_t i = std::get<3>(k);
    for (std::size_t line : {made[i].l1, made[i].l2}) {
      std::size_t& best = best_of_line[line];
      if (best == made.size()) {
        best = i;
        line_order.push_back(line);
      } else if (made[i].rect->area < made[best].rect->area) {
        best = i;
      }
    }
  }
  EntityList out;
  std::unordered_set<std::size_t> emitted;
  for (std::size_t line : line_order) {
    const std::size_t i = best_of_line[line];
    // A rectangle stays when it is the smallest for at least one of its two lines, and is put out
    // once even when it is for both. A line can therefore be a source of two results: if A makes a
    // small one with B and a large one with C, the large one stays as the smallest of C.
    if (emitted.insert(i).second) out.push_back(made[i].rect);
  }
  return out;
}

}  // namespace korvane
