// Checks of a plan's whole-drawing regions against the rooms it was drawn
// with: each room held by exactly one region, at the room's area; no region
// larger than the largest room (none runs across a wall into the next room)
// and no two overlapping.
#pragma once

#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/picking/whole_drawing_composition.h"
#include "support/plan_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvane::testing {

// The regions the whole-drawing composition made (not measured, not made by a click).
inline EntityList automatic_regions(const EntityList& entities) {
  EntityList out;
  for (const EntityPtr& e : entities)
    if (e && !e->deleted && is_automatic_region(*e)) out.push_back(e);
  return out;
}

inline void expect_each_room_once(const EntityList& regions, const std::vector<CorpusRoom>& rooms,
                                  double rel = 1e-4) {
  double largest = 0.0;
  for (const CorpusRoom& room : rooms) {
    SCOPED_TRACE(room.name);
    const double want = outline_area(room.outline);
    largest = std::max(largest, want);
    std::size_t holding = 0;
    for (const EntityPtr& r : regions) {
      if (!_point_in_polygon(room.click.x, room.click.y, r->points)) continue;
      ++holding;
      EXPECT_NEAR(r->area, want, rel * want) << r->area / 1e6 << " m²";
    }
    EXPECT_EQ(holding, 1u);
  }
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const DrawingEntity& r = *regions[i];
    EXPECT_LE(r.area, largest * (1 + 1e-6)) << r.area / 1e6 << " m²";
    const geos::GeomPtr a = geos::make_polygon(r.points);
    for (std::size_t k = i + 1; k < regions.size(); ++k) {
      const geos::GeomPtr b = geos::make_polygon(regions[k]->points);
      const geos::GeomPtr both = geos::intersection(*a, *b);
      EXPECT_LT(both ? geos::area(*both) : 0.0, 1.0) << r.area / 1e6 << " m² and " << regions[k]->area / 1e6 << " m²";
    }
  }
}

}  // namespace korvane::testing
