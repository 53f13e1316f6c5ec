// The learning samples of a project file (its "training_data" list) as the
// learning import takes them.
#pragma once

#include "core/learning/learning_records.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace korvane {

// The samples of a "training_data" list, each given `scale` (real
// millimetres per drawing unit of that project). Reads `source`,
// `vertices`, `area_mm2` and `n_vertices`; an item that is no object or
// whose values have the wrong type is skipped; a missing or null area reads
// 0 (the import skips it). Anything but a list gives no samples.
std::vector<LearningSample> learning_samples_from_json(const nlohmann::json& training_data, double scale = 1.0);

// The samples of a whole project file (a JSON object), each brought to real
// size by that project's own scale at the sample: the scale of the smallest
// of its "scale_zones" whose rectangle holds the mean of the sample's
// vertices, else its "base_scale" (50 when missing or not above 0).
std::vector<LearningSample> learning_samples_from_project(const nlohmann::json& project);

}  // namespace korvane
