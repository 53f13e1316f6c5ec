// Ordering of version texts such as "6.2.15", "v6.3.0-beta1" or "5.31.0-alpha114".
#pragma once

#include <string_view>

namespace korvane {

// True only when `latest` is strictly newer than `current`. A release ranks
// above every pre-release of the same numbers; alpha < beta < rc/pre/preview
// < any other label. Text that does not begin with a digit counts as 0.
bool version_is_newer(std::string_view latest, std::string_view current);

}  // namespace korvane
