// Text placed into rich-text markup.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// `s` with &, <, >, " and ' written as entities.
std::string escape_html(std::string_view s);

}  // namespace korvane
