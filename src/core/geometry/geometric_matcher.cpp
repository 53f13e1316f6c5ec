/*
 * Finds further places of hand-traced shapes by letting drawing lines vote for translations. The
 * usable lines are read once and bucketed by quantised direction and length, and all traced shapes
 * then share these buckets. For each traced shape, the lines around its box form a template, each
 * template line votes for the offsets to its bucket mates, and offsets with enough votes become
 * box candidates, strongest first. One list of occupied centres runs through the whole call, so
 * earlier shapes and copies block later ones.
 */
#include "core/geometry/geometric_matcher.h"

#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace korvane {

namespace {

// Coordinates beyond this are unreadable input, not drawing geometry; they
// would overflow the integer keys.
constexpr double kCoordLimit = 1e15;

bool readable(PointF p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < kCoordLimit &&
         std::fabs(p.y) < kCoordLimit;
}

struct PairHash {
  std::size_t operator()(const std::pair<long long, long long>& k) const {
    const auto a = static_cast<std::uint64_t>(k.first), b = static_cast<std::uint64_t>(k.second);
    return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ULL ^ (b + 0x7F4A7C15ULL + (a << 6)));
  }
};

using Key = std::pair<long long, long long>;

// Values match by cell, not by distance: with q = 2, 100.9 gives 50 and 101.1 gives 51.
long long quantise(double v, double q) { return static_cast<long long>(round_half_even(v / q)); }

}  // namespace

std::pair<long long, long long> GeometricMatcher::_seg_key(double ang, double length) {
  return {quantise(ang, ANGLE_Q), quantise(length, LEN_Q)};
}

std::vector<MatcherSegment> GeometricMatcher::_collect_segments(const EntityList& all_entities) {
  std::vector<MatcherSegment> out;
  for (const EntityPtr& e : all_entities) {
    if (!e || !is_plain_drawing_line(*e)) continue;
    const PointF a = e->points.front(), b = e->points.back();
    if (!readable(a) || !readable(b)) continue;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (!(length >= 1.0)) continue;
    out.push_back({line_direction_deg(dx, dy), length, (a.x + b.x) / 2.0, (a.y + b.y) / 2.0});
  }
  return out;
}

EntityList GeometricMatcher::find_copies(const ManualShapePtrList& manual_shapes,
                                         const EntityList& all_entities, const std::string& purpose,
                                         std::optional<double> max_area_mm2,
                                         std::size_t max_results, double coverage) {
  EntityList copies;
  const std::vector<MatcherSegment> segs = _collect_segments(all_entities);
  if (segs.size() < 4 || max_results == 0) return copies;

  // Runs parallel to segs: the same index addresses a line and its key, and the buckets store that
  // index.
  std::vector<Key> keys(segs.size());
  std::unordered_map<Key, std::vector<std::uint32_t>, PairHash> by_key;
  for (std::uint32_t i = 0; i < segs.size(); ++i) {
    keys[i] = _seg_key(segs[i].angle, segs[i].length);
    by_key[keys[i]].push_back(i);
  }

  std::vector<PointF> taken;  // centres of traced shapes and of copies made
  // Filled for all shapes before the search starts, so a copy of the first shape cannot land on
  // one traced later.
  for (const auto& ms : manual_shapes) {
    if (!ms) continue;
    if (const auto box = _shape_bbox(*ms)) {
      taken.push_back({(box->min_x + box->max_x) / 2.0, (box->min_y + box->max_y) / 2.0});
    }
  }

  struct Vote {
    Key offset;
    std::size_t votes = 0;
    // SIZE_MAX stands for no voter yet; 0 would swallow the vote of the first template line.
    std::size_t last_voter = SIZE_MAX;
  };
  for (const auto& ms : manual_shapes) {
    if (copies.size() >= max_results) break;
    if (!ms) continue;
    const auto box = _shape_bbox(*ms);
    if (!box) continue;
    const double w = box->max_x - box->min_x, h = box->max_y - box->min_y;
    if (!(w > 1.0) || !(h > 1.0)) continue;
    if (max_area_mm2 && w * h > *max_area_mm2) continue;

    // A box 100 wide accepts midpoints up to 11 outside either side, so lines drawn on or just
    // beyond the traced edge still count.
    const double mx = 0.1 * w + 1.0, my = 0.1 * h + 1.0;
    std::vector<std::uint32_t> tmpl;
    for (std::uint32_t i = 0; i < segs.size(); ++i) {
      const MatcherSegment& s = segs[i];
      if (s.mx < box->min_x - mx || s.mx > box->max_x + mx || s.my < box->min_y - my ||
          s.my > box->max_y + my) {
        continue;
      }
      // The count includes the line itself, so a key held once has no other line to point to. The
      // upper bound limits the voting work per template line.
      const std::size_t n = by_key[keys[i]].size();
      if (n >= 2 && n <= VOTE_FREQ_MAX) tmpl.push_back(i);
    }
    if (tmpl.size() < 3) continue;

    // Each template line votes once for an offset however many lines of its
    // key land there, so every template line weighs the same.
    std::vector<Vote> votes;
    std::unordered_map<Key, std::size_t, PairHash> vote_index;
    for (std::size_t t = 0; t < tmpl.size(); ++t) {
      const MatcherSegment& ts = segs[tmpl[t]];
      for (const std::uint32_t d : by_key[keys[tmpl[t]]]) {
        const Key off{quantise(segs[d].mx - ts.mx, OFFSET_Q), quantise(segs[d].my - ts.my, OFFSET_Q)};
        auto [it, added] = vote_index.try_emplace(off, votes.size());
        if (added) votes.push_back({off});
        Vote& v = votes[it->second];
        // Comparing with the last voter is enough, because all votes of one template line are cast
        // before the next line starts.
        if (v.last_voter == t) continue;
        v.last_voter = t;
        ++v.votes;
      }
    }
    // Offsets with equal votes stay in the order first seen, which keeps the choice of copies and
    // their ids repeatable.
    std::stable_sort(votes.begin(), votes.end(),
                     [](const Vote& a, const Vote& b) { return a.votes > b.votes; });

    const double threshold = coverage * static_cast<double>(tmpl.size());
    const double radius = NEAR_REL * std::min(w, h);
    const double cx = (box->min_x + box->max_x) / 2.0, cy = (box->min_y + box->max_y) / 2.0;
    for (const Vote& v : votes) {
      // The votes are sorted, so no later offset can pass. With coverage 0.7 and 5 template lines
      // the threshold is 3.5, so 4 votes are needed.
      if (static_cast<double>(v.votes) < threshold) break;
      // Every template line finds itself in its own bucket, so the zero offset gets a vote from
      // each.
      if (v.offset.first == 0 && v.offset.second == 0) continue;
      // The shift is a multiple of the cell size: a measured 1501.2 falls in cell 751 and moves
      // the box by 1502.
      const double ox = static_cast<double>(v.offset.first) * OFFSET_Q;
      const double oy = static_cast<double>(v.offset.second) * OFFSET_Q;
      const PointF moved{cx + ox, cy + oy};
      const bool near = std::any_of(taken.begin(), taken.end(), [&](PointF c) {
        return std::fabs(moved.x - c.x) <= radius && std::fabs(moved.y - c.y) <= radius;
      });
      // One real copy can spread its votes over neighbouring cells; the best of them claims the
      // place and the rest are dropped here.
      if (near) continue;
      const BBox moved_box{box->min_x + ox, box->min_y + oy, box->max_x + ox, box->max_y + oy};
      copies.push_back(
          make_box_candidate(moved_box, FIRST_ID + static_cast<long long>(copies.size()), purpose));
      taken.push_back(moved);
      if (copies.size() >= max_results) break;
    }
  }
  return copies;
}

}  // namespace korvane
