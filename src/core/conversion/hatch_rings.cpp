/*
 * Cuts the flat point list of a multi-ring hatch back into separate rings and derives perimeters,
 * names, label edges and report lines from them. entity_rings is the gate: it checks the stored
 * ring ends against the points, and the entity-level functions build on its result. When it yields
 * nothing they yield nothing too, except entity_perimeter_mm, which then measures the points as
 * one closed outline.
 */
#include "core/conversion/hatch_rings.h"

#include "core/figures/area_math.h"
#include "core/figures/effective_vertices.h"
#include "core/format/number_format.h"

#include <cmath>

namespace korvane {

std::optional<RingList> entity_rings(const DrawingEntity& ent) {
  if (!ent.extra().hatch_ring_ends || ent.extra().hatch_ring_ends->size() < 2 || ent.points.empty()) return std::nullopt;
  const std::vector<int>& ends = *ent.extra().hatch_ring_ends;
  // The last end must equal the point count, which exposes ends left stale by an edit. The sign is
  // tested first because a negative value cast to size_t would turn into a huge one.
  if (ends.back() < 0 || static_cast<std::size_t>(ends.back()) != ent.points.size()) return std::nullopt;
  // Without exactly one flag per ring the flags are ignored and each ring counts as outer.
  const bool holes_usable = ent.extra().hatch_ring_holes && ent.extra().hatch_ring_holes->size() == ends.size();
  RingList rings;
  int s = 0;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    const int end = ends[k];
    // Ends must not decrease; one beyond the points can only be followed by
    // a smaller one, so it already means no ring list.
    if (end < s || static_cast<std::size_t>(end) > ent.points.size()) return std::nullopt;
    // Ends are exclusive: with ends 4 and 7 the rings are points 0 to 3 and 4 to 6.
    PointList ring(ent.points.begin() + s, ent.points.begin() + end);
    s = end;
    // A repeated first point is dropped so that later wrap-around loops do not see an edge of zero
    // length.
    if (ring.size() >= 2 && std::fabs(ring.back().x - ring.front().x) <= 1e-9 &&
        std::fabs(ring.back().y - ring.front().y) <= 1e-9) {
      ring.pop_back();
    }
    // The skip comes after `s` has moved on, and the flag is read by `k`, so a dropped ring shifts
    // neither the range nor the hole flag of those after it.
    if (ring.size() < 3) continue;
    rings.push_back({std::move(ring), holes_usable && (*ent.extra().hatch_ring_holes)[k]});
  }
  if (rings.empty()) return std::nullopt;
  return rings;
}

std::optional<RingList> entity_ring_display(const DrawingEntity& ent) {
  auto rings = entity_rings(ent);
  if (!rings) return std::nullopt;
  RingList out;
  for (HatchRing& r : *rings) {
    PointList eff = simplify_collinear_points(r.pts);
    // Simplifying may drop further rings, so an index into this list need not match one into
    // entity_rings.
    if (eff.size() >= 3) out.push_back({std::move(eff), r.is_hole});
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string ring_label(int outer_idx, bool is_hole, int n_outer, int hole_idx) {
  if (is_hole) return "穴" + std::to_string(hole_idx) + "（控除）";
  if (n_outer <= 1) return "外周";
  return "外周" + std::to_string(outer_idx);
}

std::vector<std::string> ring_labels(const RingList& rings) {
  std::vector<bool> holes;
  for (const HatchRing& r : rings) holes.push_back(r.is_hole);
  return ring_labels(holes);
}

std::vector<std::string> ring_labels(const std::vector<bool>& hole_flags) {
  int n_outer = 0;
  // The outer rings are counted beforehand, since the first one's name depends on whether others
  // follow. Flags outer, hole, outer give 外周1, 穴1（控除）, 外周2.
  for (bool h : hole_flags) n_outer += h ? 0 : 1;
  std::vector<std::string> out;
  int outer = 0, hole = 0;
  for (bool is_hole : hole_flags) {
    if (is_hole) {
      out.push_back(ring_label(outer, true, n_outer, ++hole));
    } else {
      out.push_back(ring_label(++outer, false, n_outer, hole));
    }
  }
  return out;
}

double ring_closed_length(std::span<const PointF> pts) {
  const std::size_t n = pts.size();
  if (n < 2) return 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    // The modulo adds the closing edge: a triangle with legs 3 and 4 measures 12.
    const PointF& b = pts[(i + 1) % n];
    total += std::hypot(b.x - a.x, b.y - a.y);
  }
  return total;
}

double entity_perimeter_mm(const DrawingEntity& ent) {
  if (auto rings = entity_rings(ent)) {
    double total = 0.0;
    for (const HatchRing& r : *rings) total += ring_closed_length(r.pts);
    return total;
  }
  if (ent.points.size() < 2) return 0.0;
  return ring_closed_length(ent.points);
}

std::optional<std::vector<RingEdge>> entity_ring_edges(const DrawingEntity& ent, bool simplify) {
  const auto rings = simplify ? entity_ring_display(ent) : entity_rings(ent);
  if (!rings) return std::nullopt;
  std::vector<RingEdge> edges;
  for (const HatchRing& r : *rings) {
    const std::size_t n = r.pts.size();
    if (n < 2) continue;
    PointF c{};
    for (const PointF& p : r.pts) {
      c.x += p.x;
      c.y += p.y;
    }
    c.x /= static_cast<double>(n);
    c.y /= static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      const PointF& a = r.pts[i];
      const PointF& b = r.pts[(i + 1) % n];
      // a + b - c is the mean reflected through the edge's midpoint. For a hole from (0, 0) to (2,
      // 2) the mean is (1, 1), and the edge (0, 0) to (2, 0) gets (1, -1), outside the hole.
      const PointF ref = r.is_hole ? PointF{a.x + b.x - c.x, a.y + b.y - c.y} : c;
      edges.push_back({a, b, ref});
    }
  }
  if (edges.empty()) return std::nullopt;
  return edges;
}

namespace {

std::string ring_summary(const RingList& rings) {
  int n_outer = 0, n_hole = 0;
  for (const HatchRing& r : rings) (r.is_hole ? n_hole : n_outer)++;
  if (n_hole == 0) return "ハッチング（外周 " + std::to_string(n_outer) + "）";
  return "ハッチング（外周 " + std::to_string(n_outer) + "・穴 " + std::to_string(n_hole) + "）";
}

}  // namespace

std::optional<std::string> entity_shape_ring_summary(const DrawingEntity& ent) {
  const auto rings = entity_rings(ent);
  if (!rings) return std::nullopt;
  return ring_summary(*rings);
}

std::optional<std::vector<std::string>> ring_formula_lines(const DrawingEntity& ent, std::string_view mode, double sf,
                                                           int dp) {
  const auto rings = entity_rings(ent);
  if (!rings) return std::nullopt;
  if (sf == 0.0 || !std::isfinite(sf)) sf = 1.0;
  std::vector<std::string> lines;
  lines.push_back("形状: " + ring_summary(*rings));
  lines.push_back("計算方法: 輪郭ごとに座標法（外周から穴を控除）");
  const std::vector<std::string> names = ring_labels(*rings);
  std::string expr;
  for (std::size_t k = 0; k < rings->size(); ++k) {
    const HatchRing& r = (*rings)[k];
    // Corners are counted on the simplified ring, while length and area use all its points.
    const std::size_t corners = simplify_collinear_points(r.pts).size();
    const double length_m = ring_closed_length(r.pts) * sf / 1000.0;
    // The factor is linear for lengths and squared for areas: with sf = 2, 1000 mm reads 2 m and
    // 1,000,000 mm² reads 4 m².
    const std::string area = format_area(std::fabs(_precision_shoelace(r.pts)) * sf * sf / 1e6, dp, mode);
    lines.push_back(names[k] + ": " + std::to_string(corners) + "角形  周長 = " + format_fixed(length_m, 3) +
                    " m  面積 = " + area + " m²");
    // The first term carries no plus sign, but a leading hole still needs its minus.
    if (k == 0) {
      expr = r.is_hole ? "−" + area : area;
    } else {
      expr += (r.is_hole ? " − " : " + ") + area;
    }
  }
  // The total comes from the stored area, not from adding up the rounded ring areas.
  lines.push_back("→ " + expr + " = " + format_area(ent.area * sf * sf / 1e6, dp, mode) + " m² (座標法)");
  return lines;
}

}  // namespace korvane
