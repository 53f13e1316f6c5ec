// The rooms of a whole floor plan: every face that the bounding lines and
// the opening closures of the line roles make, as a click in it would give
// it, kept when it is a room (not a wall band, a column square or a jamb
// piece). The whole-drawing composition and the room suggestion of plans
// offer these, so that neither offers a floor-board strip or a region
// across walls. Drawing units.
#pragma once

#include "core/figures/figure_model.h"
#include "core/picking/line_roles.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace korvane {

// Smallest room (real-size mm²): column squares and jamb pieces are smaller.
inline constexpr double PLAN_ROOM_MIN_AREA_MM2 = 250000.0;
// A face no wider than a wall band (twice its area over its perimeter) is a wall piece.
inline constexpr double PLAN_ROOM_MIN_WIDTH_MM = 350.0;
// Above this many bounding segments the rooms are not made for the whole
// drawing on the window's thread (the line composition serves).
inline constexpr std::size_t PLAN_ROOMS_MAX_SEGMENTS = 30000;

// The room outlines of the plan, hidden layers left out, in a stable order
// (by the lowest corner). Needs GEOS; empty without it.
std::vector<PointList> plan_room_outlines(const LineRoles& roles, double mm_per_unit,
                                          const std::set<std::string>& hidden_layers);

// The ids of the bounding lines of `entities` that run along the outline
// (within `tol`): the sources a region of the outline is known by.
std::vector<long long> outline_sources(const PointList& outline, const EntityList& entities, const LineRoles& roles,
                                       double tol);

class CanvasModel;

// The plan's rooms as the canvas's automatic regions (new ids above the
// list's, sources the bounding lines along each outline), when the canvas
// measures rooms (purpose unspecified) on a drawing of `drawing_type`
// "plan" or "unknown" whose line roles find walls and hold no more than
// PLAN_ROOMS_MAX_SEGMENTS; none otherwise (the line composition serves
// glass, sash, structure, other drawings and the largest plans).
std::optional<EntityList> canvas_plan_rooms(CanvasModel& canvas, const std::string& drawing_type);

}  // namespace korvane
