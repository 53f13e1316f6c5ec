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
#include "core/format/number_format.h"

#include <optional>
#include <string>
#include <string_view>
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

// The parts of an area as a basis shows them: each part (m²) and the
// total by the list rounding `mode` at `dp` places, the parts then put
// right by single units of the last place, where their rounding left the
// most, until they add up to the shown total, so that "S0 + a1 = A" holds
// as written. Parts that miss the total by more than a unit each are left
// as rounded.
struct CompositeShown {
  bool has_straight = false;
  Decimal straight;
  std::vector<Decimal> arcs;
  Decimal total;
};
CompositeShown composite_shown(const CompositeParts& parts_m2, double total_m2, int dp, std::string_view mode);

// "S0 + a1 − a2" of the shown parts (an arc that cuts in is taken off).
std::string composite_sum_text(const CompositeShown& shown);

// The lines of `shape` from its record `f` (none reads as a plain polygon),
// at the zone factor of the canvas `view` at the mean of the vertices (1.0
// without a view or zones). Every area reads as format_area shows it under
// the list rounding `mode`, and a formula is shown only where its shown
// numbers give that area. Throws std::invalid_argument when a rectangle,
// triangle or trapezoid parameter the record names exactly does not begin
// with a number; other unreadable values are skipped.
std::vector<std::string> _simplify_formula(const ManualShape& shape, const FormulaRecord* f, std::string_view mode,
                                           const CanvasModel* view = nullptr);

// The lines of the manual-only calculation basis: every counted shape with
// its simple formula and area, the subtotal, the total and its tsubo.
std::vector<std::string> _build_simple_lines(const ManualShapeList& shapes, std::string_view mode,
                                             const CanvasModel* view = nullptr);

}  // namespace korvane
