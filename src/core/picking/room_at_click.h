// The room at a click on a floor plan: the face that the bounding lines and
// the opening closures of the line roles make around the point. The search
// starts in a box of a few metres around the click and grows until the
// face found lies wholly inside the box (its line work then is complete),
// so a room larger than the view is still found. Drawing units.
#pragma once

#include "core/geos/geos_api.h"
#include "core/picking/line_roles.h"

#include <set>
#include <string>

namespace korvane {

// Half side of the first search box (real-size mm).
inline constexpr double ROOM_SEARCH_HALF_MM = 3000.0;
// Most segments one search reads; a larger box stops the growth.
inline constexpr std::size_t ROOM_SEARCH_MAX_SEGMENTS = 60000;

// The smallest face of the bounding lines and closures (hidden layers left
// out) around `click`, its holes dropped; null when none closes. The search
// first tries a box fitted to the walls around the click, doubled while it
// is small against the first search box (the same face, found from fewer
// lines); `fitted_first_box` false starts at the first search box. Needs
// GEOS.
geos::GeomPtr room_face_at(const LineRoles& roles, PointF click, double mm_per_unit,
                           const std::set<std::string>& hidden_layers, bool fitted_first_box = true);

// The room a face of the bounding lines gives: its outer ring (columns
// standing in the room are no part of the outline); null for a face that
// is mostly hole (a wall band around rooms) or not a polygon.
geos::GeomPtr room_outline_of_face(const GEOSGeometry& face);

}  // namespace korvane
