// The per-floor area block printed in the corner of framed drawing images.
#pragma once

#include "core/measure/combined_total.h"

#include <string>
#include <vector>

namespace korvane {

// One line per floor in ascending order ("1F: 1,234.56 m²", `decimals`
// decimals), "延べ面積: … m²" when there are two floors or more, and, when
// the summary carries the legal check, "建蔽率: 12.34%" and "容積率: 56.78%"
// from its unrounded ratios. Empty for an empty summary.
std::vector<std::string> floor_summary_lines(const FloorSummary& summary, int decimals);

}  // namespace korvane
