// Small Unicode helpers for reading numbers and codes out of drawing and
// survey texts (UTF-8 in, UTF-8 out), backed by ICU.
#pragma once

#include "core/text/text_trim.h"

#include <optional>
#include <string>
#include <string_view>

namespace korvane::text {

// `s` without white space at either end (the rule of trim_space), owned.
std::string trim(std::string_view s);

// Unicode NFKC normalisation; invalid UTF-8 comes back unchanged.
std::string nfkc(std::string_view s);

// Full Unicode upper-casing (root locale).
std::string to_upper(std::string_view s);

// Reads a decimal number in the usual notation: optional sign, digits with an
// optional fraction (or a fraction alone), optional exponent, white space
// around allowed. Any Unicode decimal digit counts by its value (full-width
// digits included). When `fullwidth_point` is set, "．" (U+FF0E) counts as
// the decimal point. NaN and infinities, empty or other text give nothing.
std::optional<double> parse_decimal(std::string_view s, bool fullwidth_point = false);

// True when `s` is one or more Unicode decimal digits and nothing else
// (full-width and other scripts' digits included).
bool is_decimal_digits(std::string_view s);

// True when `s` is valid UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view s);

// Number of code points of UTF-8 text (the shared count).
inline std::size_t code_point_count(std::string_view s) { return korvane::code_point_count(s); }

}  // namespace korvane::text
