/*
 * Turns figure and zone data into short display texts and hatch outlines ready for use. The
 * functions share no state, and blank or unusable input falls back to a plainer value or to
 * nothing.
 */
#include "core/canvas/figure_services.h"

#include "core/canvas/paint_rules.h"
#include "core/number_format.h"

#include <algorithm>
#include <cmath>

namespace korvane::canvas_services {

namespace {

std::string trimmed(const std::string& s) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  std::string out = s.substr(b, e - b);
  // ideographic blanks at either end
  const std::string ideo = "\u3000";
  while (out.starts_with(ideo)) out.erase(0, ideo.size());
  while (out.ends_with(ideo)) out.erase(out.size() - ideo.size());
  return out;
}

// 200 gives "200", 2.5 goes from "2.500" to "2.5".
std::string denom_text(double x) {
  // Adding 0.0 turns a rounded -0.0 into plain zero, which would otherwise carry its sign into the
  // text.
  if (std::abs(x - std::round(x)) < 1e-9) return format_fixed(std::round(x) + 0.0, 0);
  std::string s = format_fixed(x, 3);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string figure_letters(long long n) {
  std::string out;
  if (n < 0) return out;
  for (long long m = n + 1; m > 0; m /= 26) {
    --m;
    out.push_back(static_cast<char>('A' + m % 26));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// A group name made only of blanks counts as missing, so the layer is used.
std::string group_name(const DrawingEntity& e, const std::map<int, std::string>& groups) {
  if (auto it = groups.find(e.measure_group); it != groups.end()) {
    std::string name = trimmed(it->second);
    if (!name.empty()) return name;
  }
  std::string layer = trimmed(e.layer);
  return layer.empty() ? "0" : layer;
}

std::optional<std::vector<PointList>> display_rings(const DrawingEntity& e) {
  const auto spans = hatch_ring_spans(e);
  if (!spans) return std::nullopt;
  std::vector<PointList> rings;
  for (const auto& [b, end] : *spans) {
    PointList ring(e.points.begin() + b, e.points.begin() + end);
    if (ring.size() >= 4) {
      const double dx = ring.back().x - ring.front().x, dy = ring.back().y - ring.front().y;
      // Drops a last point that repeats the first within 0.1 units. Rings of three points are not
      // tested, so a triangle keeps its corners.
      if (dx * dx + dy * dy < 0.01) ring.pop_back();
    }
    // Fewer than three points enclose no area.
    if (ring.size() >= 3) rings.push_back(std::move(ring));
  }
  if (rings.empty()) return std::nullopt;
  return rings;
}

std::string zone_tag(const ScaleZone& zone) {
  // A print scale that is set and not zero takes precedence over the zone's scale.
  const double d = (zone.print_scale && *zone.print_scale != 0.0) ? *zone.print_scale : zone.scale;
  if (d > 0.0 && d < 1.0) return "換算 ×" + denom_text(d);
  return "1/" + denom_text(d);
}

}  // namespace korvane::canvas_services
