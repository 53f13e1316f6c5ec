/*
 * Undoes a wrong single-byte reading of cp932 text and then takes out the drawing format codes.
 * Texts are decoded from UTF-8 to code points once, and repair32 takes them through up to four
 * steps: lost lead bytes are filled in, the whole text is decoded again, runs of bytes are decoded
 * piece by piece, and pairs are joined one at a time. The last two run only while no re-decoding
 * has been accepted. repair_drawing_text strips the codes after the repair, since a garbled
 * character can contain a backslash or a brace. The width linking works on figures and uses none
 * of the repair.
 */
#include "core/text/text_repair.h"

#include "core/text/unicode_text.h"
#include "core/text/text_codecs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

const std::u32string_view CP1252_MOJIBAKE_CHARS = U"ŒœŠšŽžŸƒˆ˜–—‘’‚“”„†‡•…‰‹›€™";
const unsigned char CP1252_UNDEFINED_BYTES[5] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
const std::u32string_view LEGIT_LATIN1_SYMBOLS = U"×÷°±µ§·²³¹¼½¾ØøÅåÆæÇçÑñß";

namespace {

using codec::u32_to_utf8;
using codec::utf8_to_u32;

bool is_cp1252_mojibake(char32_t c) { return CP1252_MOJIBAKE_CHARS.find(c) != std::u32string_view::npos; }
bool is_legit(char32_t c) { return LEGIT_LATIN1_SYMBOLS.find(c) != std::u32string_view::npos; }
// Starts at the ideographic space U+3000, so kana and CJK punctuation count as well as kanji; the
// compatibility ideographs from U+F900 do not.
bool is_cjk(char32_t c) { return c >= 0x3000 && c <= 0x9FFF; }
// Half-width katakana (U+FF61 to U+FF9F) lie in this block too.
bool is_fullwidth(char32_t c) { return c >= 0xFF00 && c <= 0xFFEF; }
// Bytes 0xA1 to 0xDF are left out because cp932 reads each of them alone, as a half-width
// katakana.
bool is_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF); }
// Overlaps both ASCII from "@" upward and the lead range, so the role of a byte depends on the one
// before it.
bool is_trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
// What a repaired double-byte character may be: CJK, full-width or a symbol.
bool is_repair_target(char32_t c) {
  return is_cjk(c) || is_fullwidth(c) || (c >= 0x2010 && c <= 0x27FF);
}
// Wider than is_mojibake_char: it also takes the characters from U+0080 to U+00BF that are not
// legit. They are reason enough to try the segment repair but do not count when its result is
// judged.
bool is_suspect(char32_t c) {
  return (c >= 0x80 && c <= 0xFF && !is_legit(c)) || is_cp1252_mojibake(c);
}
bool is_mojibake_char(char32_t c) {
  return is_cp1252_mojibake(c) || (c >= 0xC0 && c <= 0xFF && !is_legit(c));
}

// The verdict is the mean weight per character, so it depends on the length: one "é" among four
// characters gives 0.5 / 4 = 0.125 and counts as mojibake, among five it gives 0.1 and does not.
bool has_mojibake32(std::u32string_view s) {
  if (s.empty()) return false;
  double weight = 0.0;
  for (char32_t c : s) {
    if (c == 0xFFFD) weight += 2.0;
    else if (c >= 0x80 && c <= 0x9F) weight += 1.0;
    else if (c >= 0xC0 && c <= 0xFF && !is_legit(c)) weight += 0.5;
    else if (is_cp1252_mojibake(c)) weight += 1.5;
  }
  return weight / static_cast<double>(s.size()) > 0.12;
}

// The one character two cp932 bytes decode to, when it is a repair target.
std::optional<char32_t> pair_char(unsigned char b1, unsigned char b2) {
  const char bytes[2] = {static_cast<char>(b1), static_cast<char>(b2)};
  const auto dec = codec::decode_cp932_strict(std::string_view(bytes, 2));
  if (!dec || dec->size() != 1 || !is_repair_target((*dec)[0])) return std::nullopt;
  return (*dec)[0];
}

// Treats U+FFFD as a lead byte that cp1252 left undefined and tries the five possible ones with
// the character that follows. Without a usable follower or a clear choice the U+FFFD stays in the
// text.
std::u32string recover_replacement32(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = s[i];
    if (c == 0xFFFD && i + 1 < s.size()) {
      const char32_t t = s[i + 1];
      // The follower is taken by its code value, so characters above U+00FF, the cp1252
      // punctuation among them, are not tried as trail bytes.
      if (t <= 0xFF && is_trail(static_cast<unsigned char>(t))) {
        std::optional<char32_t> only, from81;
        int count = 0;
        for (unsigned char lead : CP1252_UNDEFINED_BYTES) {
          if (auto ch = pair_char(lead, static_cast<unsigned char>(t))) {
            ++count;
            only = ch;
            if (lead == 0x81) from81 = ch;
          }
        }
        // A single candidate is taken as it is; among several, the one from 0x81 wins. Before "@"
        // (0x40) several leads give a character, and 81 40, the ideographic space, is chosen.
        // Several candidates with none from 0x81 leave the pair alone.
        const std::optional<char32_t> chosen = count == 1 ? only : from81;
        if (chosen) {
          out.push_back(*chosen);
          i += 2;
          continue;
        }
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::size_t count_if32(std::u32string_view s, bool (*pred)(char32_t)) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), pred));
}

// One piece of a text in the segment repair: a run of cp1252 bytes, or a
// character cp1252 cannot encode, kept as it is.
struct Part {
  bool is_bytes = false;
  std::string bytes;
  char32_t kept = 0;
};

// Splits the text into byte runs and kept characters, mends pairs that a kept character tore
// apart, then decodes each run on its own. Genuine kanji are kept parts, so they never go through
// the decoder.
std::u32string segmented32(std::u32string_view s) {
  std::vector<Part> parts;
  for (char32_t c : s) {
    const int b = codec::cp1252_byte(c);
    if (b >= 0) {
      // Consecutive encodable characters share one part, so two byte runs always have a kept
      // character between them at this stage.
      if (parts.empty() || !parts.back().is_bytes) parts.push_back({true, {}, 0});
      parts.back().bytes.push_back(static_cast<char>(b));
    } else {
      parts.push_back({false, {}, c});
    }
  }
  const auto byte_at = [](const std::string& b, std::size_t k) {
    return static_cast<unsigned char>(b[k]);
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].is_bytes || parts[i].bytes.empty()) continue;
    const unsigned char first_before = byte_at(parts[i].bytes, 0);
    // A lead byte at the end borrows the trail byte that starts the next run.
    if (is_lead(byte_at(parts[i].bytes, parts[i].bytes.size() - 1))) {
      std::size_t j = i + 1;
      while (j < parts.size() && !parts[j].is_bytes) ++j;
      // Byte 0x93, a kept character, then 0xFA: the first run grows to 93 FA, which is 日, and the
      // kept character now follows it. The strict decoding covers the whole run, so an invalid
      // byte earlier in it prevents the move.
      if (j < parts.size() && !parts[j].bytes.empty() && is_trail(byte_at(parts[j].bytes, 0)) &&
          codec::decode_cp932_strict(parts[i].bytes + parts[j].bytes[0])) {
        parts[i].bytes.push_back(parts[j].bytes[0]);
        parts[j].bytes.erase(0, 1);
        // The erased part lies behind i, so the index of the current run stays valid.
        if (parts[j].bytes.empty()) parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j));
      }
    }
    // A stray trail byte at the start takes back the lead byte of the run before.
    if (is_trail(first_before) && !is_lead(first_before) && i > 0) {
      // Reached only for a first byte that cannot itself be a lead. This covers a run whose
      // borrowing failed because of an earlier bad byte: here just its last byte is tested,
      // together with the current run.
      std::size_t j = i;
      while (j > 0 && !parts[j - 1].is_bytes) --j;
      if (j > 0) {
        Part& prev = parts[j - 1];
        if (!prev.bytes.empty() && is_lead(byte_at(prev.bytes, prev.bytes.size() - 1)) &&
            codec::decode_cp932_strict(prev.bytes.back() + parts[i].bytes)) {
          parts[i].bytes.insert(parts[i].bytes.begin(), prev.bytes.back());
          prev.bytes.pop_back();
          if (prev.bytes.empty()) {
            // The erase moves the current run down one place and ends the use of `prev`. Without
            // the step back, the loop's increment would skip the part after this run.
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(j - 1));
            --i;
          }
        }
      }
    }
  }
  std::u32string out;
  for (const Part& p : parts) {
    if (!p.is_bytes) {
      out.push_back(p.kept);
      continue;
    }
    const bool high = std::any_of(p.bytes.begin(), p.bytes.end(),
                                  [](char b) { return static_cast<unsigned char>(b) >= 0x80; });
    // Without a high byte there is no double-byte character to find, so ASCII is copied unchanged.
    if (!high) {
      for (char b : p.bytes) out.push_back(static_cast<unsigned char>(b));
      continue;
    }
    // Half-width kana are enough evidence here, because every byte of the run decoded.
    if (auto strict = codec::decode_cp932_strict(p.bytes)) {
      if (std::any_of(strict->begin(), strict->end(),
                      [](char32_t c) { return is_cjk(c) || is_fullwidth(c); })) {
        out += *strict;
        continue;
      }
    }
    // Some bytes may be bad now, so kana or kanji from the CJK range are demanded; the bad places
    // stay in the result as U+FFFD.
    const std::u32string lenient = codec::decode_cp932_replace(p.bytes);
    if (std::any_of(lenient.begin(), lenient.end(), is_cjk)) {
      out += lenient;
      continue;
    }
    // Neither decoding looked Japanese, so the bytes go back to the cp1252 characters they were
    // made from.
    for (char b : p.bytes) out.push_back(codec::cp1252_char(static_cast<unsigned char>(b)));
  }
  return out;
}

// Looks at two neighbouring characters at a time and joins them where their cp1252 bytes form a
// pair, as “ú (93 FA) becomes 日. A character that starts no pair is stepped over alone, so one odd
// byte does not spoil the pairs after it.
std::u32string sliding32(std::u32string s) {
  std::size_t i = 0;
  while (i + 1 < s.size()) {
    const char32_t c = s[i];
    if ((c >= 0x80 && c <= 0xFF) || is_cp1252_mojibake(c)) {
      const int b1 = codec::cp1252_byte(c);
      const int b2 = codec::cp1252_byte(s[i + 1]);
      if (b1 >= 0 && b2 >= 0 && is_lead(static_cast<unsigned char>(b1)) &&
          is_trail(static_cast<unsigned char>(b2))) {
        if (auto ch = pair_char(static_cast<unsigned char>(b1), static_cast<unsigned char>(b2))) {
          // The text shrinks by one and i stays on the new character; a kanji fails the range test
          // above and is passed over in the next round.
          s.replace(i, 2, 1, *ch);
          continue;
        }
      }
    }
    ++i;
  }
  return s;
}

// Takes the text by value and rewrites it step by step. A re-decoding is kept only when it passes
// its own check, so a failed attempt leaves the text as it was.
std::u32string repair32(std::u32string s) {
  if (s.find(char32_t{0xFFFD}) != std::u32string::npos) s = recover_replacement32(s);
  bool repaired = false;
  // Whole-text re-decoding assumes every character came from a single-byte
  // reading of cp932 bytes. A text that also holds genuine kana or kanji is
  // only partly garbled; re-decoding all of it (its UTF-8 bytes in
  // particular) would turn the genuine characters into other kanji, so such
  // a text is left to the segment repair.
  const bool single_byte_reading = std::all_of(s.begin(), s.end(), [](char32_t c) {
    return c <= 0xFF || c == 0xFFFD || is_cp1252_mojibake(c);
  });
  // A kanji filled in by the replacement step also fails the single-byte test and sends the text
  // on to the segment repair.
  if (single_byte_reading && has_mojibake32(s)) {
    // Latin-1 comes first and fits texts whose bytes 80-9F survived as control characters. “ú has
    // a character above U+00FF, so it fails there and succeeds as cp1252 with 93 FA. A text mixing
    // both kinds fits neither and is tried by its UTF-8 bytes.
    const std::optional<std::string> tries[] = {codec::encode_latin1(s), codec::encode_cp1252(s),
                                                u32_to_utf8(s)};
    for (const auto& bytes : tries) {
      if (!bytes) continue;
      auto dec = codec::decode_cp932_strict(*bytes);
      if (dec && !has_mojibake32(*dec)) {
        s = std::move(*dec);
        repaired = true;
        break;
      }
    }
  }
  if (!repaired && std::any_of(s.begin(), s.end(), is_suspect)) {
    std::u32string seg = segmented32(s);
    // The result must lose no CJK character and must have strictly fewer mojibake characters. For
    // “ú becoming 日 the counts go from 0 to 1 and from 2 to 0, so it is accepted.
    if (seg != s && count_if32(seg, is_cjk) >= count_if32(s, is_cjk) &&
        count_if32(seg, is_mojibake_char) < count_if32(s, is_mojibake_char)) {
      s = std::move(seg);
      repaired = true;
    }
  }
  if (!repaired && has_mojibake32(s)) s = sliding32(std::move(s));
  return s;
}

// `from` must not be empty, since an empty pattern matches at every position and the loop would
// not end. The search goes on behind the inserted text, so a replacement is not itself replaced.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace

bool _has_mojibake(std::string_view txt) { return has_mojibake32(utf8_to_u32(txt)); }

std::string _recover_replacement_chars(std::string_view txt) {
  return u32_to_utf8(recover_replacement32(utf8_to_u32(txt)));
}

std::string _repair_segmented_mojibake(std::string_view txt) {
  return u32_to_utf8(segmented32(utf8_to_u32(txt)));
}

std::string _repair_bytepair_sliding(std::string_view txt) {
  return u32_to_utf8(sliding32(utf8_to_u32(txt)));
}

// Invalid UTF-8 arrives in repair32 as U+FFFD and is therefore handled like a lost lead byte.
std::string repair_mojibake(std::string_view txt) {
  return u32_to_utf8(repair32(utf8_to_u32(txt)));
}

// One pass over the code points resolves braces and backslash codes; the %% codes follow on the
// UTF-8 result. Each branch must move i forward, or the loop would hang.
std::string clean_mtext_codes(std::string_view txt) {
  const std::u32string s = utf8_to_u32(txt);
  const std::size_t n = s.size();
  std::u32string out;
  out.reserve(n);
  // Index just past the ";" that ends a code's argument starting at `from`,
  // or the end of the text when no ";" follows.
  const auto arg_end = [&](std::size_t from) {
    const std::size_t semi = s.find(U';', from);
    return semi == std::u32string::npos ? n : semi + 1;
  };
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    if (c == U'{' || c == U'}') {
      ++i;
      continue;
    }
    if (c != U'\\' || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char32_t code = s[i + 1];
    switch (code) {
      case U'U': {
        int v = 0;
        // The form is seven code points long, i to i + 6: "\U+00B0" gives 11 * 16 = 176, the
        // degree sign. If a digit is wrong or absent, the backslash is kept and the rest is read
        // as ordinary text.
        bool ok = i + 6 < n && s[i + 2] == U'+';
        for (std::size_t k = 3; ok && k < 7; ++k) {
          const int h = hex_value(s[i + k]);
          if (h < 0) ok = false;
          else v = v * 16 + h;
        }
        if (ok) {
          out.push_back(static_cast<char32_t>(v));
          i += 7;
        } else {
          out.push_back(c);
          ++i;
        }
        break;
      }
      case U'P':
        out.push_back(U'\n');
        i += 2;
        break;
      case U'p':
        out.push_back(U'\n');
        i = arg_end(i + 2);
        break;
      // The argument goes with the code: in "\H2.5x;A" the ";" is at index 6, so reading resumes
      // at 7 with "A".
      case U'A': case U'C': case U'F': case U'f': case U'H': case U'Q': case U'T': case U'W':
        i = arg_end(i + 2);
        break;
      case U'S': {
        const std::size_t semi = s.find(U';', i + 2);
        const std::size_t stop = semi == std::u32string::npos ? n : semi;
        const std::u32string body = s.substr(i + 2, stop - (i + 2));
        const std::size_t end = semi == std::u32string::npos ? n : semi + 1;
        // Only the first separator splits the stack: "\S+0.1^-0.2;" gives "+0.1/-0.2", while
        // "\S2^;" has an empty lower half and gives "2" without a slash. Codes inside the stack
        // are not resolved.
        const std::size_t sep = body.find_first_of(U"^/#");
        if (sep == std::u32string::npos) {
          out += body;
        } else {
          const std::u32string upper = body.substr(0, sep), lower = body.substr(sep + 1);
          out += upper;
          if (!upper.empty() && !lower.empty()) out.push_back(U'/');
          out += lower;
        }
        i = end;
        break;
      }
      case U'L': case U'l': case U'O': case U'o': case U'K': case U'k':
      case U's': case U'~': case U'N': case U'n': case U'M': case U'm':
        i += 2;
        break;
      // Escaped braces come through as themselves, whereas bare ones are dropped as grouping at
      // the top of the loop.
      case U'\\': case U'{': case U'}':
        out.push_back(code);
        i += 2;
        break;
      default:
        out.push_back(c);
        ++i;
        break;
    }
  }
  std::string r = u32_to_utf8(out);
  // Must come before the loop below, which deletes %%d, %%p and %%c as well and would lose the
  // symbols. The upper-case forms are not replaced here and are deleted there.
  replace_all(r, "%%d", "°");
  replace_all(r, "%%p", "±");
  replace_all(r, "%%c", "⌀");
  std::string cleaned;
  cleaned.reserve(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) {
    if (r[k] == '%' && k + 2 < r.size() && r[k + 1] == '%' &&
        std::string_view("uUoOdDpPcC").find(r[k + 2]) != std::string_view::npos) {
      // Together with the loop's increment this skips three bytes. Comparing bytes is enough
      // because "%" never occurs inside a multi-byte UTF-8 character.
      k += 2;
      continue;
    }
    cleaned.push_back(r[k]);
  }
  return text::trim(cleaned);
}

// Unlike the MTEXT clean-up, this leaves braces, backslashes and outer blanks as they are.
std::string clean_text_codes(std::string_view txt) {
  std::string r(txt);
  for (std::string_view code : {"%%u", "%%U", "%%o", "%%O"}) replace_all(r, code, "");
  replace_all(r, "%%d", "°");
  replace_all(r, "%%p", "±");
  replace_all(r, "%%c", "⌀");
  return r;
}

std::string repair_drawing_text(std::string_view raw, bool is_mtext) {
  if (raw.empty()) return {};
  // The order matters: 表 is 95 5C in cp932 and shows up as "•\", so cleaning first would take its
  // second half for the start of a code.
  const std::string repaired = repair_mojibake(raw);
  return is_mtext ? clean_mtext_codes(repaired) : clean_text_codes(repaired);
}

std::optional<int> text_quality_score(const std::vector<std::string>& raw_texts) {
  if (raw_texts.empty()) return std::nullopt;
  std::size_t good = 0;
  for (const std::string& raw : raw_texts) {
    const std::u32string s = utf8_to_u32(raw);
    // An empty text is not good but still counts in the divisor below.
    if (s.empty()) continue;
    long ok = 0, bad = 0;
    for (char32_t c : s) {
      if ((c >= 0x20 && c <= 0x7E) || (c >= 0x3000 && c <= 0x9FFF) ||
          (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0xF900 && c <= 0xFAFF) ||
          (c >= 0x20000 && c <= 0x2FA1F) || (c >= 0xAC00 && c <= 0xD7AF) || c == U'\r' ||
          c == U'\n' || c == U'\t') {
        ++ok;
      }
      if (c == 0xFFFD) ++bad;
    }
    // Each U+FFFD cancels three plausible characters. Of ten characters, one U+FFFD leaves 9 - 3 =
    // 6 and the text is good; two leave 8 - 6 = 2 and it is not.
    ok = std::max(0L, ok - 3 * bad);
    if (static_cast<double>(ok) / static_cast<double>(s.size()) > 0.5) ++good;
  }
  return static_cast<int>(good * 100 / raw_texts.size());
}

bool kana_in_latin_words(const std::vector<std::string>& texts) {
  auto latin = [](char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); };
  auto kana = [](char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; };
  for (const std::string& t : texts) {
    const std::u32string s = utf8_to_u32(t);
    // Only direct neighbours count, in either order, and one such pair in one text settles the
    // answer.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if ((latin(s[i]) && kana(s[i + 1])) || (kana(s[i]) && latin(s[i + 1]))) return true;
    }
  }
  return false;
}

namespace {

// Minimum over positions of the texts sorted by baseline height: each leaf
// holds the x of a text once it has been inserted, +inf before.
class MinTree {
 public:
  // The size is rounded up to a power of two, which puts leaf `pos` at pos + size_ and the root at
  // 1. Unused leaves stay infinite, so visit never accepts them.
  explicit MinTree(std::size_t n) {
    while (size_ < n) size_ *= 2;
    min_.assign(2 * size_, std::numeric_limits<double>::infinity());
  }
  void set(std::size_t pos, double x) {
    std::size_t k = pos + size_;
    min_[k] = x;
    // Renews the minimum of each ancestor: with eight leaves, position 3 is node 11 and nodes 5, 2
    // and 1 follow.
    for (k /= 2; k >= 1; k /= 2) min_[k] = std::min(min_[2 * k], min_[2 * k + 1]);
  }
  // Calls `accept(pos)` on leaves of [lo, hi) whose value is below `bound()`,
  // smallest values first within each subtree, skipping every subtree whose
  // minimum is not below the bound (the bound only ever falls).
  template <class Bound, class Accept>
  void visit(std::size_t lo, std::size_t hi, Bound&& bound, Accept&& accept) const {
    struct Node {
      std::size_t k, l, r;
    };
    // A step removes one node and adds at most two from the next level, so the stack grows by at
    // most one per level; 128 entries cover the depth of a 64-bit index.
    Node stack[128];
    int top = 0;
    stack[top++] = {1, 0, size_};
    while (top > 0) {
      const Node nd = stack[--top];
      // The bound is asked for again at each node, so a match found meanwhile also prunes subtrees
      // that were stacked earlier.
      if (nd.r <= lo || nd.l >= hi || !(min_[nd.k] < bound())) continue;
      if (nd.r - nd.l == 1) {
        accept(nd.l);
        continue;
      }
      const std::size_t mid = (nd.l + nd.r) / 2;
      const Node left{2 * nd.k, nd.l, mid}, right{2 * nd.k + 1, mid, nd.r};
      // The smaller side goes on top so that it is searched first.
      if (min_[left.k] <= min_[right.k]) {
        stack[top++] = right;
        stack[top++] = left;
      } else {
        stack[top++] = left;
        stack[top++] = right;
      }
    }
  }

 private:
  std::size_t size_ = 1;
  std::vector<double> min_;
};

}  // namespace

void _link_text_fragment_widths(EntityList& entities) {
  try {
    std::vector<DrawingEntity*> texts;
    for (const EntityPtr& e : entities) {
      // The negated comparisons also turn away NaN, and the type test comes before the calls to
      // text().
      if (!e || e->entity_type != "TEXT" || e->points.empty() || !(e->text().text_height > 0) ||
          !(std::abs(e->text().text_rotation) < 0.1)) {
        continue;
      }
      const PointF& p = e->points.front();
      // NaN keys would break the ordering that std::sort and the binary searches rely on.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(e->text().text_height)) continue;
      if (text::trim(e->text().text_content).empty()) continue;
      texts.push_back(e.get());
    }
    if (texts.size() < 2) return;
    const std::size_t n = texts.size();
    // Texts in baseline order (y, then x, then list order), sorted by keys
    // side by side in memory rather than through the figures.
    struct Key {
      double y, x;
      std::size_t at;
    };
    std::vector<Key> keys(n);
    for (std::size_t i = 0; i < n; ++i) keys[i] = {texts[i]->points.front().y, texts[i]->points.front().x, i};
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      return a.y < b.y || (a.y == b.y && (a.x < b.x || (a.x == b.x && a.at < b.at)));
    });
    {
      std::vector<DrawingEntity*> ordered(n);
      for (std::size_t i = 0; i < n; ++i) ordered[i] = texts[keys[i].at];
      texts = std::move(ordered);
    }
    // Positions and heights in baseline order, side by side in memory.
    std::vector<double> xs(n), ys(n), hs(n);
    for (std::size_t i = 0; i < n; ++i) {
      xs[i] = keys[i].x;
      ys[i] = keys[i].y;
      hs[i] = texts[i]->text().text_height;
    }
    // Texts are visited from the right: when a text is asked for its
    // neighbour, exactly the texts further right are in the tree, so the
    // nearest neighbour is the smallest x in its baseline band that also
    // has about the same height.
    std::vector<std::size_t> by_x(n);
    for (std::size_t i = 0; i < n; ++i) by_x[i] = i;
    // The order among equal x does not matter, because the insertion below takes only texts
    // strictly further right.
    std::sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) { return xs[a] > xs[b]; });
    MinTree tree(n);
    std::size_t inserted = 0;
    for (const std::size_t i : by_x) {
      const double ax = xs[i], ay = ys[i], h = hs[i];
      // `inserted` only moves forward, so each text enters the tree at most once over the whole
      // loop.
      while (inserted < n && xs[by_x[inserted]] > ax) {
        tree.set(by_x[inserted], xs[by_x[inserted]]);
        ++inserted;
      }
      // For height 10 at y = 100 the band runs from 98.5 to 101.5, and neighbours from 9 to 11
      // high qualify.
      const double band = 0.15 * h;
      // ys is ascending and the tree's leaves have the same order, so the band is one contiguous
      // range [lo, hi).
      const std::size_t lo = static_cast<std::size_t>(std::lower_bound(ys.begin(), ys.end(), ay - band) - ys.begin());
      const std::size_t hi = static_cast<std::size_t>(std::upper_bound(ys.begin(), ys.end(), ay + band) - ys.begin());
      double best_x = std::numeric_limits<double>::infinity();
      const auto consider = [&](std::size_t j) {
        if (std::abs(ys[j] - ay) <= band && hs[j] >= 0.9 * h && hs[j] <= 1.1 * h && xs[j] > ax) {
          // A text of unsuitable height leaves best_x alone, so the tree search goes on past it to
          // further ones.
          best_x = std::min(best_x, xs[j]);
        }
      };
      // A thin band is read directly; a crowded one through the tree.
      if (hi - lo <= 64) {
        for (std::size_t j = lo; j < hi; ++j) consider(j);
      } else {
        tree.visit(lo, hi, [&] { return best_x; }, consider);
      }
      // The width runs from start to start: x = 10 with a neighbour at 34 gives 24. Without a
      // neighbour best_x is still infinite and the field is not touched.
      if (std::isfinite(best_x)) texts[i]->text_mut().text_avail_width = best_x - ax;
    }
  } catch (...) {
    // The widths only narrow crowded texts on the canvas; a failure leaves them unset.
  }
}

}  // namespace korvane
