// Short display tag of a scale zone ("1/200", "換算 ×0.2"). Display only.
#pragma once

#include "core/canvas/scale_zone.h"

#include <string>

namespace korvane {

std::string zone_short_tag(const ScaleZone& zone);

}  // namespace korvane
