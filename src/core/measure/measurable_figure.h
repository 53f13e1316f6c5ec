// Which figures a measure click may take into the measurement: closed
// figures whose area shows above 0.00 m² at real size. A line, an open
// ellipse or spline, and a sliver between two lines of a wall are never
// measured; a line that bounds a composed region stands for that region.
#pragma once

#include "core/canvas/canvas_model.h"

namespace korvane {

// Real size below which a figure's row would show 0.00 m².
inline constexpr double MEASURABLE_MIN_M2 = 0.005;

// True for an undeleted figure of at least 3 points whose area at real size
// (the table's scale factor) is at least MEASURABLE_MIN_M2.
bool is_measurable_figure(const CanvasModel& canvas, const DrawingEntity& e);

// The figure a click that would select `chosen` measures: `chosen` itself
// when it, or the composed region a line of it stands for, is measurable;
// else the first of `hits` that is; null when none is.
EntityPtr measurable_choice(const CanvasModel& canvas, const EntityList& hits, const EntityPtr& chosen);

}  // namespace korvane
