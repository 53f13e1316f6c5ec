/*
 * Compiles a pattern once with ICU and runs it over UTF-8 texts, converting each to UTF-16 first.
 * Each search makes its own matcher on the unchanging compiled pattern, so searches share no
 * mutable state. A separate helper folds decimal digits of other scripts to ASCII and does not
 * depend on the class.
 */
#include "core/scale/unicode_regex.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>

namespace korvane {

UnicodeRegex::UnicodeRegex(std::string_view pattern, bool ignore_case) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError perr;
  const icu::UnicodeString p =
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
  pattern_.reset(icu::RegexPattern::compile(p, ignore_case ? UREGEX_CASE_INSENSITIVE : 0, perr, status));
  if (U_FAILURE(status) || !pattern_) {
    throw std::invalid_argument("bad regular expression: " + std::string(pattern));
  }
}

UnicodeRegex::~UnicodeRegex() = default;

std::optional<std::string> UnicodeRegex::search(std::string_view text, int group) const {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString t =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(t, status));
  if (U_FAILURE(status) || !m) return std::nullopt;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  // A group number the pattern lacks sets an error status and so gives nothing, while a group that
  // took no part in the match gives an empty string.
  icu::UnicodeString g = m->group(group, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  g.toUTF8String(out);
  return out;
}

std::string ascii_digits(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An ill-formed sequence makes U8_NEXT set c below zero, so its bytes are copied as they are.
    // U+FF13 (three bytes) becomes the single byte '3'.
    if (c >= 0x80 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      out.push_back(static_cast<char>('0' + u_charDigitValue(c)));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace korvane
