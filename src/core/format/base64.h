// Standard base64 (RFC 4648 alphabet, "=" padding).
#pragma once

#include <string>
#include <string_view>

namespace korvane {

std::string base64_encode(std::string_view in);
// Skips blanks and line breaks; throws std::runtime_error on any other
// character outside the alphabet or on data after the padding.
std::string base64_decode(std::string_view in);

}  // namespace korvane
