// The learning store's vocabulary: measure purposes, feedback sources and
// their training weights, drawing-type numbers and the keyword sets that
// the candidate features and the local drawing-type guess match against.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// The measure purposes, in display order.
inline constexpr std::array<std::string_view, 4> PURPOSES = {"unspecified", "glass", "sash", "structure"};

// Display name of a purpose ("未指定" …); the purpose itself when it is not one of PURPOSES.
std::string_view purpose_label(std::string_view purpose);

// Whether `purpose` is one of PURPOSES (exact text).
bool is_purpose(std::string_view purpose);
// `purpose` when it is one of PURPOSES, else "unspecified".
std::string normalize_purpose(std::string_view purpose);

// Training weights of feedback rows by source: "manual" 3.0, "click" 1.0, "auto" 0.5.
inline constexpr std::array<std::pair<std::string_view, double>, 3> SOURCE_WEIGHTS = {
    {{"manual", 3.0}, {"click", 1.0}, {"auto", 0.5}}};
// The training weight of a feedback source, 1.0 for any other value.
double weight_for_source(std::string_view source);
// `source` when it is a feedback source ("manual", "click", "auto"), else "click".
std::string normalize_feedback_source(std::string_view source);

// Drawing-type numbers: "plan" 0, "elevation" 1, "section" 2, "detail" 3, anything else 4 ("unknown").
int drawing_type_number(std::string_view drawing_type);

// Keyword sets, matched as substrings after both sides are upper-cased.
extern const std::array<std::string_view, 123> ROOM_KEYWORDS;
extern const std::array<std::string_view, 95> WINDOW_KEYWORDS;
extern const std::array<std::string_view, 86> WALL_LAYER_PATTERNS;

// File-name keywords per drawing type; the order of the types and of their
// keywords decides which keyword wins.
struct DrawingTypePattern {
  std::string_view type;
  std::array<std::string_view, 12> keywords;  // unused slots are empty
  std::size_t count = 0;
};
extern const std::array<DrawingTypePattern, 4> DRAWING_TYPE_PATTERNS;

// Whether the upper-cased `upper_text` contains an upper-cased member of the
// set. The sets are upper-cased once per process.
bool contains_room_keyword(std::string_view upper_text);
bool contains_window_keyword(std::string_view upper_text);
bool contains_wall_layer_pattern(std::string_view upper_text);

}  // namespace korvane
