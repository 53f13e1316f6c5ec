// The one-line shape text of a figure ("長方形  4.000m × 3.000m", "三角形",
// "12角形", "円  半径1.500m", …), shown in the calculation-basis dialog and
// in the shape columns of the workbook and the A4 report. Lengths are real
// size: drawing units × the figure's zone factor `sf` ÷ 1000.
//
// No window and no canvas: safe to call from headless exporters.
#pragma once

#include "core/figures/figure_model.h"

#include <string>
#include <string_view>

namespace korvane {

// The text for `ent` from its formula record `f` (may be null: the figure's
// geometry decides). Never empty for a figure with a type. Sides are shown
// only when, worked out, they give the area as the list rounding `mode`
// shows it.
std::string _shape_summary(const FormulaRecord* f, const DrawingEntity& ent, std::string_view mode, double sf = 1.0);

// A ready text is returned unchanged; an empty one counts as no record.
std::string _shape_summary(std::string_view text, const DrawingEntity& ent, std::string_view mode, double sf = 1.0);

}  // namespace korvane
