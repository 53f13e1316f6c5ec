// The developer switch and the features that are not yet released.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Feature key -> the notice shown instead of the feature.
const std::map<std::string, std::string, std::less<>>& coming_soon_features();

// On when KORVANE_DEV_OPTIONS, trimmed and in lower case, is "1", "true", "on" or "yes".
bool dev_options_enabled();

// The notice of an unreleased feature; none when the feature is released or
// the developer switch is on.
std::optional<std::string> feature_coming_soon(std::string_view key);

}  // namespace korvane
