/*
 * Reshapes the JWW reader's statistics into the form the scale detector takes and asks it for the
 * group zone plan.
 */
#include "io/scale/jww_scale_zones.h"

namespace korvane {

JwwZoneStats jww_zone_stats(const jww::JwwStats& stats) {
  JwwZoneStats z;
  z.main_scale = stats.main_scale;
  for (const jww::JwwGroupSummary& g : stats.groups) z.groups.push_back({g.glayer, g.name, g.scale, g.entities});
  return z;
}

JwwGroupZonePlan jww_group_zone_plan(const EntityList& entities, const std::optional<jww::JwwStats>& stats,
                                     std::optional<int> min_entities) {
  // Without statistics the detector gets a null pointer and an empty value in place of the
  // layer-name lookup.
  if (!stats) return ScaleDetector::jww_group_zone_plan(entities, nullptr, {}, min_entities);
  const JwwZoneStats z = jww_zone_stats(*stats);
  return ScaleDetector::jww_group_zone_plan(entities, &z, jww::glayer_of_layer_name, min_entities);
}

}  // namespace korvane
