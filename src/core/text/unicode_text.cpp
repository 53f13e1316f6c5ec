/*
 * Wraps ICU for text that may hold full-width or other non-ASCII characters. Normalising and
 * upper-casing go through UTF-16 and back, while the digit and validity tests walk the UTF-8
 * directly and stop at the first bad sequence. parse_decimal first reduces its input to ASCII,
 * then checks the grammar, and only then converts.
 */
#include "core/text/unicode_text.h"

#include "core/text/text_trim.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>

namespace korvane::text {

namespace {

bool is_blank(UChar32 c) {
  // ICU's white space property does not include the separators U+001C to U+001F, so they are added
  // by hand.
  return u_isUWhiteSpace(c) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string trim(std::string_view s) { return std::string(trim_space(s)); }

std::string nfkc(std::string_view s) {
  // Checked up front because fromUTF8 would replace bad sequences with U+FFFD and the original
  // bytes would be lost.
  if (!is_valid_utf8(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);  // borrowed
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString src = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(src, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

std::string to_upper(std::string_view s) {
  bool ascii = true;
  for (char ch : s) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string r;
  // Pure ASCII needs no ICU and keeps its length; the general path may lengthen the text, as "ß"
  // becomes "SS".
  if (ascii) {
    r.assign(s);
    for (char& ch : r) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return r;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the system's language, so "i" becomes "I" even
  // on a Turkish one.
  u.toUpper(icu::Locale::getRoot());
  u.toUTF8String(r);
  return r;
}

bool is_decimal_digits(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  // Empty text would otherwise pass the loop and count as digits.
  if (n == 0) return false;
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
  }
  return true;
}

std::optional<double> parse_decimal(std::string_view s, bool fullwidth_point) {
  // Map the text onto ASCII first: every Unicode decimal digit by its value,
  // anything else outside ASCII makes the text no number.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  std::string a;
  a.reserve(s.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return std::nullopt;
    if (c < 0x80) {
      a.push_back(static_cast<char>(c));
    } else if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
      // "１２" becomes "12" here; the full-width point between such digits is accepted only on
      // request.
      a.push_back(static_cast<char>('0' + u_charDigitValue(c)));
    } else if (fullwidth_point && c == 0xFF0E) {
      a.push_back('.');
    } else if (is_blank(c)) {
      a.push_back(' ');
    } else {
      return std::nullopt;
    }
  }
  size_t b = 0;
  size_t e = a.size();
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f' || (ch >= 0x1C && ch <= 0x1F); };
  while (b < e && blank(a[b])) ++b;
  while (e > b && blank(a[e - 1])) --e;
  if (b == e) return std::nullopt;
  // Grammar check: [+-]? (d+ (. d*)? | . d+) ([eE] [+-]? d+)?
  size_t k = b;
  if (a[k] == '+' || a[k] == '-') ++k;
  size_t digits = 0;
  while (k < e && a[k] >= '0' && a[k] <= '9') ++k, ++digits;
  if (k < e && a[k] == '.') {
    ++k;
    while (k < e && a[k] >= '0' && a[k] <= '9') ++k, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+" do not.
  if (digits == 0) return std::nullopt;
  if (k < e && (a[k] == 'e' || a[k] == 'E')) {
    ++k;
    if (k < e && (a[k] == '+' || a[k] == '-')) ++k;
    size_t ed = 0;
    while (k < e && a[k] >= '0' && a[k] <= '9') ++k, ++ed;
    if (ed == 0) return std::nullopt;
  }
  // Anything left over, as in "12 mm", rejects the text. The grammar also keeps out "inf" and
  // "nan", which from_chars would accept.
  if (k != e) return std::nullopt;
  size_t start = b;
  if (a[start] == '+') ++start;  // from_chars does not take a leading plus
  double v = 0.0;
  auto res = std::from_chars(a.data() + start, a.data() + e, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, which is no number; underflow as zero.
    bool neg = a[start] == '-';
    size_t epos = a.find_first_of("eE", start);
    // from_chars leaves v unchanged when out of range, so the exponent's sign tells the cases
    // apart: "1e-999" gives zero, "1e999" nothing.
    if (epos != std::string::npos && epos < e && a[epos + 1] == '-') return neg ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (res.ec != std::errc() || res.ptr != a.data() + e) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// Empty text counts as valid.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace korvane::text
