/*
 * Turns a floor summary into print lines in a fixed order: the floors, their sum, then the two
 * ratios of the legal check.
 */
#include "core/measure/floor_summary_text.h"

#include "core/format/number_format.h"

namespace korvane {

std::vector<std::string> floor_summary_lines(const FloorSummary& summary, int decimals) {
  std::vector<std::string> lines;
  if (summary.floors.empty()) return lines;
  const FixedStyle thousands{.thousands = true};
  const auto area = [&](double m2) { return format_fixed(m2, decimals, thousands) + " m²"; };
  for (const FloorRecord& r : summary.sorted()) lines.push_back(floor_label(r.floor) + ": " + area(r.area_m2));
  // With a single floor the sum would only repeat the line above.
  if (summary.floors.size() >= 2) lines.push_back("延べ面積: " + area(summary.total_floor_area_m2()));
  if (summary.legal) {
    // `decimals` governs the areas only; percentages keep two places.
    lines.push_back("建蔽率: " + format_fixed(summary.legal->coverage.ratio, 2) + "%");
    lines.push_back("容積率: " + format_fixed(summary.legal->floor_area_ratio.ratio, 2) + "%");
  }
  return lines;
}

}  // namespace korvane
