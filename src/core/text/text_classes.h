// Drawing texts sorted into room names, area labels, dimension labels and
// other texts, and labels reduced to characters every DXF reader shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The 90 room words a room name is recognised by, in their usual order.
const std::vector<std::string>& _ROOM_KW_SET();

// `text` without CJK characters (CJK symbols, kana, ideographs, full-width
// forms and half-width katakana), trimmed, without leading "-" and blanks:
// "西側 窓-W1: 1820mm" → "W1: 1820mm". Japanese alone gives "", which the
// caller replaces by its own fallback.
std::string _dxf_ascii_label(std::string_view text);

// One of "room_label", "area_label", "dimension_label", "other" for a
// drawing text (UTF-8). Digits count in every script, full width included.
std::string _classify_text(std::string_view text_content);

}  // namespace korvane
