// The rooms of a whole floor plan: every face that the bounding lines and
// the opening closures of the line roles make, as a click in it would give
// it, kept when it is a room (not a wall band, a column square or a jamb
// piece). The whole-drawing composition and the room suggestion of plans
// offer these, so that neither offers a floor-board strip or a region
// across walls. Drawing units.
#pragma once

#include "core/figures/figure_model.h"
#include "core/picking/line_roles.h"
#include "core/picking/line_work_generation.h"

#include <future>
#include <memory>
#include <optional>
#include <span>
#include <set>
#include <string>
#include <vector>

namespace korvane {

// Smallest room (real-size mm²): column squares and jamb pieces are smaller.
inline constexpr double PLAN_ROOM_MIN_AREA_MM2 = 250000.0;
// A face no wider than a wall band (twice its area over its perimeter) is a wall piece.
inline constexpr double PLAN_ROOM_MIN_WIDTH_MM = 350.0;
// Above this many bounding segments the rooms are not made for the whole
// drawing (the line composition serves).
inline constexpr std::size_t PLAN_ROOMS_MAX_SEGMENTS = 30000;

// The room outlines of the plan, hidden layers left out, in a stable order
// (by the lowest corner). Needs GEOS; empty without it.
std::vector<PointList> plan_room_outlines(const LineRoles& roles, double mm_per_unit,
                                          const std::set<std::string>& hidden_layers);

// A line's id and ends, copied for a worker.
struct LineEnds {
  long long id = 0;
  PointF a;
  PointF b;
};

// The ids of the bounding lines among `lines` that run along the outline
// (within `tol`): the sources a region of the outline is known by.
std::vector<long long> outline_sources(const PointList& outline, std::span<const LineEnds> lines,
                                       const LineRoles& roles, double tol);

struct PlanRoomOutline {
  PointList ring;
  std::vector<long long> sources;
};

// The room outlines with their sources, from copies: any thread.
std::vector<PlanRoomOutline> plan_rooms_of(const LineRoles& roles, double mm_per_unit,
                                           const std::set<std::string>& hidden_layers,
                                           std::span<const LineEnds> lines);

// The room outlines of one line work, being made on a worker (or made).
struct PendingPlanRooms {
  std::uint64_t generation = 0;
  double mm_per_unit = 0.0;
  std::set<std::string> hidden_layers;
  std::shared_ptr<const LineRoles> roles;
  std::shared_future<std::vector<PlanRoomOutline>> outlines;
};

// Forgets the rooms kept for the canvas's line work; a worker still running
// is left to finish on its own.
void drop_plan_rooms(CanvasLineWork& work);

// True when the roles' worker of the present line work ended without roles
// (its classification failed): nothing is to be waited for.
bool line_roles_failed(const CanvasLineWork& work);

enum class PlanRoomsState : std::uint8_t {
  not_plan,  // no plan with walls (or too large, or another purpose): the line composition serves
  waiting,   // the roles or the rooms of the present line work are still on a worker
  ready,
};

struct PlanRoomsNow {
  PlanRoomsState state = PlanRoomsState::not_plan;
  // While waiting: whether the roles of the line work before the last edit
  // found walls (the answer is likely rooms).
  bool walls_likely = false;
  EntityList rooms;
};

struct CanvasModel;

// The plan's rooms as the canvas's automatic regions (new ids above the
// list's, sources the bounding lines along each outline), when the canvas
// measures rooms (purpose unspecified) on a drawing of `drawing_type`
// "plan" or "unknown" whose line roles find walls and hold no more than
// PLAN_ROOMS_MAX_SEGMENTS; not_plan otherwise (the line composition serves
// glass, sash, structure, other drawings and the largest plans).
// With `block` the roles and rooms are waited for here (or made here);
// without, neither is ever worked out on this thread: a worker makes the
// rooms from roles that are ready, and the answer waits until both are.
// The roles' worker is started by start_canvas_line_roles, not here.
PlanRoomsNow canvas_plan_rooms(CanvasModel& canvas, const std::string& drawing_type, bool block);

}  // namespace korvane
