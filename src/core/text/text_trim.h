// Trimming of UTF-8 text by the white space rule the stored names and
// labels were written with: ASCII blanks and control separators plus the
// Unicode spaces (no-break space, the ideographic space U+3000, …).
#pragma once

#include <string_view>

namespace korvane {

// Whether the code point counts as white space.
bool is_unicode_space(char32_t cp);

// `text` without white space at either end (a view into `text`).
std::string_view trim_space(std::string_view text);

// Decodes the UTF-8 code point at `pos` and advances `pos`; an invalid byte
// yields U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Number of code points of UTF-8 text.
std::size_t code_point_count(std::string_view text);

// The first `n` code points of UTF-8 text (all of it when shorter).
std::string_view cut_code_points(std::string_view text, std::size_t n);

}  // namespace korvane
