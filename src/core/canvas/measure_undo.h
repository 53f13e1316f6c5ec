// Records of the measure-mode history. One pair of stacks holds two kinds:
// selection records (the whole selection state by figure id) and tagged
// records pushed by the line-repair tools, which change the figure list and
// hold the figures themselves.
#pragma once

#include "core/canvas/canvas_model.h"

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The measure groups as a group delete or reorder changes them.
struct MeasureGroupsState {
  std::vector<MeasureGroup> groups;
  int cur_grp = 0;
  int grp_counter = 1;
};

// How a selection record finds a figure again. Composed regions are numbered
// afresh by every composition, so two different regions may share an id; such a
// region is also told apart by the set of figures it was composed from. Other
// figures are found by id alone.
struct MeasureFigureKey {
  long long id = 0;
  std::set<long long> sources;  // empty for a figure that is not composed

  auto operator<=>(const MeasureFigureKey&) const = default;
};

MeasureFigureKey measure_figure_key(const DrawingEntity& e);

// One line's end points before and after a tool moved them.
struct LineEndEdit {
  EntityPtr line;
  std::pair<PointF, PointF> old_ends;
  std::pair<PointF, PointF> new_ends;
};

// A figure replaced by a measured figure whose edges follow written dimensions.
struct ReplacedFigure {
  EntityPtr new_figure;
  EntityPtr replaced;
  bool replaced_was_selected = false;
};

// The per-figure add-on overrides (thickness, slope) and one figure's own
// values, as a figure's add-on setting changes them.
struct MeasureAddonState {
  std::map<std::string, double, std::less<>> thickness;
  std::map<std::string, double, std::less<>> slope;
  EntityPtr figure;
  double figure_thickness = 0.0;
  double figure_slope = 0.0;
};

struct MeasureUndoRecord {
  // Empty for a selection record; else one of the tags below.
  std::string tag;

  // selection record
  std::set<MeasureFigureKey> selected_ids;
  std::set<MeasureFigureKey> excluded_ids;
  std::map<MeasureFigureKey, int> group_map;
  std::optional<MeasureGroupsState> groups_state;

  // tagged records: "hide" / "hide_redo"
  std::vector<std::pair<EntityPtr, bool>> hidden;  // figure, its `selected` before hiding
  // "dim_snap" / "dim_snap_redo"
  std::vector<ReplacedFigure> replaced;
  // "corner_add" / "corner_del"; the "added" lists of "corner_extend" and "corner_explode"
  EntityList added;
  // "corner_trim" / "corner_trim_redo"; the "edits" of "corner_extend"
  std::vector<LineEndEdit> edits;
  // "corner_explode": the exploded polylines
  EntityList polys;
  // "addon" / "addon_redo": the add-on overrides to put back
  std::optional<MeasureAddonState> addons;

  bool is_selection() const { return tag.empty(); }
};

// The present add-on overrides and `figure`'s own add-on values.
MeasureAddonState measure_addon_state(const CanvasModel& canvas, const EntityPtr& figure);
// Pushes them as one step of the measure history ("addon"), before a
// figure's thickness or slope changes.
void push_measure_addon_step(CanvasModel& canvas, const EntityPtr& figure);

// The partner tag that undo pushes for redo and redo pushes back for undo;
// empty for a tag that is not one of the history's.
std::string measure_partner_tag(const std::string& tag);

}  // namespace korvane
