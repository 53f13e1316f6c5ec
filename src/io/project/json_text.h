// Parsing the JSON text of a file that came from outside (project, case,
// measure template, comparison side): the nesting is bounded before the
// library sees the text, and every library error comes out as one error
// with a Japanese reason, so that each reader takes its own broken-file road.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// The text is no usable JSON. `what()` is the reason in Japanese, without
// the file's name ("JSONとして読めません（12バイト目付近）").
// `byte` is the 1-based offset where the text stopped being readable, 0
// when the library does not tell.
class JsonTextError : public std::runtime_error {
 public:
  explicit JsonTextError(const std::string& reason, std::size_t at = 0) : std::runtime_error(reason), byte(at) {}
  std::size_t byte;
};

// Deeper than any file this program writes (a project holds about 8 levels).
inline constexpr int JSON_MAX_DEPTH = 64;

// The 1-based byte offset of the first array or object opened deeper than
// `max_depth` levels, or 0 when the nesting stays within it.
std::size_t json_too_deep_at(std::string_view text, int max_depth);

// The parsed text. JsonTextError for nesting deeper than `max_depth`,
// invalid JSON, numbers out of range and any other library error.
nlohmann::ordered_json parse_json_text(std::string_view text, int max_depth = JSON_MAX_DEPTH);

}  // namespace korvane
