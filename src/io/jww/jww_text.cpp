/*
 * Rewrites the caret marks of a text record as Unicode superscripts, subscripts and the square and
 * cubic metre signs. jw_text_to_plain first settles image records and text without a caret, then
 * walks the rest once as UTF-32, so that each index is a whole character, and encodes the result
 * as UTF-8 again.
 */
#include "io/jww/jww_text.h"

#include "core/text/text_codecs.h"

#include <string>

namespace korvane::jww {

namespace {

char32_t superscript(char32_t a) {
  // A table is needed because ¹, ² and ³ lie apart from the other superscript digits in Unicode;
  // the subscript digits are consecutive and can be computed.
  static constexpr char32_t digits[] = {U'⁰', U'¹', U'²', U'³', U'⁴', U'⁵', U'⁶', U'⁷', U'⁸', U'⁹'};
  if (a >= U'0' && a <= U'9') {
    return digits[a - U'0'];
  }
  switch (a) {
    case U'+': return U'⁺';
    case U'-': return U'⁻';
    case U'=': return U'⁼';
    case U'(': return U'⁽';
    case U')': return U'⁾';
    case U'n': return U'ⁿ';
    case U'i': return U'ⁱ';
    // A character without a raised form stays as it is, so "^ux" becomes "x".
    default: return a;
  }
}

char32_t subscript(char32_t a) {
  if (a >= U'0' && a <= U'9') {
    return U'₀' + (a - U'0');
  }
  switch (a) {
    case U'+': return U'₊';
    case U'-': return U'₋';
    case U'=': return U'₌';
    case U'(': return U'₍';
    case U')': return U'₎';
    default: return a;
  }
}

}  // namespace

std::optional<std::string> jw_text_to_plain(std::string_view text) {
  if (text.substr(0, 2) == "^@") {
    return std::nullopt;
  }
  if (text.find('^') == std::string_view::npos) {
    return std::string(text);
  }
  const std::u32string in = codec::utf8_to_u32(text);
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A mark needs its argument: "^u" at the very end is copied literally.
    if (in[i] == U'^' && i + 2 < in.size() && (in[i + 1] == U'u' || in[i + 1] == U'd')) {
      const bool up = in[i + 1] == U'u';
      char32_t arg = in[i + 2];
      if (arg >= U'０' && arg <= U'９') {
        arg = U'0' + (arg - U'０');
      }
      i += 2;
      const bool unit_before =
          !out.empty() && (out.back() == U'ｍ' || out.back() == U'm' || out.back() == U'Ｍ' || out.back() == U'M');
      // The unit already written is replaced, not followed: "cm^u2" gives "c㎡", while "x^u2" gives
      // "x²".
      if (up && (arg == U'2' || arg == U'3') && unit_before) {
        out.back() = arg == U'2' ? U'㎡' : U'㎥';
      } else {
        out += up ? superscript(arg) : subscript(arg);
      }
      continue;
    }
    out += in[i];
  }
  return codec::u32_to_utf8(out);
}

}  // namespace korvane::jww
