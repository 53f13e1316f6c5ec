/*
 * Sorts drawing texts into classes by fixed rules and cuts labels down to characters outside the
 * CJK ranges. Classification tries its rules in order and stops at the first hit: area pattern,
 * whole-text number, room word, then short Japanese text. The patterns and the upper-cased room
 * words are built once, on first use, and afterwards only read, so calls on several threads can
 * share them.
 */
#include "core/text/text_classes.h"

#include "core/text/unicode_text.h"
#include "core/text/text_trim.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace korvane {

namespace {

// U+FF61 to U+FF64 fall in the gap between the last two ranges and are therefore kept in labels.
bool is_cjk_label_char(char32_t cp) {
  return (cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF01 && cp <= 0xFF60) ||
         (cp >= 0xFF65 && cp <= 0xFFEF);
}

// Patterns compiled once; a matcher is made per call because matchers are
// not safe to share between threads.
struct TextPatterns {
  std::unique_ptr<icu::RegexPattern> area;  // number then "m" or "㎡", anywhere
  std::unique_ptr<icu::RegexPattern> dim;   // the whole text digits, "," and "."
  std::vector<std::string> room_words_upper;

  TextPatterns() {
    UErrorCode status = U_ZERO_ERROR;
    UParseError perr;
    area.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"(\d+\.?\d*\s*(?:m|㎡))"), perr, status));
    // ICU calls do nothing when handed a failed status, so without this reset a failure of the
    // first pattern would also lose the second. A pattern that failed stays null and never
    // matches.
    status = U_ZERO_ERROR;
    dim.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"(\d[\d,.]+)"), perr, status));
    for (const std::string& w : _ROOM_KW_SET()) {
      room_words_upper.push_back(text::to_upper(w));
    }
  }
};

const TextPatterns& patterns() {
  static const TextPatterns p;
  return p;
}

bool regex_find(const icu::RegexPattern* pattern, const icu::UnicodeString& text, bool whole) {
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
  if (U_FAILURE(status)) return false;
  const bool hit = whole ? m->matches(status) : m->find(0, status);
  return U_SUCCESS(status) && hit;
}

}  // namespace

const std::vector<std::string>& _ROOM_KW_SET() {
  static const std::vector<std::string> words = {
      "洋室", "和室", "寝室", "主寝室", "子供室", "子ども室", "居間", "リビング", "ダイニング", "キッチン",
      "台所", "書斎", "客間", "応接", "応接室", "LD", "LDK", "DK", "K", "L",
      "D", "WC", "トイレ", "便所", "手洗", "UB", "浴室", "バス", "洗面", "洗面室",
      "脱衣", "脱衣室", "洗濯", "洗濯室", "ランドリー", "パウダー", "PS", "MB", "EPS", "DS",
      "SB", "SK", "ST", "収納", "CL", "WIC", "WCL", "クローゼット", "押入", "押入れ",
      "納戸", "物置", "シューズクローク", "SIC", "廊下", "ホール", "階段", "階段室", "EV", "エレベーター",
      "玄関", "ポーチ", "勝手口", "通路", "バルコニー", "ベランダ", "テラス", "デッキ", "エントランス", "ロビー",
      "受付", "事務室", "会議室", "打合せ", "執務室", "オフィス", "休憩室", "給湯", "給湯室", "ガレージ",
      "車庫", "カーポート", "土間", "床の間", "仏間", "茶室", "縁側", "広縁", "吹抜", "吹き抜け",
  };
  return words;
}

std::string _dxf_ascii_label(std::string_view text) {
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (!is_cjk_label_char(cp)) kept.append(text.substr(start, pos - start));
  }
  // "西側 窓-W1: 1820mm" has become " -W1: 1820mm" at this point; trimming removes the blank and the
  // loop below the hyphen.
  const std::string trimmed = text::trim(kept);
  std::string_view view = trimmed;
  while (!view.empty()) {
    std::size_t pos = 0;
    const char32_t cp = next_code_point(view, pos);
    if (cp != '-' && !is_unicode_space(cp)) break;
    view.remove_prefix(pos);
  }
  return text::trim(view);
}

std::string _classify_text(std::string_view text_content) {
  const std::string t = text::trim(text_content);
  if (t.empty()) return "other";
  const TextPatterns& p = patterns();
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(t.data(), static_cast<int32_t>(t.size())));
  // Must come before the room words: "LDK 12.5㎡" holds both and counts as an area.
  if (regex_find(p.area.get(), u, false)) return "area_label";
  // The pattern needs at least two characters, so "1,820" is a dimension and "5" is not.
  if (regex_find(p.dim.get(), u, true)) return "dimension_label";
  const std::string upper = text::to_upper(t);
  for (const std::string& w : p.room_words_upper) {
    if (upper.find(w) != std::string::npos) return "room_label";
  }
  // The limit counts code points, not bytes: "予備室" is nine bytes but three code points, holds no
  // listed word and becomes a room label here.
  if (code_point_count(t) <= 8) {
    for (std::size_t pos = 0; pos < t.size();) {
      const char32_t cp = next_code_point(t, pos);
      if (cp >= 0x3040 && cp <= 0x9FFF) return "room_label";
    }
  }
  return "other";
}

}  // namespace korvane
