// Services of the shared figure code that the canvas calls: letters of
// figure numbers, group names, display rings of hatches and zone tags.
#pragma once

#include "core/canvas/scale_zone.h"
#include "core/figure_model.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane::canvas_services {

// 0 → "A", 25 → "Z", 26 → "AA", 701 → "ZZ", 702 → "AAA"; negative → "".
std::string figure_letters(long long n);
// The figure's measure-group name, else its layer, else "0" (trimmed).
std::string group_name(const DrawingEntity& e, const std::map<int, std::string>& groups);
// Effective vertices of each ring of a multi-ring hatch; nothing otherwise.
std::optional<std::vector<PointList>> display_rings(const DrawingEntity& e);
// Short tag of a zone ("1/200", "換算 ×0.2").
std::string zone_tag(const ScaleZone& zone);

}  // namespace korvane::canvas_services
