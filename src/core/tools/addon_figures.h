// The walk shared by the add-on quantity summaries (volumes, slope-corrected
// areas): which measured figures and manual shapes get a row, in which
// order, under which label and group, with which real-size area.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/tools/override_keys.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvane {

// One figure of an add-on summary with what every add-on row shows.
struct AddonFigure {
  const char* kind = "measure";  // "measure" or "manual"
  std::string label;
  std::string group;
  double area_m2 = 0.0;  // real size, not rounded
  bool deduct = false;
};

// The add-on value of a figure (thickness, slope); a row is made only for
// a value above 0.
using MeasureValueFn = std::function<double(const DrawingEntity&)>;
using ManualValueFn = std::function<double(const ManualShape&)>;
using AddonEmitFn = std::function<void(AddonFigure&&, double value)>;

// Calls `emit` for every measured figure of `area_ents` (in order) and then
// every manual shape that is neither excluded nor open and whose value is
// above 0. Measured figures: labelled "1-" + letters of their figure number
// on `canvas`, else "計測" + the running number of measure rows; area
// scaled by the canvas's factor for the figure when it has zones; group
// name from `group_names` by measure group; deduct from the canvas's
// measure group. Manual shapes: labelled by their own label; area from the
// canvas's manual-shape area (area ÷ 1,000,000 without a canvas); group
// name and deduct from `manual_groups` at the shape's group_id. Failing
// lookups fall back to factor 1.0, the unscaled area and the fallback labels.
void walk_addon_figures(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                        const std::map<int, std::string>* group_names,
                        const std::vector<ManualGroup>* manual_groups, const MeasureValueFn& measure_value,
                        const ManualValueFn& manual_value, const AddonEmitFn& emit);

// True as soon as a measure group, a manual group, an override or a manual
// shape holds a value above 0 in the given member (thickness_mm or
// slope_ratio); missing lists count as empty.
bool any_addon_value_in_use(const std::vector<MeasureGroup>* measure_groups,
                            const std::vector<ManualGroup>* manual_groups, const OverrideMap* overrides,
                            const ManualShapeList* manual_shapes, double MeasureGroup::*measure_field,
                            double ManualGroup::*manual_field, double ManualShape::*shape_field);

}  // namespace korvane
