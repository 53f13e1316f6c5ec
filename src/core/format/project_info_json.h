// The project information as JSON, the form in which the settings and the
// project file keep it. Stored records are read over the defaults, so keys
// missing in older data keep their default values.
#pragma once

#include "core/format/output_presets.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace korvane {

// An object with the 21 keys in their fixed order.
nlohmann::ordered_json project_info_to_json(const ProjectInfo& info);

// The defaults overlaid with the keys of `stored` that hold a value of the
// right kind (text for text fields, a number for the numeric ones); other
// keys and values are ignored. A value that is no object gives the defaults.
ProjectInfo project_info_from_json(const nlohmann::ordered_json& stored);

// The same for JSON text, as the settings key "project_info" holds it;
// text that is no JSON gives the defaults.
ProjectInfo project_info_from_json_text(std::string_view text);

}  // namespace korvane
