/*
 * Walks the canvas's distance groups once, in list order, turning segments into rows, closing each
 * group with a total row and folding that total into the grand total. The group's state decides
 * the sign of that last step, while a segment's own exclusion acts earlier, inside the group's
 * sum. Given a valid unit and decimals, lengths are rounded before they are added, so the
 * displayed figures add up.
 */
#include "core/measure/distance_table.h"

#include "core/format/number_format.h"

#include <cmath>
#include <optional>

namespace korvane {

DistGroupState dist_group_state(const DistanceGroup& group) {
  // An unset `deduct` counts as false, so only an explicit true outranks `subtract`.
  if (group.deduct.value_or(false)) return DistGroupState::Deduct;
  if (group.subtract) return DistGroupState::Excluded;
  return DistGroupState::Counted;
}

// For example, 1234.5 mm with divisor 1000 and two decimals becomes "1.23", which reads back as
// 1230 mm. Input that cannot be shown this way comes back unrounded.
double shown_length_mm(double value_mm, double divisor, int dp) {
  if (!std::isfinite(value_mm) || !(divisor > 0.0) || dp < 0) return value_mm;
  // Read back as a decimal: the C library's reading follows the locale.
  const std::optional<Decimal> shown = Decimal::parse(format_fixed(value_mm / divisor, dp, FixedStyle{}));
  return shown ? shown->to_double() * divisor : value_mm;
}

DistanceTable build_distance_table(const CanvasModel& canvas, int unit_index, int dp) {
  DistanceTable table;
  const bool as_shown = unit_index >= 0 && unit_index < 3 && dp >= 0;
  const double divisor = as_shown ? DISTANCE_UNITS[unit_index].divisor : 1.0;
  auto shown = [&](double mm) { return as_shown ? shown_length_mm(mm, divisor, dp) : mm; };
  const bool zones = !canvas._scale_zones.empty();
  auto real = [&](const DistanceSegment& s) {
    return zones ? s.dist_mm * canvas.get_scale_factor_for_segment(s.p1, s.p2) : s.dist_mm;
  };
  std::size_t n_rows = 0;
  for (const auto& g : canvas._dist_groups) {
    if (g) n_rows += (g->summary_only ? 0 : g->segments.size()) + 1;
  }
  table.rows.reserve(n_rows);
  for (std::size_t gi = 0; gi < canvas._dist_groups.size(); ++gi) {
    const auto& gp = canvas._dist_groups[gi];
    // An empty group gets no total row either. `gi` still advances, so `row.group` stays a
    // position in the canvas list.
    if (!gp || gp->segments.empty()) continue;
    const DistanceGroup& g = *gp;
    const DistGroupState state = dist_group_state(g);
    double total = 0.0;
    for (std::size_t si = 0; si < g.segments.size(); ++si) {
      const DistanceSegment& s = g.segments[si];
      // In metres at one decimal, two listed segments of 1240 mm add 1200 each and total 2400,
      // while a summary-only group totals 2480.
      const double len = real(s);
      // A group that lists its rows totals them as listed.
      if (!s.subtract) total += g.summary_only ? len : shown(len);
      if (g.summary_only) continue;
      DistanceTableRow row;
      row.group = static_cast<int>(gi);
      row.segment = static_cast<int>(si);
      row.label = s.label;
      row.length_mm = len;
      row.grey = g.subtract || s.subtract;
      row.excluded_segment = s.subtract;
      table.rows.push_back(std::move(row));
    }
    const char* mark = state == DistGroupState::Deduct ? "【差引−】" : g.subtract ? "【除外】" : "";
    DistanceTableRow row;
    row.group = static_cast<int>(gi);
    row.label = g.summary_only ? "⚡ " + std::string(mark) + g.name + " 合計" : "── " + std::string(mark) + g.name + " 小計";
    row.length_mm = total;
    row.grey = g.subtract;
    row.state = state;
    table.rows.push_back(std::move(row));
    // Rounding again matters for summary-only groups, whose total is still unrounded here.
    if (state == DistGroupState::Deduct) {
      table.grand_total_mm -= shown(total);
    } else if (!g.subtract) {
      table.grand_total_mm += shown(total);
    }
  }
  return table;
}

std::string format_distance(double value_mm, int unit_index, int dp) {
  const DistanceUnit& u = DISTANCE_UNITS[unit_index >= 0 && unit_index < 3 ? unit_index : DEFAULT_DISTANCE_UNIT];
  return format_fixed(value_mm / u.divisor, dp, FixedStyle{.thousands = true}) + " " + u.name;
}

}  // namespace korvane
