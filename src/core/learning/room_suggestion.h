// The headless half of the room suggestion on plans: the overlap measure
// of two regions, the removal of rooms found twice, the take-over of a
// click composition's outline, and the texts of the no-room box and of the
// result panel. The window runs the detection and the refinement.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/room_faces.h"
#include "core/geos/geos_api.h"

#include <cstddef>
#include <optional>
#include <string>

namespace korvane {

// The polygon of a region's outline (outer ring with its holes when the
// region carries rings), rebuilt by a zero-width buffer when invalid; null
// when it is empty or cannot be built. GEOS must be available.
geos::GeomPtr region_polygon(const DrawingEntity& e);

// Intersection area ÷ union area, or nothing when the union has no area.
std::optional<double> overlap_ratio(const GEOSGeometry& a, const GEOSGeometry& b);

// Rooms with a name first, larger area first within each part; a room
// whose overlap ratio with one already kept is at least `limit` is
// dropped, as is one without a usable polygon. The kept rooms in that
// order, or `rooms` unchanged when none is kept.
EntityList drop_repeated_rooms(const EntityList& rooms, double limit = 0.9);

// When both outlines are valid polygons with a union of some area and an
// overlap ratio of at least `limit`, `room` takes the region's points,
// rings, area, centroid, a new bounding box and (when it has one) its
// calculation basis; answers whether it did.
bool take_region_outline(DrawingEntity& room, const DrawingEntity& region, double limit = 0.8);

// The lines of the box that reports no room, from the stage records of the
// plain and the exploded diagnosis (nothing when it did not run).
std::string no_room_text(const std::optional<RoomStageRecord>& plain, const std::optional<RoomStageRecord>& exploded);

// The result panel's rich text for `rooms` rooms of which `named` have a name.
std::string room_panel_html(std::size_t rooms, std::size_t named);

}  // namespace korvane
