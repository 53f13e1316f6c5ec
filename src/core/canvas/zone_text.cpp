/*
 * Renders a zone's scale as text: values strictly between 0 and 1 become a factor, all others a
 * denominator, and a present, nonzero print scale wins over the plain one.
 */
#include "core/canvas/zone_text.h"

#include <cmath>
#include <cstdio>

namespace korvane {

namespace {

std::string denom_text(double x) {
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x > 0 ? "inf" : "-inf");
  const double whole = std::round(x);
  char buf[64];
  if (std::abs(x - whole) < 1e-9) {
    std::snprintf(buf, sizeof buf, "%.0f", whole);
    std::string s = buf;
    return s == "-0" ? "0" : s;
  }
  // Three decimals, then trailing zeros go: 0.2 prints as "0.200" and ends as "0.2".
  std::snprintf(buf, sizeof buf, "%.3f", x);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string zone_short_tag(const ScaleZone& zone) {
  const double d = (zone.print_scale && *zone.print_scale != 0.0) ? *zone.print_scale : zone.scale;
  if (d > 0.0 && d < 1.0) return "換算 ×" + denom_text(d);
  return "1/" + denom_text(d);
}

}  // namespace korvane
