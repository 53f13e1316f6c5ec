// The simple formula of a traced manual shape: a few lines in real-size
// metres ("形状: 長方形", "幅  = 4.000 m", …) whose numbers, multiplied out
// as shown, give the area that is shown. The calculation-basis window prints
// them under every counted manual shape and the workbook writer writes them
// one per row; the areas carry formula_display_dp() decimals.
//
// No window: the canvas is only read for its zone factors and manual areas.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

// The parts of a composite record (a name with "＋" or "複合"): its
// straight part ("[直線部] 面積") and its arc parts ("円弧区分面積", signed),
// in the record's unit; nothing for another record or one without parts.
struct CompositeParts {
  double straight = 0.0;
  std::vector<double> arcs;
};
std::optional<CompositeParts> composite_parts(const FormulaRecord& f);

// "S0 + a1 − a2" of parts already in m², each with `dp` decimals.
std::string composite_sum_text(const CompositeParts& parts_m2, int dp);

// The lines of `shape` from its record `f` (none reads as a plain polygon),
// at the zone factor of the canvas `view` at the mean of the vertices (1.0
// without a view or zones). Throws std::invalid_argument when a rectangle,
// triangle or trapezoid parameter the record names exactly does not begin
// with a number; other unreadable values are skipped.
std::vector<std::string> _simplify_formula(const ManualShape& shape, const FormulaRecord* f,
                                           const CanvasModel* view = nullptr);

// The lines of the manual-only calculation basis: every counted shape with
// its simple formula and area, the subtotal, the total and its tsubo.
std::vector<std::string> _build_simple_lines(const ManualShapeList& shapes, const CanvasModel* view = nullptr);

}  // namespace korvane
