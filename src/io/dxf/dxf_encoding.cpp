/*
 * Converts drawing text between a file's byte encoding and UTF-8, and picks the encoding from the
 * version and code page strings. TextDecoder and TextEncoder reduce the requested name with
 * canonical_encoding(), then handle utf-8, latin-1 and cp1252 without ICU and the rest through an
 * ICU converter they own and reuse. That converter stops at a fault, so decode() can fail or put
 * U+FFFD, and encode() can fall back to a \U+XXXX escape or "?". decode_dxf_escapes() turns
 * escapes back into UTF-8, with a strict TextDecoder for the \M+ form. ICU calls change the
 * converter's state, so two threads must not share one object.
 */
#include "io/dxf/dxf_encoding.h"

#include "core/text/text_codecs.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace korvane::dxf {

using codec::append_utf8;

namespace {

// Bytes from 0x80 up are dropped, not copied, so the result can be shorter than the input and a
// name with stray non-ASCII bytes still matches its plain form.
std::string upper_ascii(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x80) r.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return r;
}

struct ConverterDeleter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterDeleter>;

ConverterPtr open_converter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  ConverterPtr c(ucnv_open(name, &err));
  // The handle is wrapped before this check, so the throw leaks nothing; a null handle is not
  // passed to the deleter.
  if (U_FAILURE(err)) throw std::invalid_argument(std::string("ICU converter not available: ") + name);
  return c;
}

// Null means that no ICU converter is needed: utf-8, latin-1 and cp1252 have their own branches in
// decode() and encode(). An encoding added to canonical_encoding() needs either an entry here or
// such a branch, or the null converter would be used.
const char* icu_name(const std::string& enc) {
  // Both names share one converter; decode() applies what sets shift_jis apart.
  if (enc == "cp932" || enc == "shift_jis") return "windows-31j";
  if (enc == "cp936") return "windows-936";
  if (enc == "cp1251") return "windows-1251";
  if (enc == "big5") return "windows-950";
  if (enc == "cp949") return "windows-949";
  if (enc == "johab") return "ibm-1363";
  return nullptr;
}

// Shift_JIS proper is JIS X 0208 only: the vendor rows of cp932 (NEC and
// IBM extensions, user-defined area) are not part of it.
bool is_cp932_extension_lead(unsigned char b) { return b == 0x87 || (b >= 0xED && b <= 0xFC); }

// cp932 differs from Shift_JIS in a few mappings of JIS X 0208 row 1.
char16_t shift_jis_mapping(char16_t u) {
  switch (u) {
    case 0xFF3C: return 0x005C;
    case 0xFF5E: return 0x301C;
    case 0x2225: return 0x2016;
    case 0xFF0D: return 0x2212;
    case 0xFFE0: return 0x00A2;
    case 0xFFE1: return 0x00A3;
    case 0xFFE2: return 0x00AC;
    default: return u;
  }
}

void utf16_to_utf8(const char16_t* s, std::size_t n, std::string& out) {
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A
      // surrogate without its partner is passed on as it is.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
}

// Next code point of UTF-8 text (the text is assumed well formed; a bad
// byte yields itself).
char32_t next_cp(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // n is the number of continuation bytes. For E3 81 82 it is 2, the lead gives 3, and the loop
  // below builds 0x3, 0xC1, 0x3042.
  int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 0;
  char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
  // A sequence cut off by the end of the text yields its lead byte alone; this keeps the loop
  // below from reading past the end.
  if (n && i + n >= s.size()) {
    ++i;
    return c;
  }
  for (int k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += 1 + n;
  return cp;
}

void append_escape(std::string& out, char32_t cp) {
  char buf[16];
  // Callers pass only code points below 0x10000, so this writes exactly four digits, the number
  // decode_dxf_escapes() reads back.
  std::snprintf(buf, sizeof buf, "\\U+%04X", static_cast<unsigned>(cp));
  out += buf;
}

}  // namespace

// Ignores case and treats "_" as "-", so the comparisons below need only the hyphen spelling. The
// returned name is the one the rest of the code compares against, and passing it in again gives
// the same name. Unknown names, the empty one included, give nullopt.
std::optional<std::string> canonical_encoding(std::string_view name) {
  std::string n;
  for (char c : name) {
    if (c == '_' ) c = '-';
    n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  if (n == "utf-8" || n == "utf8" || n == "utf-8-sig") return "utf-8";
  if (n == "cp932" || n == "windows-31j" || n == "ms932" || n == "ms-kanji" || n == "ansi-932") return "cp932";
  if (n == "shift-jis" || n == "sjis" || n == "shiftjis" || n == "s-jis") return "shift_jis";
  if (n == "cp936" || n == "gbk" || n == "windows-936" || n == "gb2312" || n == "ansi-936") return "cp936";
  if (n == "cp1251" || n == "windows-1251" || n == "ansi-1251") return "cp1251";
  if (n == "cp1252" || n == "windows-1252" || n == "ansi-1252") return "cp1252";
  if (n == "latin-1" || n == "latin1" || n == "iso-8859-1" || n == "iso8859-1" || n == "l1") return "latin-1";
  return std::nullopt;
}

// Here SHIFT_JIS means cp932, vendor characters included, whereas canonical_encoding() keeps
// shift_jis as a separate, narrower encoding.
std::optional<std::string> encoding_for_codepage(std::string_view codepage) {
  std::string v = upper_ascii(codepage);
  if (v == "ANSI_932" || v == "SJIS" || v == "SHIFT_JIS" || v == "DOS932") return "cp932";
  if (v == "ANSI_936") return "cp936";
  if (v == "ANSI_1251") return "cp1251";
  if (v == "ANSI_1252") return "cp1252";
  return std::nullopt;
}

// utf-8 and latin-1 have no code page here and give nullopt, as unknown names do; callers must
// handle that case.
std::optional<std::string> codepage_for_encoding(std::string_view encoding) {
  auto e = canonical_encoding(encoding);
  if (!e) return std::nullopt;
  if (*e == "cp932" || *e == "shift_jis") return "ANSI_932";
  if (*e == "cp936") return "ANSI_936";
  if (*e == "cp1251") return "ANSI_1251";
  if (*e == "cp1252") return "ANSI_1252";
  return std::nullopt;
}

std::string default_encoding(std::string_view acadver, std::string_view codepage) {
  std::string v = upper_ascii(acadver);
  // Compares six characters as text, which orders versions correctly while they have the form
  // ACnnnn: "AC1018" falls through to the code page, "AC1032" gives utf-8. A shorter or
  // differently formed version also falls through.
  if (v.size() >= 6 && v.compare(0, 2, "AC") == 0 && v.substr(0, 6) >= "AC1021") return "utf-8";
  if (auto e = encoding_for_codepage(codepage)) return *e;
  return "cp1252";
}

// Follows the same steps as default_encoding() but ends in cp932 instead of cp1252, so with an
// older version and no known code page the two functions give different answers.
std::string output_encoding(std::string_view acadver, std::string_view codepage) {
  std::string v = upper_ascii(acadver);
  if (v.size() >= 6 && v.compare(0, 2, "AC") == 0 && v.substr(0, 6) >= "AC1021") return "utf-8";
  if (auto e = encoding_for_codepage(codepage)) return *e;
  return "cp932";
}

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Runs of ASCII, the bulk of a drawing file, eight bytes at a time.
    while (i + 8 <= n) {
      // memcpy reads the word without needing s.data() + i to be aligned.
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // One high bit anywhere in the word ends the fast run; the code below then steps through
      // these bytes one at a time.
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 1;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 2;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 3;
      min = 0x10000;
    } else {
      return false;
    }
    // i + len is the index of the last continuation byte, so a sequence cut off by the end is
    // rejected before it is read.
    if (i + len >= n) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = c & (0x3F >> len);
    for (int k = 1; k <= len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past the Unicode range (F4 90
    // 80 80 gives 0x110000) and surrogates (ED A0 80 gives 0xD800).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
    i += 1 + len;
  }
  return true;
}

// ---------------------------------------------------------------- decoding

struct TextDecoder::Impl {
  // Stays null for utf-8, latin-1 and cp1252.
  ConverterPtr cnv;
  std::vector<char16_t> buf;
};

TextDecoder::TextDecoder(std::string_view encoding, bool strict) : impl_(std::make_unique<Impl>()) {
  auto e = canonical_encoding(encoding);
  if (!e) {
    // Code pages used only by the \M+ escapes.
    std::string n(encoding);
    // These three names are accepted only in this exact lower-case spelling, and only for
    // decoding.
    if (n == "big5" || n == "cp949" || n == "johab") e = n;
  }
  if (!e) throw std::invalid_argument("unknown encoding: " + std::string(encoding));
  encoding_ = *e;
  if (const char* icu = icu_name(encoding_)) {
    impl_->cnv = open_converter(icu);
    UErrorCode err = U_ZERO_ERROR;
    // STOP makes every unmapped or illegal sequence an error; the replacing
    // mode substitutes U+FFFD itself after a failed run (see decode()).
    ucnv_setToUCallBack(impl_->cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
  strict_ = strict;
}

TextDecoder::~TextDecoder() = default;

// Appends to out and never clears it. When a strict decode fails, out may already hold the text
// before the fault, so a caller that needs all or nothing should pass a separate string.
bool TextDecoder::decode(std::string_view bytes, std::string& out) {
  const std::string& e = encoding_;
  if (e == "utf-8") {
    if (is_valid_utf8(bytes)) {
      out.append(bytes);
      return true;
    }
    if (strict_) return false;
    // Each maximal ill-formed subsequence becomes one U+FFFD.
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    // False past the end as well, so a truncated sequence ends like one with a wrong byte.
    auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
      if (k >= n) return false;
      unsigned b = static_cast<unsigned char>(bytes[k]);
      return b >= lo && b <= hi;
    };
    while (i < n) {
      unsigned c = static_cast<unsigned char>(bytes[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
        continue;
      }
      // Only the second byte has a narrower range for some leads; this excludes overlong forms
      // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
      unsigned lo = 0x80, hi = 0xBF;
      int need;
      if (c >= 0xC2 && c <= 0xDF) need = 1;
      else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
      } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
        continue;
      }
      std::size_t k = i + 1;
      int got = 0;
      while (got < need && in(k, got == 0 ? lo : 0x80, got == 0 ? hi : 0xBF)) ++k, ++got;
      if (got == need) out.append(bytes.substr(i, k - i));
      else out += "\xEF\xBF\xBD";
      // Resumes at the byte that broke the sequence, so that byte is not lost: E3 81 41 gives one
      // U+FFFD and then "A".
      i = k;
    }
    return true;
  }
  if (e == "latin-1") {
    for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
    return true;
  }
  if (e == "cp1252") {
    for (char ch : bytes) {
      char32_t u = codec::cp1252_char(static_cast<unsigned char>(ch));
      if (u == 0xFFFD && strict_) return false;
      append_utf8(out, u);
    }
    return true;
  }
  UConverter* cnv = impl_->cnv.get();
  const bool sjis = e == "shift_jis";
  // shift_jis always goes piecewise, because its excluded rows and changed mappings are checked
  // per character. The size limit also keeps the int32_t casts below in range.
  if (!sjis && bytes.size() < 1u << 20) {
    // Whole text in one call; most texts decode without fault.
    auto& buf = impl_->buf;
    // One unit more than the bytes leaves room for the terminator that ucnv_toUChars() writes.
    buf.resize(bytes.size() + 1);
    ucnv_resetToUnicode(cnv);
    UErrorCode err = U_ZERO_ERROR;
    int32_t n16 = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(buf.data()), static_cast<int32_t>(buf.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    // Nothing reaches out until every check passes, so falling through to the piecewise loop
    // cannot duplicate text. A U+FFFD in the result counts as a fault too.
    if (U_SUCCESS(err) && err != U_STRING_NOT_TERMINATED_WARNING && n16 >= 0 &&
        static_cast<std::size_t>(n16) < buf.size() &&
        std::find(buf.begin(), buf.begin() + n16, u'\uFFFD') == buf.begin() + n16) {
      utf16_to_utf8(buf.data(), static_cast<std::size_t>(n16), out);
      return true;
    }
  }
  // Piecewise, so that the replacing mode can put U+FFFD for exactly the
  // bytes that fail and go on after them.
  std::size_t i = 0;
  while (i < bytes.size()) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // One character: a single byte or a lead byte with its trail byte.
    std::size_t len = 1;
    if (sjis || e == "cp932") {
      // Other bytes from 0x80 up, such as the half-width katakana A1 to DF, stand alone.
      if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) len = 2;
    } else if (e != "cp1251") {
      if (c >= 0x81 && c <= 0xFE) len = 2;
    }
    bool ok = i + len <= bytes.size();
    char16_t u16[4];
    int32_t n16 = 0;
    if (ok && sjis && len == 2 && is_cp932_extension_lead(c)) ok = false;
    if (ok) {
      ucnv_resetToUnicode(cnv);
      UErrorCode err = U_ZERO_ERROR;
      n16 = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(u16), 4, bytes.data() + i, static_cast<int32_t>(len), &err);
      ok = U_SUCCESS(err) && n16 > 0 && !(n16 == 1 && u16[0] == 0xFFFD);
      if (ok && sjis) u16[0] = shift_jis_mapping(u16[0]);
    }
    if (!ok) {
      if (strict_) return false;
      out += "\xEF\xBF\xBD";
      // Skips only the first byte of the failed character; the next is read afresh. In shift_jis,
      // 87 40 gives U+FFFD followed by "@".
      ++i;
      continue;
    }
    utf16_to_utf8(u16, static_cast<std::size_t>(n16), out);
    i += len;
  }
  return true;
}

// ---------------------------------------------------------------- encoding

struct TextEncoder::Impl {
  ConverterPtr cnv;
  std::string unwritable;
  // Keeps each lost character from being listed twice in unwritable.
  std::set<char32_t> noted;

  // A character that no escape can carry: "?" in its place, and noted.
  void lost(char32_t cp, std::string& out) {
    out.push_back('?');
    if (noted.insert(cp).second) append_utf8(unwritable, cp);
  }
};

// The list grows over all encode() calls of this encoder: UTF-8, each lost character once, in the
// order first met.
const std::string& TextEncoder::unwritable() const { return impl_->unwritable; }

TextEncoder::TextEncoder(std::string_view encoding) : impl_(std::make_unique<Impl>()) {
  auto e = canonical_encoding(encoding);
  if (!e) throw std::invalid_argument("unknown encoding: " + std::string(encoding));
  encoding_ = *e;
  if (const char* icu = icu_name(encoding_)) {
    impl_->cnv = open_converter(icu);
    UErrorCode err = U_ZERO_ERROR;
    // With STOP an unmappable character makes the conversion fail instead of being substituted,
    // which is how encode() knows to write an escape.
    ucnv_setFromUCallBack(impl_->cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  }
}

TextEncoder::~TextEncoder() = default;

// Appends to out and reports no failure; losses show up only in unwritable(). For utf-8 the input
// is copied without a validity check.
void TextEncoder::encode(std::string_view s, std::string& out) {
  const std::string& e = encoding_;
  if (e == "utf-8") {
    out.append(s);
    return;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t cp = next_cp(s, i);
    if (e == "latin-1") {
      // In latin-1, U+00E9 becomes the byte E9, U+3042 the text \U+3042, and U+1F600 a "?".
      if (cp < 0x100) out.push_back(static_cast<char>(cp));
      else if (cp < 0x10000) append_escape(out, cp);
      else impl_->lost(cp, out);
      continue;
    }
    if (e == "cp1252") {
      int b = codec::cp1252_byte(cp);
      if (b >= 0) out.push_back(static_cast<char>(b));
      else if (cp < 0x10000) append_escape(out, cp);
      else impl_->lost(cp, out);
      continue;
    }
    char16_t u16[2];
    int32_t n16 = 0;
    if (cp < 0x10000) {
      u16[n16++] = static_cast<char16_t>(cp);
    } else {
      // Splits a code point above U+FFFF into the surrogate pair ICU expects: U+1F600 becomes D83D
      // DE00.
      u16[n16++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      u16[n16++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    char buf[8];
    UErrorCode err = U_ZERO_ERROR;
    ucnv_resetFromUnicode(impl_->cnv.get());
    int32_t n = ucnv_fromUChars(impl_->cnv.get(), buf, sizeof buf, reinterpret_cast<const UChar*>(u16), n16, &err);
    if (U_SUCCESS(err) && n > 0) out.append(buf, static_cast<std::size_t>(n));
    else if (cp < 0x10000) append_escape(out, cp);
    else impl_->lost(cp, out);
  }
}

// ---------------------------------------------------------------- escapes

bool has_dxf_escapes(std::string_view v) {
  for (std::size_t p = v.find('\\'); p != std::string_view::npos; p = v.find('\\', p + 1)) {
    // Looks only at the three-character prefix, not at the digits, so true means that decoding is
    // worth trying, not that it will change the text.
    if (p + 2 < v.size() && (v[p + 1] == 'U' || v[p + 1] == 'M') && v[p + 2] == '+') return true;
  }
  return false;
}

std::string decode_dxf_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [&](std::size_t at, std::size_t n, unsigned& v) {
    if (at + n > s.size()) return false;
    v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      char c = s[at + k];
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                          : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\\' && i + 2 < s.size() && s[i + 2] == '+') {
      unsigned v = 0;
      if (s[i + 1] == 'U' && hex(i + 3, 4, v)) {
        char32_t cp = v;
        std::size_t used = 7;
        // A surrogate pair written as two escapes.
        unsigned lo = 0;
        // \U+D83D\U+DE00 is read as one character, U+1F600, using 14 characters of input.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 14 <= s.size() && s.compare(i + 7, 3, "\\U+") == 0 &&
            hex(i + 10, 4, lo) && lo >= 0xDC00 && lo < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          used = 14;
        }
        // A surrogate left without its partner cannot be written as valid UTF-8.
        if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
        append_utf8(out, cp);
        i += used;
        continue;
      }
      // The digit after "+" picks the code page and the next four hex digits are two bytes in it:
      // \M+182A0 is 82 A0 in cp932, which is U+3042.
      if (s[i + 1] == 'M' && i + 3 < s.size() && s[i + 3] >= '1' && s[i + 3] <= '5' && hex(i + 4, 4, v)) {
        // The order matters: the escape's digit, 1 to 5, is the index plus one.
        static const char* pages[] = {"cp932", "big5", "cp949", "johab", "cp936"};
        std::string bytes;
        bytes.push_back(static_cast<char>(v >> 8));
        bytes.push_back(static_cast<char>(v & 0xFF));
        std::string dec;
        try {
          // Strict, so bytes the page cannot decode leave the escape as written. The constructor
          // throws when ICU lacks the converter, and the catch gives the same result.
          TextDecoder d(pages[s[i + 3] - '1'], true);
          if (d.decode(bytes, dec)) {
            out += dec;
            i += 8;
            continue;
          }
        } catch (const std::exception&) {
        }
      }
    }
    // Also reached by a malformed escape: only its backslash is copied here, and the following
    // characters come through on later passes, so the text is kept unchanged.
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

}  // namespace korvane::dxf
