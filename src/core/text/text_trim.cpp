/*
 * Walks UTF-8 text by code point through ICU, and builds the counting, cutting and trimming on
 * that single decoder. The cut and trimmed results are views, so the caller's text must outlive
 * them.
 */
#include "core/text/text_trim.h"

#include <unicode/utf8.h>

namespace korvane {

bool is_unicode_space(char32_t cp) {
  if (cp >= 0x09 && cp <= 0x0D) return true;
  if (cp >= 0x1C && cp <= 0x20) return true;
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  UChar32 c = 0;
  // ICU indexes with 32 bits, so the text length must fit an int32_t; `pos` must be below the
  // length.
  int32_t i = static_cast<int32_t>(pos);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  pos = static_cast<std::size_t>(i);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_code_point(text, pos);
  return n;
}

std::string_view cut_code_points(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // Whole code points are passed over, so the cut never splits a character.
  for (std::size_t k = 0; pos < text.size() && k < n; ++k) next_code_point(text, pos);
  return text.substr(0, pos);
}

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t pos = start;
    if (!is_unicode_space(next_code_point(text, pos))) break;
    start = pos;
  }
  // For all-blank text start has already reached the end, and the result is empty.
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the lead byte of the last code point.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t pos = lead;
    // `pos` is scratch here; only `end` records what is trimmed.
    if (!is_unicode_space(next_code_point(text, pos))) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

}  // namespace korvane
