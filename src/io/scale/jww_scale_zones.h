// The scale steps of a converted JWW drawing: its stated scale, the message
// of how its scales were applied, and the zone plan of its layer groups.
#pragma once

#include "core/scale/scale_detector.h"
#include "io/jww/jww_stats.h"

#include <optional>

namespace korvane {

// The zone plan's view of the reader's statistics.
JwwZoneStats jww_zone_stats(const jww::JwwStats& stats);

// Zones for the layer groups of a converted JWW drawing drawn at a scale
// other than the main one; the empty plan without statistics.
JwwGroupZonePlan jww_group_zone_plan(const EntityList& entities, const std::optional<jww::JwwStats>& stats,
                                     std::optional<int> min_entities = std::nullopt);

}  // namespace korvane
