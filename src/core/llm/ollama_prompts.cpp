// The prompts built on the LLM client, and the reading of their answers.
#include "core/llm/ollama_client.h"
#include "core/llm/llm_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace korvane {

namespace {

using llm_text::join;
using llm_text::lower;

// The order matters: infer_purpose_from_text returns the first word of this list that occurs
// anywhere in the reply, so a reply naming both sash and glass gives "glass".
const char* const kPurposes[] = {"glass", "sash", "structure", "unspecified"};

// Trims ASCII blanks and the ideographic space.
std::string trim(const std::string& s) {
  // The UTF-8 bytes of U+3000. They are compared and skipped as three together, so a cut never
  // falls inside a character.
  static const std::string kIdeographic = "\xE3\x80\x80";
  std::size_t a = 0, b = s.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (a < b) {
    if (blank(s[a])) ++a;
    else if (b - a >= 3 && s.compare(a, 3, kIdeographic) == 0) a += 3;
    else break;
  }
  // The same from the other end. The test b - a >= 3 keeps the comparison from reaching back
  // before the part already trimmed; a string of blanks alone ends with a == b and gives "".
  while (b > a) {
    if (blank(s[b - 1])) --b;
    else if (b - a >= 3 && s.compare(b - 3, 3, kIdeographic) == 0) b -= 3;
    else break;
  }
  return s.substr(a, b - a);
}

// Counts characters, not bytes, by passing over UTF-8 continuation bytes (10xxxxxx): "洋室" has six
// bytes and counts as 2.
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// A whole number written as a float is ("1234.0").
std::string whole_with_point(double v) {
  char buf[64];
  // The value is already whole after nearbyint, so the ".0" is plain text in the format: 1234.4
  // becomes "1234.0".
  std::snprintf(buf, sizeof buf, "%.0f.0", std::nearbyint(v));
  return buf;
}

// The shortest decimal form that reads back as the same number, with at least one decimal.
std::string shortest(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the end of the text must come from r.ptr.
  std::string s(buf, r.ptr);
  // 1.0 comes out as "1" and needs the ".0"; 0.75 and exponent forms stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Trimmed texts in their given order, duplicates kept. Blank ones do not use up the limit of 30,
// and an empty result tells the callers to skip the request.
std::vector<std::string> prepared_texts(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    std::string s = trim(t);
    if (s.empty()) continue;
    out.push_back(std::move(s));
    if (out.size() == 30) break;
  }
  return out;
}

}  // namespace

// Builds the prompt in two halves, what was learned from the rows and the list of candidates. It
// gives nullopt without rows, without a positive learned area or without a usable candidate.
std::optional<std::string> OllamaClient::rooms_prompt(const std::vector<LlmTrainingRow>& rows,
                                                      const std::vector<LlmCandidate>& candidates) {
  if (rows.empty()) return std::nullopt;
  int manual = 0, composed = 0;
  std::vector<double> areas;
  std::vector<std::string> layers;
  // A row with any other source is in neither count, yet its area and layers are still used.
  for (const auto& r : rows) {
    if (r.source == "manual") ++manual;
    if (r.source == "composed") ++composed;
    if (r.area_mm2 > 0.0) areas.push_back(r.area_mm2);
    // The linear search keeps layers in the order first seen, which decides the ten that survive
    // the cut below.
    for (const auto& l : r.source_layers)
      if (std::find(layers.begin(), layers.end(), l) == layers.end()) layers.push_back(l);
  }
  if (areas.empty()) return std::nullopt;
  struct Noted {
    std::size_t index;
    double area, fill, width, height;
    std::size_t vertices;
  };
  std::vector<Noted> noted;
  // The limit of 50 is on positions looked at, not on candidates accepted.
  for (std::size_t i = 0; i < candidates.size() && i < 50; ++i) {
    const auto& c = candidates[i];
    // Written as !(area > 0.0) so that a NaN area is refused as well.
    if (!c.composed || c.points.empty() || !(c.area > 0.0)) continue;
    // Starting from the infinities lets the first point set all four bounds.
    double minx = std::numeric_limits<double>::infinity(), miny = minx, maxx = -minx, maxy = -minx;
    for (const auto& p : c.points) {
      minx = std::min(minx, p.x);
      maxx = std::max(maxx, p.x);
      miny = std::min(miny, p.y);
      maxy = std::max(maxy, p.y);
    }
    const double w = maxx - minx, h = maxy - miny;
    const double box = w * h;
    // Share of the bounding box that the figure covers, to three decimals: an area of 75 in a 10
    // by 10 box gives 0.75. A box without width or height gives 0.0 instead of a division by zero.
    const double fill = box > 0.0 ? std::nearbyint(c.area / box * 1000.0) / 1000.0 : 0.0;
    noted.push_back({i, c.area, fill, w, h, c.points.size()});
  }
  if (noted.empty()) return std::nullopt;
  // Both iterators may be dereferenced because an empty `areas` has returned above.
  const auto [lo, hi] = std::minmax_element(areas.begin(), areas.end());
  char range[160];
  std::snprintf(range, sizeof range, "学習済み面積範囲: %.0f～%.0f mm²", *lo, *hi);
  if (layers.size() > 10) layers.resize(10);
  std::vector<std::string> lines = {
      "あなたは建築図面の部屋検出AIです。",
      "学習データ: 手動計測" + std::to_string(manual) + "件, 自動計測" + std::to_string(composed) + "件",
      range,
      "学習済みレイヤー: " + join(layers, ", "),
      "",
      "以下の候補から「部屋」として適切なものを選択してください。",
      "判定基準: 充填率0.6以上、面積が学習範囲内、頂点数30以下",
      "",
      "候補:"};
  for (std::size_t k = 0; k < noted.size() && k < 20; ++k) {
    const auto& n = noted[k];
    // The number printed is the position in `candidates`, not the place in this list.
    // suggest_rooms relies on that to use the reply without a lookup table.
    lines.push_back("  #" + std::to_string(n.index) + ": 面積" + whole_with_point(n.area) + "mm², 頂点" +
                    std::to_string(n.vertices) + ", 充填率" + shortest(n.fill) + ", 幅" + whole_with_point(n.width) +
                    "×高" + whole_with_point(n.height) + "mm");
  }
  for (const char* l : {"", "適切な候補のindexをカンマ区切りで返してください。", "不適切なものは含めないでください。",
                        "/no_think", "回答形式: index1,index2,index3"})
    lines.emplace_back(l);
  return join(lines, "\n");
}

std::vector<int> OllamaClient::suggest_rooms(const std::vector<LlmTrainingRow>& rows,
                                             const std::vector<LlmCandidate>& candidates) {
  try {
    const auto prompt = rooms_prompt(rows, candidates);
    if (!prompt) return {};
    const std::string reply = generate(*prompt, std::nullopt, 0.1);
    std::vector<int> out;
    std::size_t i = 0;
    // Takes each run of digits as one number and everything else as a separator, so "#3, 12" gives
    // 3 and 12. Order and repeats are kept as in the reply.
    while (i < reply.size()) {
      if (reply[i] < '0' || reply[i] > '9') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < reply.size() && reply[j] >= '0' && reply[j] <= '9') ++j;
      // Zeros are dropped before the length test so that it counts only significant digits; the
      // last digit stays, so "000" is read as 0.
      std::size_t a = i;
      while (a + 1 < j && reply[a] == '0') ++a;  // leading zeros
      // Nine digits are at most 999999999, which fits long and int on every platform; a longer run
      // is skipped, not cut.
      if (j - a <= 9) {
        const long v = std::stol(reply.substr(a, j - a));
        if (static_cast<std::size_t>(v) < candidates.size()) out.push_back(static_cast<int>(v));
      }
      // Moves past the whole run, so the tail of a skipped number is not read as another one.
      i = j;
    }
    return out;
  } catch (...) {
    // A failed request looks the same to the caller as a reply without usable numbers.
    return {};
  }
}

// The English words in brackets are those kPurposes looks for in the reply, so both must change
// together.
std::string OllamaClient::purpose_prompt(const std::vector<std::string>& texts) {
  const std::vector<std::string> lines = {
      "あなたは建築図面の用途分類アシスタントです。",
      "以下の近傍テキストから、注目図形が「ガラス(glass) / サッシ(sash) / 構造物(structure) / 不明(unspecified)」のどれに該当するか1語で答えなさい。",
      "判定根拠:",
      "  glass: FIX/AW/CW/ガラス/G:/GW/FixW など",
      "  sash:  サッシ/SD/SS/AS/STS/WD/玄関/勝手口/引違 など",
      "  structure: 柱/梁/壁/床/基礎/スラブ など",
      "/no_think",
      "近傍テキスト: " + join(prepared_texts(texts), " | "),
      "回答（1語のみ）: "};
  return join(lines, "\n");
}

std::string OllamaClient::infer_purpose_from_text(const std::vector<std::string>& texts,
                                                  const std::optional<std::string>& model, double temperature) {
  try {
    // Without any text there is nothing to judge, so no request is made.
    if (prepared_texts(texts).empty()) return "unspecified";
    // Lower case is needed because the search below is exact: "Glass" has to match "glass".
    const std::string reply = lower(trim(generate(purpose_prompt(texts), model, temperature, 10)));
    for (const char* p : kPurposes)
      if (reply.find(p) != std::string::npos) return p;
  } catch (...) {
  }
  // Reached after a failure and also when the reply holds none of the words.
  return "unspecified";
}

// `k` is only a wish put to the model; suggest_room_label enforces it.
std::string OllamaClient::room_label_prompt(const std::vector<std::string>& texts, int k) {
  const std::vector<std::string> lines = {
      "あなたは建築図面の部屋名推定アシスタントです。",
      "以下の近傍テキストから、注目位置に該当しそうな部屋名候補を " + std::to_string(k) + " 個まで提案しなさい。",
      "回答は日本語の部屋名のみカンマ区切りで（例: 洋室,LDK,WC）。",
      "/no_think",
      "近傍テキスト: " + join(prepared_texts(texts), " | "),
      "候補: "};
  return join(lines, "\n");
}

std::vector<std::string> OllamaClient::suggest_room_label(const std::vector<std::string>& texts, int k,
                                                          const std::optional<std::string>& model,
                                                          double temperature) {
  try {
    if (prepared_texts(texts).empty()) return {};
    const std::string reply = trim(generate(room_label_prompt(texts, k), model, temperature, 80));
    static const std::string kComma = "\xE3\x80\x81";  // 、
    std::vector<std::string> out;
    std::string piece;
    auto flush = [&] {
      std::string t = trim(piece);
      piece.clear();
      // Drops blanks, pieces longer than 12 characters, such as a sentence instead of a name, and
      // whatever comes after `k` names. The signed comparison makes a zero or negative `k` keep
      // nothing.
      if (!t.empty() && code_points(t) <= 12 && static_cast<int>(out.size()) < k) out.push_back(std::move(t));
    };
    for (std::size_t i = 0; i < reply.size();) {
      if (reply[i] == ',' || reply[i] == '\n' || reply[i] == '\r') {
        flush();
        ++i;
      } else if (reply.compare(i, 3, kComma) == 0) {
        flush();
        i += 3;
      } else {
        // Copying single bytes is sound: neither separator can begin inside a multi-byte UTF-8
        // character.
        piece += reply[i++];
      }
    }
    // The last name has no separator after it.
    flush();
    return out;
  } catch (...) {
    return {};
  }
}

const char* OllamaClient::drawing_type_prompt() {
  return "This is an architectural drawing. Classify it as ONE of: plan (平面図), elevation (立面図), detail (詳細図), "
         "section (断面図). Reply with ONLY the English word (plan/elevation/detail/section).";
}

std::string OllamaClient::detect_drawing_type(const std::string& png_bytes) {
  try {
    const std::string reply = lower(trim(analyze_image(png_bytes, drawing_type_prompt())));
    // Earlier words win here too, whatever their order in the reply.
    for (const char* t : {"plan", "elevation", "detail", "section"})
      if (reply.find(t) != std::string::npos) return t;
  } catch (...) {
  }
  // Not one of the words asked for, so a caller can tell it from a classification.
  return "unknown";
}

}  // namespace korvane
