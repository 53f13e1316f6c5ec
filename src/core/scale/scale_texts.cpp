/*
 * Turns scale denominators into display text, with the number formatting gathered in
 * format_scale_denom. The zone functions differ in wording and in whether a printed scale replaces
 * or accompanies the conversion factor.
 */
#include "core/scale/scale_texts.h"

#include "core/format/number_format.h"

#include <cmath>

namespace korvane {

std::string format_scale_denom(double x) {
  if (!std::isfinite(x)) return format_repr(x);
  const double whole = std::round(x);
  // Adding 0.0 turns negative zero into zero, so -1e-12 does not show a minus sign.
  if (std::fabs(x - whole) <= 1e-9) return format_fixed(whole + 0.0, 0);
  return format_fixed_trimmed(x, 3);
}

std::string format_scale_denom(std::string_view x) {
  const std::optional<double> v = parse_float(x);
  return v ? format_scale_denom(*v) : std::string(x);
}

double zone_display_denom(double scale, std::optional<double> print_scale) {
  return print_scale && *print_scale != 0.0 ? *print_scale : scale;
}

std::string zone_display_short(double bare_denom) {
  if (bare_denom > 0.0 && bare_denom < 1.0) return "換算 ×" + format_scale_denom(bare_denom);
  return "1/" + format_scale_denom(bare_denom);
}

std::string zone_display_short(double scale, std::optional<double> print_scale) {
  return zone_display_short(zone_display_denom(scale, print_scale));
}

std::string zone_display_text(double bare_denom) { return "1/" + format_scale_denom(bare_denom); }

std::string zone_display_text(double scale, std::optional<double> print_scale) {
  // Both numbers appear when they differ: scale 0.5 printed at 50 reads "1/50" followed by the
  // factor ×0.5. An equal or zero print scale falls through to the plain forms.
  if (print_scale && *print_scale != 0.0 && *print_scale != scale) {
    const std::string how =
        scale == 1.0 ? "座標は実寸・計測の換算 ×1" : "計測の換算 ×" + format_scale_denom(scale);
    return "1/" + format_scale_denom(*print_scale) + "（" + how + "）";
  }
  if (scale > 0.0 && scale < 1.0) return "換算 ×" + format_scale_denom(scale);
  return "1/" + format_scale_denom(scale);
}

}  // namespace korvane
