/*
 * Grows a sash outline from the face under a click and returns the union of the faces taken. The
 * seed and, for a band seed, the leaves beside it form a core; thin bands are absorbed around it,
 * then neighbours of the core's height are added, with bands absorbed again after each round. A
 * refusal returns null and leaves its reason in the record. The canvas entry point converts the
 * band thickness to drawing units and turns exceptions into such a refusal.
 */
#include "core/picking/sash_frame.h"

#include "core/picking/face_measures.h"
#include "core/picking/face_rule_knobs.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace korvane {

namespace {

// The faces taken so far, in the order taken, with a membership test.
struct FaceSet {
  // Keeps unions and neighbour walks in a repeatable order; `members` only answers whether a face
  // is held.
  std::vector<std::size_t> order;
  std::set<std::size_t> members;
  bool has(std::size_t i) const { return members.count(i) != 0; }
  void add(std::size_t i) {
    if (members.insert(i).second) order.push_back(i);
  }
  std::size_t size() const { return order.size(); }
};

geos::GeomPtr union_of_set(std::span<const GEOSGeometry* const> faces, const FaceSet& s) {
  std::vector<const GEOSGeometry*> parts;
  parts.reserve(s.size());
  for (std::size_t i : s.order) parts.push_back(faces[i]);
  return geos::union_of(parts);
}

}  // namespace

geos::GeomPtr sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click, double t_frame,
                                        const SashFrameParams& p, SashFrameRecord* info) {
  SashFrameRecord local;
  SashFrameRecord& rec = info ? *info : local;
  // Fields written before the refusal, such as the seed's area, stay in the record.
  auto fail = [&](const char* why) {
    rec.why = why;
    return geos::GeomPtr{};
  };
  // Written as a negated comparison so that a NaN thickness is refused too.
  if (faces.empty() || !(t_frame > 0.0)) return fail("no_faces");
  const std::optional<std::size_t> seed = seed_index(faces, click, p.tol);
  if (!seed) return fail("no_seed");

  // Thickness is measured on first need and kept; -1 means not measured yet.
  std::vector<double> thick(faces.size(), -1.0);
  auto is_band = [&](std::size_t i) {
    if (thick[i] < 0.0) thick[i] = face_thickness(*faces[i]);
    return thick[i] <= t_frame;
  };
  const bool seed_band = is_band(*seed);
  rec.seed_band = seed_band;
  rec.seed_area = geos::area(*faces[*seed]);
  if (p.band_seed_only && !seed_band) return fail("leaf_seed");

  FaceAdjacency adj(faces);
  FaceSet core;
  core.add(*seed);
  // A click on a band takes the leaves touching it into the core; a click on a leaf starts from
  // that leaf alone.
  if (seed_band) {
    for (std::size_t j : adj.neighbours(*seed)) {
      if (!is_band(j)) core.add(j);
    }
    if (core.size() == 1) return fail("band_only");
  }
  // The core is kept apart because its height is the reference later; absorbed bands must not
  // change it.
  FaceSet set = core;

  // Frame bands join while the outline stays one near-rectangular polygon;
  // the frame of a transom or of the next window would break it and stays out.
  auto absorb_bands = [&]() {
    geos::GeomPtr outline;
    try {
      // Made anew on each call, since leaves may have joined since the last one.
      outline = union_of_set(faces, set);
    } catch (const geos::GeosError&) {
      return;
    }
    bool added = true;
    for (int pass = 0; pass < 40 && added; ++pass) {
      added = false;
      // A copy, because add() appends to `order` during the walk and could invalidate its
      // iterators. Bands added now have their own neighbours tried in the next pass.
      const std::vector<std::size_t> start = set.order;
      for (std::size_t i : start) {
        for (std::size_t j : adj.neighbours(i)) {
          if (set.has(j) || !is_band(j)) continue;
          try {
            const GEOSGeometry* pair[] = {outline.get(), faces[j]};
            geos::GeomPtr grown = geos::union_of(pair);
            // A band refused here is tried again in a later pass, when the grown outline may fit
            // it better.
            if (geos::type_id(*grown) != GEOS_POLYGON || rect_fill(*grown) < p.fill_min) continue;
            set.add(j);
            outline = std::move(grown);
            added = true;
          } catch (const geos::GeosError&) {
            continue;
          }
          // Stops the growth just past the limit; the loop over the leaves reports it as too_many
          // at its next check.
          if (static_cast<int>(set.size()) > p.max_faces) return;
        }
      }
    }
  };
  absorb_bands();

  BBox ref;
  try {
    ref = geos::envelope(*union_of_set(faces, core));
  } catch (const geos::GeosError&) {
    return fail("union_error");
  }
  // A core 2000 high allows 20 units at the bottom edge and 20 at the top, each tested by itself;
  // the floor keeps a flat core from giving a zero tolerance.
  const double htol = std::max(p.height_tol * (ref.max_y - ref.min_y), 1e-6);

  bool added = true;
  // Each round reaches the leaves touching the faces held so far. The frame bands absorbed after
  // it bridge to the next window, whose leaves the following round can then take.
  for (int pass = 0; pass < 20 && added; ++pass) {
    added = false;
    const std::vector<std::size_t> start = set.order;
    for (std::size_t i : start) {
      for (std::size_t j : adj.neighbours(i)) {
        if (set.has(j) || is_band(j)) continue;
        try {
          const BBox b = geos::envelope(*faces[j]);
          if (std::abs(b.min_y - ref.min_y) <= htol && std::abs(b.max_y - ref.max_y) <= htol) {
            set.add(j);
            added = true;
          }
        } catch (const geos::GeosError&) {
        }
      }
    }
    if (static_cast<int>(set.size()) > p.max_faces) return fail("too_many");
    if (added) absorb_bands();
  }
  // Only a leaf seed gets here alone; a lone band seed was refused above.
  if (set.size() == 1) return fail("seed_only");

  geos::GeomPtr candidate;
  try {
    candidate = union_of_set(faces, set);
  } catch (const geos::GeosError&) {
    return fail("union_error");
  }
  if (geos::is_empty(*candidate) || geos::type_id(*candidate) != GEOS_POLYGON) return fail("not_polygon");
  // A union above the maximum is taken to have spread past the sash.
  if (p.max_area > 0.0 && geos::area(*candidate) > p.max_area) return fail("leak");
  // Clears a reason left from an earlier use of the same record.
  rec.why.clear();
  rec.n = static_cast<int>(set.size());
  return candidate;
}

geos::GeomPtr canvas_sash_leaf_frame_candidate(const CanvasModel& canvas, std::span<const GEOSGeometry* const> faces,
                                               PointF click, double x, double y, double tol, double max_area,
                                               SashFrameRecord* info, bool band_seed_only) {
  try {
    // At 10 mm per unit the 150 mm band becomes 15 drawing units.
    const double t_frame = SASH_FRAME_BAND_MM / _real_mm_per_unit_at(canvas, x, y);
    // Written before the rule runs, so it is known even when the rule refuses.
    if (info) info->t_frame = t_frame;
    SashFrameParams p;
    p.tol = tol;
    p.max_area = max_area;
    p.band_seed_only = band_seed_only;
    return sash_leaf_frame_candidate(faces, click, t_frame, p, info);
  } catch (const std::exception& e) {
    if (info) info->why = "error:" + failure_class_name(e);
    return nullptr;
  }
}

std::string _sash_frame_policy(const std::optional<std::string>& override_value) {
  const std::string value = _knob_text(override_value, "KORVANE_S4_POLICY");
  return value.empty() ? "badbase" : value;
}

}  // namespace korvane
