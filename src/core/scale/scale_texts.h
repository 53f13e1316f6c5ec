// Texts that name a scale zone's scale, used alike by the zone list, the
// zone dialogs, the canvas labels, messages and the measurement DXF. The
// printed scale of a zone is shown where set but never calculated with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A scale denominator for display: a value within 1e-9 of a whole number
// without decimals ("50"), else 3 decimals with trailing zeros removed
// ("5.021", "12.5", "0.2"). Calibrated scales stay exact elsewhere.
std::string format_scale_denom(double x);
// For a denominator given as text: the text unchanged when it is no number.
std::string format_scale_denom(std::string_view x);

// The denominator to show: `print_scale` when set and non-zero, else
// `scale`. Never used for calculation.
double zone_display_denom(double scale, std::optional<double> print_scale);

// The short label of a zone ("1/200"; "換算 ×0.2" for a conversion factor
// below 1 without printed scale).
std::string zone_display_short(double scale, std::optional<double> print_scale);
// The short label of a bare denominator.
std::string zone_display_short(double bare_denom);

// The description of a zone for its frame, the zone list and messages:
// "1/200（座標は実寸・計測の換算 ×1）" where the printed scale differs from
// the one computed with, "換算 ×0.2" for a bare conversion factor, else
// "1/50".
std::string zone_display_text(double scale, std::optional<double> print_scale);
// The description of a bare denominator: always "1/" and the denominator.
std::string zone_display_text(double bare_denom);

}  // namespace korvane
