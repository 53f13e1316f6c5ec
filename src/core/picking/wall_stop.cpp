/*
 * Grows a room from the clicked face by walking to neighbouring faces until walls, openings or the
 * next room stop it, then returns the union of the faces reached. The seed is settled first,
 * including a possible step out to a face that encloses it, because the later thresholds are
 * relative to the seed's area and size class. Face areas and thicknesses go through two caches
 * shared by all steps. Each exit leaves its reason in the record, which is empty on plain success,
 * and the region is set only on the two successful exits.
 */
#include "core/picking/wall_stop.h"

#include "core/picking/face_measures.h"

#include <limits>
#include <set>
#include <vector>

namespace korvane {

WallStopResult wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double t_wall,
                              const WallStopParams& p) {
  WallStopResult out;
  WallStopRecord& rec = out.record;
  // The negated comparison also turns away a NaN t_wall; a bad wall thickness is reported under
  // the same reason as an empty face list.
  if (faces.empty() || !(t_wall > 0.0)) {
    rec.why = "no_faces";
    return out;
  }
  std::optional<std::size_t> seed = seed_index(faces, click, p.tol);
  if (!seed) {
    rec.why = "no_seed";
    return out;
  }
  const std::size_t n_faces = faces.size();
  // The value -1 marks a face not yet measured, so only faces that the rules look at cost a GEOS
  // call.
  std::vector<double> area_cache(n_faces, -1.0), thick_cache(n_faces, -1.0);
  auto area_of = [&](std::size_t i) {
    if (area_cache[i] < 0.0) {
      try {
        area_cache[i] = geos::area(*faces[i]);
      } catch (const geos::GeosError&) {
        // A face whose area cannot be measured counts as 0: it is never room-sized and adds
        // nothing to the running total.
        area_cache[i] = 0.0;
      }
    }
    return area_cache[i];
  };
  auto thick_of = [&](std::size_t i) {
    if (thick_cache[i] < 0.0) thick_cache[i] = face_thickness(*faces[i]);
    return thick_cache[i];
  };

  // A click on a wall, fitting, mullion or sliver: the rule does not guess the room.
  if (thick_of(*seed) <= t_wall) {
    rec.why = "band";
    return out;
  }
  auto room_sized = [&](std::size_t i) {
    return p.room_area > 0.0 && p.room_nb_ratio > 0.0 && area_of(i) >= p.room_area;
  };
  bool room_seed = room_sized(*seed);
  rec.room_seed = room_seed;

  FaceAdjacency adj(faces);

  // Enclose step: out of a desk or mat into the room face that has it as a hole.
  if (p.enclose_min > 0.0 && area_of(*seed) >= p.enclose_min) {
    // Seed and record change only after the search loop, so a GEOS failure during the search
    // leaves the original seed in force.
    try {
      std::optional<std::size_t> ring;
      for (std::size_t j : adj.neighbours(*seed)) {
        // Among the neighbours that enclose the click and are thicker than a wall, the one with
        // the smallest area wins.
        if (thick_of(j) > t_wall && _encloses(*faces[j], click) && (!ring || area_of(j) < area_of(*ring))) ring = j;
      }
      if (ring) {
        rec.enclose_step = true;
        rec.seed0_area = area_of(*seed);
        seed = ring;
        room_seed = room_sized(*seed);
        rec.room_seed = room_seed;
      }
    } catch (const geos::GeosError&) {
    }
  }
  const std::size_t s = *seed;
  const double seed_area = area_of(s);

  if (room_seed && p.wall_frac > 0.0) {
    rec.has_open_frac = true;
    try {
      const double perimeter = geos::length(*faces[s]);
      if (perimeter > 0.0) {
        double open = 0.0;
        // The open share is the part of the perimeter that borders faces thicker than a wall: 10
        // of a perimeter of 40 gives 0.25. It is only recorded here and takes effect after the
        // spread.
        for (std::size_t j : adj.neighbours(s)) {
          if (thick_of(j) > t_wall) open += adj.shared_length(s, j);
        }
        rec.open_frac = open / perimeter;
      }
    } catch (const geos::GeosError&) {
    }
  }

  // Depth-first spread.
  std::set<std::size_t> visited = {s};
  std::vector<std::size_t> order = {s};
  // A face in this set is barred for the rest of the spread. Faces stopped by the opening rule
  // stay out of it, so another visited face with a longer common edge can still take them in.
  std::set<std::size_t> refused;
  std::vector<std::size_t> stack = {s};
  double total = seed_area;
  const double limit = p.box_area > 0.0 ? 0.6 * p.box_area : std::numeric_limits<double>::infinity();
  int n_edge = 0;
  int n_rx = 0;
  while (!stack.empty()) {
    const std::size_t i = stack.back();
    stack.pop_back();
    for (std::size_t j : adj.neighbours(i)) {
      if (visited.count(j) || refused.count(j)) continue;
      const double thick_j = thick_of(j);
      if (thick_j <= t_wall || _encloses(*faces[j], click)) {
        refused.insert(j);
        continue;
      }
      const double shared = adj.shared_length(i, j);
      if (room_seed && area_of(j) >= p.room_nb_ratio * seed_area) {
        // The next room, unless it is a strip of this one cut off by a single line.
        const bool small_enough = p.ratio_exc_gamma <= 0.0 || area_of(j) <= p.ratio_exc_gamma * seed_area;
        // Take a seed area of 100, a neighbour ratio of 0.5, a gamma of 1.5 and a beta of 3. A
        // neighbour of area 60 reaches the ratio but stays below 150, so with a thickness of 2 it
        // is let through when the shared edge is at least 6 long.
        if (p.ratio_exc_beta > 0.0 && small_enough && shared >= p.ratio_exc_beta * thick_j) {
          ++n_rx;
        } else {
          refused.insert(j);
          continue;
        }
      }
      // An opening such as a door: not entered from here, maybe from elsewhere.
      const double alpha = room_seed ? p.edge_alpha : p.edge_small;
      // With an alpha of 1.8 and a neighbour 10 thick, a shared edge under 18 counts as an
      // opening. The counter counts attempts, so one face can raise it several times.
      if (alpha > 0.0 && shared < alpha * thick_j) {
        ++n_edge;
        continue;
      }
      visited.insert(j);
      order.push_back(j);
      stack.push_back(j);
      total += area_of(j);
      // The sum of face areas is tested during the walk, so a leak ends the spread before any
      // union is built.
      if (total > limit) {
        rec.why = "leak";
        return out;
      }
      // The seed is part of the count: a max_faces of 4000 allows the seed and 3999 more.
      if (static_cast<int>(visited.size()) > p.max_faces) {
        rec.why = "too_many";
        return out;
      }
    }
  }

  geos::GeomPtr region;
  double region_area = 0.0;
  try {
    std::vector<const GEOSGeometry*> parts;
    parts.reserve(order.size());
    for (std::size_t i : order) parts.push_back(faces[i]);
    geos::GeomPtr merged = geos::union_of(parts);
    region = fill_holes(merged.get(), click);
    if (region) region_area = geos::area(*region);
  } catch (const geos::GeosError&) {
    region.reset();
  }
  if (!region || !(region_area > 0.0)) {
    rec.why = "no_region";
    return out;
  }
  if (face_thickness(*region) <= t_wall) {
    rec.why = "band";
    return out;
  }
  // The area measured after fill_holes() can differ from the running sum, so the limit is applied
  // again to the finished region.
  if (p.box_area > 0.0 && region_area > limit) {
    rec.why = "leak";
    return out;
  }
  bool covers = false;
  try {
    geos::GeomPtr pt = geos::make_point(click);
    // A click on the region's edge is not contained but has distance 0, so it passes when a pick
    // tolerance is set.
    covers = geos::contains(*region, *pt) || (p.tol > 0.0 && geos::distance(*region, *pt) <= p.tol);
  } catch (const geos::GeosError&) {
    covers = false;
  }
  if (!covers) {
    rec.why = "off";
    return out;
  }
  // The counters are stored only when their rule is switched on, so a stored 0 means that the rule
  // ran and did not fire, while an absent value means it was off.
  if (p.edge_alpha > 0.0 || p.edge_small > 0.0) rec.n_edge = n_edge;
  if (p.ratio_exc_beta > 0.0) rec.n_rx = n_rx;
  rec.seed_area = seed_area;
  rec.seed_thick = thick_of(s);

  // A room-sized seed that is mostly walled in is returned alone even though the spread went
  // further: an open share of 0.25 with a wall_frac of 0.3 ends here. n_joined keeps the number of
  // faces that the spread had gathered, seed included.
  if (room_seed && p.wall_frac > 0.0 && rec.open_frac && *rec.open_frac <= p.wall_frac && order.size() > 1) {
    geos::GeomPtr alone = fill_holes(faces[s], click);
    // The faces are borrowed, so the result has to be an owned geometry; the clone serves when
    // fill_holes() gives nothing.
    out.region = alone ? std::move(alone) : geos::clone(*faces[s]);
    rec.why = "wallfrac";
    rec.n = 1;
    rec.n_joined = static_cast<int>(order.size());
    return out;
  }
  rec.why.clear();
  rec.n = static_cast<int>(order.size());
  out.region = std::move(region);
  return out;
}

}  // namespace korvane
