// What the user changed in the drawing since it was loaded: figures added,
// moved and deleted, judged against the canvas's load-time baseline (the
// largest entity id, the point lists and the ids already deleted at load).
// The DXF output and the project file both read it.
#pragma once

#include "core/figures/figure_model.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <unordered_map>

namespace korvane {

struct CanvasModel;

namespace edit_diff {

struct EditDiff {
  // Created after loading (id above the load-time largest id), deleted ones included.
  EntityList added;
  // Present at load, not deleted, points differ from the load-time points.
  EntityList modified;
  // Present at load and deleted since (not those already deleted at load).
  EntityList deleted;
  // The entries of `deleted` that had been moved before.
  EntityList deleted_moved;
};

// Point lists by entity id; a baseline shares each figure's buffer until the
// figure is edited.
using PointsById = std::unordered_map<long long, EntityPoints>;

// The edits of the canvas, in the canvas's entity order. Composed regions
// and restored measured regions are never included.
EditDiff collect(const CanvasModel& canvas);

// The load-time point lists by entity id (the line points kept by older
// baselines only when no full point baseline exists).
PointsById original_points_of(const CanvasModel& canvas);

// The entity types whose area follows their vertices after a move.
inline constexpr std::array<std::string_view, 2> AREA_TYPES{"LWPOLYLINE", "POLYLINE"};

// Neither a composed region nor a measured region put back from a project.
bool is_edit_target(const DrawingEntity& e);

// A non-deleted added entity, a moved or a deleted drawing entity exists.
bool has_geometry_edits(const CanvasModel& canvas);
// Non-deleted added + modified + deleted.
int count_geometry_edits(const CanvasModel& canvas);

// The stored records: "add" for an added entity, "modify" for a moved one.
nlohmann::ordered_json add_record(const DrawingEntity& e);
nlohmann::ordered_json modify_record(const DrawingEntity& e);
// Add records, then modify records of `modified`, then of `deleted_moved`.
nlohmann::ordered_json edit_records(const CanvasModel& canvas);

// A new entity from an add record; nullptr when the record cannot be built
// (missing or non-integer "id", non-numeric "arc", "text" or "paste_d").
EntityPtr entity_from_add_record(const nlohmann::ordered_json& record);

// Before the first vertex move of a closed polyline: keeps its area,
// formula and vertices (once per entity).
void remember_area0(DrawingEntity& e);
// After a vertex move: the kept area and formula when the vertices are back
// where they were, else the shoelace area of the vertices (three or more).
// True when the area was set.
bool refresh_area(DrawingEntity& e);

// Puts the canvas back to the drawing as loaded: removes added entities and
// moves drawing entities back. Returns how many were removed or put back.
int revert_to_original(CanvasModel& canvas);

struct ApplyCounts {
  int added = 0;
  int modified = 0;
};
// Puts stored records onto the canvas. Throws std::invalid_argument when
// the points of a modify record are not pairs of numbers.
ApplyCounts apply_records(CanvasModel& canvas, const nlohmann::ordered_json& records);

}  // namespace edit_diff
}  // namespace korvane
