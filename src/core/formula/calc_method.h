// The calculation method of the calculation basis: the coordinate method
// ("gauss"), triangles by base and height ("sansa") or by three sides
// ("heron"). The method decides which basis a figure shows, never its
// area: a triangle method replaces the figure's record by one that explains
// the same area as a sum of triangles, and "gauss" puts back the record the
// figure had before its first triangle switch.
#pragma once

#include "core/figures/figure_model.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// (value, text shown in the method choice), the default first.
inline constexpr std::array<std::pair<const char*, const char*>, 3> CALC_METHODS{{
    {"gauss", "座標求積法（ガウス公式）"},
    {"sansa", "三斜求積法（三角形分割）"},
    {"heron", "ヘロンの公式（三辺）"},
}};

// The label the workbook button carries for a method: "座標求積表付き",
// "三斜求積表付き", "ヘロン求積表付き"; "座標求積表付き" for any other value.
std::string excel_method_label(std::string_view method);

// The sentence about the method's sheets that follows a finished workbook
// export.
std::string excel_sheet_note(std::string_view method);

// Switches the records of `targets` to `method` ("gauss" for the empty
// text). Changes `formula`, `_formula_gauss_orig` and `_formula_gauss_kept`
// only; circles, hatches, line-and-arc figures, figures of fewer than 3
// points and figures without area keep their records. Failures of the
// record builders reach the caller.
void apply_calc_method(const EntityList& targets, std::string_view method);

}  // namespace korvane
