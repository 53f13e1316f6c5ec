// Jw_cad's notation inside text records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::jww {

// The plain text to draw for a text record's UTF-8 text: "^u"/"^d" followed
// by a character become its superscript or subscript ("m^u2" becomes "㎡").
// Nothing when the record places an image (text beginning with "^@").
std::optional<std::string> jw_text_to_plain(std::string_view text);

}  // namespace korvane::jww
