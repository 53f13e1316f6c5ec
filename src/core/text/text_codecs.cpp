/*
 * Converts between UTF-8, UTF-32 and the byte encodings cp1252, Latin-1 and cp932, with UTF-32 as
 * the common form in the middle. UTF-8 and the single-byte encodings are handled by arithmetic and
 * a small table, cp932 by ICU converters cached per thread. Decoding UTF-8 replaces bad input and
 * goes on, whereas the string encoders and the strict cp932 decoder give no result at all once one
 * character fails, so a caller can try another encoding.
 */
#include "core/text/text_codecs.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <memory>
#include <vector>

namespace korvane::codec {

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Lead bytes C0, C1 and F5 to FF and stray continuation bytes match no branch, leave len at 0
    // and are rejected.
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) len = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07, min = 0x10000;
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char c = p[i + static_cast<std::size_t>(k)];
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    // Refuses forms that pass the byte checks: E0 80 80 decodes to 0, below its minimum of 0x800,
    // and ED A0 80 gives the surrogate U+D800.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += static_cast<std::size_t>(len);
    } else {
      // Only one byte is skipped, so a valid character after a broken one is not lost: E2 82 41
      // gives U+FFFD, U+FFFD, "A".
      out.push_back(0xFFFD);
      ++i;
    }
  }
  return out;
}

// Expects a Unicode scalar value and does not check it. U+3042 takes the three-byte branch and
// gives E3 81 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

namespace {
// cp1252 bytes 80-9F; 0 marks the undefined ones.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

int cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  if (c < 0x100) return -1;
  // c is at least 0x100 here, so the zeros of undefined slots cannot match. U+2019 sits in slot 18
  // and gives 0x92.
  for (int k = 0; k < 32; ++k) {
    if (kCp1252High[k] == c) return 0x80 + k;
  }
  return -1;
}

char32_t cp1252_char(unsigned char b) {
  if (b < 0x80 || b >= 0xA0) return b;
  const char32_t c = kCp1252High[b - 0x80];
  return c ? c : 0xFFFD;
}

std::optional<std::string> encode_cp1252(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    const int b = cp1252_byte(c);
    if (b < 0) return std::nullopt;
    out.push_back(static_cast<char>(b));
  }
  return out;
}

std::optional<std::string> encode_latin1(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per thread and mode; nullptr when ICU lacks the table.
UConverter* cp932_converter(bool strict) {
  thread_local ConverterPtr strict_conv;
  thread_local ConverterPtr lenient_conv;
  // Each thread owns its converters until it ends, so callers must not close the returned pointer
  // or hand it to another thread.
  ConverterPtr& slot = strict ? strict_conv : lenient_conv;
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    ConverterPtr conv(ucnv_open("windows-31j", &err));
    if (U_FAILURE(err) || !conv) return nullptr;
    if (strict) {
      ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    } else {
      ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                          &err);
    }
    if (U_FAILURE(err)) return nullptr;
    // The slot is filled only after the callback is set; a failed setup leaves it empty and the
    // next call tries again.
    slot = std::move(conv);
  }
  return slot.get();
}

// ICU's table for this code page swaps some control codes (0x1A, 0x1C,
// 0x7F) and substitutes U+001A for what it cannot map. Control bytes never
// form part of a double-byte character, so they are passed through here and
// only the runs between them go to ICU, whose U+001A then always marks a
// substitution.
bool decode_run(UConverter* conv, std::string_view bytes, bool strict, std::u32string& out) {
  if (bytes.empty()) return true;
  ucnv_reset(conv);
  std::vector<UChar> buf(bytes.size() * 2 + 4);
  UErrorCode err = U_ZERO_ERROR;
  // A result too long for the buffer would set a failure status and be reported as false, not cut
  // short.
  const int32_t len = ucnv_toUChars(conv, buf.data(), static_cast<int32_t>(buf.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  if (U_FAILURE(err)) return false;
  for (int32_t i = 0; i < len; ++i) {
    char32_t c = buf[static_cast<std::size_t>(i)];
    // Joins a UTF-16 surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
    // = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len) {
      const char32_t lo = buf[static_cast<std::size_t>(i + 1)];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    if (c == 0x1A) {
      if (strict) return false;
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return true;
}

std::optional<std::u32string> decode_cp932(std::string_view bytes, bool strict) {
  UConverter* conv = cp932_converter(strict);
  if (!conv) return std::nullopt;
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t start = 0;
  // Goes one step past the last byte so that the final run is decoded too. For "A\nB", i = 1
  // decodes "A" and adds the newline itself, and i = 3 decodes "B".
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    const bool control = i < bytes.size() && (static_cast<unsigned char>(bytes[i]) < 0x20 ||
                                              static_cast<unsigned char>(bytes[i]) == 0x7F);
    if (i < bytes.size() && !control) continue;
    if (!decode_run(conv, bytes.substr(start, i - start), strict, out)) return std::nullopt;
    if (control) out.push_back(static_cast<unsigned char>(bytes[i]));
    start = i + 1;
  }
  return out;
}

}  // namespace

std::optional<std::u32string> decode_cp932_strict(std::string_view bytes) {
  return decode_cp932(bytes, true);
}

std::u32string decode_cp932_replace(std::string_view bytes) {
  auto r = decode_cp932(bytes, false);
  if (r) return *r;
  // Reached when no converter can be opened or ICU reports an error; the result then has one
  // U+FFFD for each input byte.
  std::u32string out(bytes.size(), 0xFFFD);
  return out;
}

}  // namespace korvane::codec
