// The stored form of a written-dimension record (DimSnapResult), as the
// project file keeps it with a measured figure.
#pragma once

#include "core/scale/dim_snap.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace korvane {

nlohmann::ordered_json dim_snap_to_json(const DimSnapResult& r);
// None when the value is no record of this form.
std::optional<DimSnapResult> dim_snap_from_json(const nlohmann::ordered_json& j);

}  // namespace korvane
