/*
 * Finds places in a drawing where four axis-parallel lines frame a box of the same size as a given
 * sample. The samples are reduced to size templates, each tried in both orientations, while the
 * plain lines are split into horizontal and vertical segments and sorted by position, which the
 * binary searches depend on. The search then nests bottom, top, left and right edge, rejecting as
 * early as it can. An index holding existing regions, hand-drawn samples and the candidates made
 * so far keeps one place from being reported twice. A result limit and a step budget bound the
 * work, and reaching either returns what has been found.
 */
#include "core/geometry/manual_pattern_expander.h"

#include "core/figures/manual_shape.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// The floor keeps small sizes from getting a tolerance too narrow to match anything drawn slightly
// off.
double rel_tol(double v, double rel) {
  return std::max(ManualPatternExpander::REL_FLOOR, rel * v);
}

BoxSignature sig_of(const BBox& b) {
  return {(b.min_x + b.max_x) / 2.0, (b.min_y + b.max_y) / 2.0, b.max_x - b.min_x,
          b.max_y - b.min_y};
}

// Centres of the regions already there and of the candidates made. A
// duplicate lies within half the candidate's shorter side of it, and that
// side is at most the largest template short side plus its match tolerance
// (`reach`), so the neighbouring cells hold every possible duplicate.
class DuplicateIndex {
 public:
  explicit DuplicateIndex(double reach) : _cells(reach) {}

  void add(const BoxSignature& s) { _cells.add(s.cx, s.cy, s); }

  // Reach and tolerances come from the candidate, not from the stored box. A candidate of 400 by
  // 600 repeats a box whose centre is within 200 on both axes and, where the floor does not apply,
  // whose width is within 60 and height within 90. Its neighbour in a tight row is 400 away and
  // stays separate.
  bool is_duplicate(const BoxSignature& c) const {
    const double reach = 0.5 * std::min(c.w, c.h);
    const double tw = rel_tol(c.w, 0.15), th = rel_tol(c.h, 0.15);
    return _cells.any_near(c.cx, c.cy, [&](const BoxSignature& e) {
      return std::fabs(c.cx - e.cx) <= reach && std::fabs(c.cy - e.cy) <= reach &&
             std::fabs(c.w - e.w) <= tw && std::fabs(c.h - e.h) <= th;
    });
  }

 private:
  NeighbourCells<BoxSignature> _cells;
};

bool finite(PointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Tells whether a segment covers at least the share `cover` of the span a to b. With a span of 0
// to 100 and a cover of 0.8, a segment from 10 to 95 overlaps by 85 and passes. Overshooting the
// span does no harm, and a segment apart from it gives a negative overlap.
bool _covers(double seg_lo, double seg_hi, double a, double b, double cover) {
  const double span = b - a;
  // An empty, reversed or NaN span counts as not covered.
  if (!(span > 0.0)) return false;
  return std::min(seg_hi, b) - std::max(seg_lo, a) >= cover * span;
}

std::vector<SizeTemplate> ManualPatternExpander::extract_templates(
    const ManualShapePtrList& manual_shapes, const EntityList& selected_composed) {
  std::vector<SizeTemplate> raw;
  auto add_box = [&](const std::optional<BBox>& box) {
    if (!box) return;
    const double w = box->max_x - box->min_x, h = box->max_y - box->min_y;
    // Storing the shorter side first makes an upright and a lying sample the same template;
    // expand_by_edges() restores both orientations. Boxes of 1 or less on a side are no usable
    // size.
    if (w > 1.0 && h > 1.0) raw.push_back({std::min(w, h), std::max(w, h)});
  };
  for (const auto& ms : manual_shapes) {
    if (ms) add_box(_shape_bbox(*ms));
  }
  for (const EntityPtr& e : selected_composed) {
    if (e && e->points.size() >= 3) add_box(_bbox_of(e->points));
  }
  std::vector<SizeTemplate> kept;
  for (const SizeTemplate& s : raw) {
    // The first sample of a cluster stands for it and is never averaged with later ones. The order
    // therefore decides which size is searched, with hand-drawn shapes coming before selected
    // regions.
    const bool joins = std::any_of(kept.begin(), kept.end(), [&](const SizeTemplate& k) {
      return std::fabs(s.short_side - k.short_side) <= rel_tol(k.short_side, CLUSTER_REL) &&
             std::fabs(s.long_side - k.long_side) <= rel_tol(k.long_side, CLUSTER_REL);
    });
    if (!joins) kept.push_back(s);
  }
  return kept;
}

AxisSegments ManualPatternExpander::_collect_axis_segments(const EntityList& all_entities) {
  AxisSegments out;
  for (const EntityPtr& e : all_entities) {
    if (!e || !is_plain_drawing_line(*e)) continue;
    const PointF a = e->points.front(), b = e->points.back();
    if (!finite(a) || !finite(b)) continue;
    const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
    // A line that leans more than the tolerance on both axes, or is too short, goes into neither
    // list.
    if (dy <= AXIS_TOL_MM && dx > MIN_SEG_LEN_MM) {
      // The position is the mean of both ends and the extent is sorted, so the drawing direction
      // does not matter: (500, 10) to (0, 10) gives position 10, from 0 to 500.
      out.horizontal.push_back({(a.y + b.y) / 2.0, std::min(a.x, b.x), std::max(a.x, b.x)});
    } else if (dx <= AXIS_TOL_MM && dy > MIN_SEG_LEN_MM) {
      out.vertical.push_back({(a.x + b.x) / 2.0, std::min(a.y, b.y), std::max(a.y, b.y)});
    }
  }
  return out;
}

std::vector<BoxSignature> ManualPatternExpander::_existing_composed_sigs(
    const EntityList& all_entities) {
  std::vector<BoxSignature> out;
  for (const EntityPtr& e : all_entities) {
    if (!e || !e->is_composed || e->points.size() < 3) continue;
    if (const auto box = _bbox_of(e->points)) out.push_back(sig_of(*box));
  }
  return out;
}

EntityList ManualPatternExpander::expand(const ManualShapePtrList& manual_shapes,
                                         const EntityList& all_entities, const std::string& purpose,
                                         const EntityList& selected_composed,
                                         std::optional<double> max_area_mm2,
                                         std::size_t max_results) {
  return expand_by_edges(manual_shapes, all_entities, purpose, selected_composed, max_area_mm2,
                         max_results, DEFAULT_EDGE_COVER);
}

EntityList ManualPatternExpander::expand_by_edges(const ManualShapePtrList& manual_shapes,
                                                  const EntityList& all_entities,
                                                  const std::string& purpose,
                                                  const EntityList& selected_composed,
                                                  std::optional<double> max_area_mm2,
                                                  std::size_t max_results, double edge_cover,
                                                  std::size_t step_budget) {
  EntityList result;
  const std::vector<SizeTemplate> templates = extract_templates(manual_shapes, selected_composed);
  if (templates.empty() || max_results == 0) return result;
  AxisSegments axis = _collect_axis_segments(all_entities);
  auto& hs = axis.horizontal;
  auto& vs = axis.vertical;
  // A box needs two different lines in each direction.
  if (hs.size() < 2 || vs.size() < 2) return result;
  const auto by_at = [](const AxisSegment& p, const AxisSegment& q) { return p.at < q.at; };
  // Stable, so lines at the same position keep their drawing order and the candidates come out in
  // a repeatable order.
  std::stable_sort(hs.begin(), hs.end(), by_at);
  std::stable_sort(vs.begin(), vs.end(), by_at);

  struct Oriented {
    double w, h;
  };
  // A square template gives the same pair twice; the boxes found again on the second pass are
  // dropped as duplicates.
  std::vector<Oriented> sizes;
  double largest_short = 0.0;
  for (const SizeTemplate& t : templates) {
    sizes.push_back({t.short_side, t.long_side});
    sizes.push_back({t.long_side, t.short_side});
    largest_short = std::max(largest_short, t.short_side);
  }

  // The 0.5 matches the factor in DuplicateIndex::is_duplicate(). Raising that one alone would let
  // duplicates lie beyond the neighbouring cells.
  DuplicateIndex seen(0.5 * (largest_short + rel_tol(largest_short, MATCH_REL)));
  for (const BoxSignature& s : _existing_composed_sigs(all_entities)) seen.add(s);
  // The hand-drawn samples are entered too, so that their own places are not proposed again.
  for (const auto& ms : manual_shapes) {
    if (!ms) continue;
    if (const auto box = _shape_bbox(*ms)) seen.add(sig_of(*box));
  }

  // One count for all sizes together; every top, left and right line tried adds a step.
  std::size_t steps = 0;
  // First vertical line at or to the right of x; relies on `vs` being sorted by position.
  const auto vertical_from = [&](double x) {
    return std::lower_bound(vs.begin(), vs.end(), x,
                            [](const AxisSegment& s, double v) { return s.at < v; });
  };
  for (const Oriented& o : sizes) {
    if (result.size() >= max_results) break;
    const double w = o.w, h = o.h;
    // Tests the template size before any search, so a candidate itself may differ from it by the
    // match tolerance on each side.
    if (max_area_mm2 && w * h > *max_area_mm2) continue;
    const double tol_w = rel_tol(w, MATCH_REL), tol_h = rel_tol(h, MATCH_REL);

    for (std::size_t ib = 0; ib < hs.size(); ++ib) {
      const AxisSegment& bottom = hs[ib];
      // Lines closer than the least height can never be the top; the gap
      // grows along the sorted list, so they form a prefix.
      const auto first_top = std::partition_point(
          hs.begin() + static_cast<std::ptrdiff_t>(ib) + 1, hs.end(),
          [&](const AxisSegment& t) { return t.at - bottom.at < h - tol_h; });
      for (auto tit = first_top; tit != hs.end(); ++tit) {
        if (++steps > step_budget) return result;
        const AxisSegment& top = *tit;
        const double dy = top.at - bottom.at;
        // The gap to the bottom line only grows from here on, so no later line can be the top.
        if (dy > h + tol_h) break;
        // The stretch of x that bottom and top share; c1 is below c0 when they do not overlap.
        // With w = 400 and a cover of 0.8 they must share at least 320.
        const double c0 = std::max(bottom.lo, top.lo), c1 = std::min(bottom.hi, top.hi);
        if (!(c1 - c0 >= w * edge_cover)) continue;
        const double yb = bottom.at, yt = top.at;

        // The left edge may lie anywhere that leaves room for the width within the shared stretch.
        // With a stretch of 0 to 1000, w = 400 and a tolerance of 20, positions from -20 to 620
        // are tried.
        for (auto lit = vertical_from(c0 - tol_w); lit != vs.end() && lit->at <= c1 - w + tol_w;
             ++lit) {
          if (++steps > step_budget) return result;
          const AxisSegment& left = *lit;
          // Rejecting a short left line here saves the whole search for a right one.
          if (!_covers(left.lo, left.hi, yb, yt, edge_cover)) continue;
          const double xl = left.at;
          // With the left edge at 100, w = 400 and a tolerance of 20, the right edge is looked for
          // from 480 to 520.
          for (auto rit = vertical_from(xl + w - tol_w); rit != vs.end() && rit->at <= xl + w + tol_w;
               ++rit) {
            if (++steps > step_budget) return result;
            // The range can include the left line itself when the tolerance is as large as the
            // width, which the tolerance floor allows for small templates.
            if (rit == lit) continue;
            const AxisSegment& right = *rit;
            if (!_covers(right.lo, right.hi, yb, yt, edge_cover)) continue;
            const double xr = right.at;
            // Only now is the real width known, so bottom and top are each checked against xl to
            // xr here.
            if (!_covers(bottom.lo, bottom.hi, xl, xr, edge_cover) ||
                !_covers(top.lo, top.hi, xl, xr, edge_cover)) {
              continue;
            }
            const BBox box{xl, yb, xr, yt};
            const BoxSignature sig = sig_of(box);
            if (seen.is_duplicate(sig)) continue;
            // The first box found claims the place. Double lines close together frame nearly the
            // same box several times, and the later ones are dropped.
            seen.add(sig);
            // The ids run on from FIRST_ID without gaps, because the list only grows and its size
            // is read before the push.
            result.push_back(
                make_box_candidate(box, FIRST_ID + static_cast<long long>(result.size()), purpose));
            if (result.size() >= max_results) return result;
          }
        }
      }
    }
  }
  return result;
}

}  // namespace korvane
