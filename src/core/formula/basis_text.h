// Text pieces of the calculation basis as the calculation-basis window, the
// workbook and the A4 report print it: fixed-pitch columns padded by
// characters, edge-length lists, the triangle table of a triangle-method
// record, the edge lines of a hatch with holes, and the list rounding of
// areas by a rounding-mode text. Lengths are in metres (drawing units × zone
// factor ÷ 1000), areas in m².
//
// No window and no canvas: every function but the digit setting is pure.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// ---- fixed-pitch columns: widths count characters (code points), not bytes.
int char_count(std::string_view text);
// `text` followed by blanks up to `width` characters (a longer text is kept whole).
std::string ljust(std::string_view text, int width);
// Blanks and then `text`, up to `width` characters.
std::string rjust(std::string_view text, int width);
// The first `n` characters of `text`.
std::string cut_chars(std::string_view text, int n);
// `unit` written `n` times ("═" × 50).
std::string repeat_text(std::string_view unit, int n);

// The number that leads a parameter value ("4045.0000", "180.0000°  =  …"
// gives 180 only when `stop` is "°"): the text up to the first blank (or
// `stop`), read as a finite number; nothing otherwise.
std::optional<double> param_number(std::string_view value, std::string_view stop = {});

// ---- edge lists.
// The edges of the closed ring through `pts` (last vertex back to the
// first), each length × sf ÷ 1000 m, kept when above 1e-12.
std::vector<double> closed_edge_lengths_m(std::span<const PointF> pts, double sf = 1.0);
// The first 16 lengths with `dp` decimals joined by " / ", then
// " …(全N辺)" when there are more.
std::string edge_list_text(const std::vector<double>& lengths_m, int dp);
// "辺長 = " · edge list · " m（周長 " · sum · " m）".
std::string edge_line_text(const std::vector<double>& lengths_m, int dp);

// ---- the digits of detailed areas in the simple formulas: 4 until a
// calculation-basis window is built with other digits; the last one built
// decides, also for the workbook writer afterwards.
int formula_display_dp();
void set_formula_display_dp(int dp);

// List rounding of an area by the output panel's rounding-mode text
// ("truncate", "ceil" or "round"; anything else and the empty text
// truncate); a value that is not finite is returned unchanged.
double _rnd_v614(double value, int dp, std::string_view rounding_mode);

// The triangle table of a sansa or heron record as aligned text lines, each
// after `indent`; empty for other records, no record, or a table that
// cannot be made. `adopted_m2` is the figure's real area when known; areas
// are rounded by the list rounding `mode` (see triangle_breakdown).
std::vector<std::string> _triangle_text_lines(const FormulaRecord* f, std::string_view mode, double sf = 1.0,
                                              std::optional<double> adopted_m2 = std::nullopt,
                                              std::string_view indent = "      ",
                                              const DrawingEntity* ent = nullptr);

// One edge line per ring of a hatch with holes ("      辺長（外周） = …");
// nothing for any other figure or when no ring has an edge.
std::optional<std::vector<std::string>> _ring_edge_lines(const DrawingEntity& ent, double sf = 1.0, int dp = 4);

}  // namespace korvane
