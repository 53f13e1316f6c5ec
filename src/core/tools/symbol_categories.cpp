/*
 * Sorts block names into fitting categories by keyword, totals counted rows per category, and
 * tests whether points lie in a polygon. Names and keywords pass through the same fold, so plain
 * byte comparison is enough; the folded keywords are built on first use and then shared by later
 * calls. categorize walks them in table order, and summarize_by_category calls it for rows that
 * bring no category of their own. SymbolRegion is independent of this: its constructor cleans the
 * polygon and prepares its edges, and contains only reads them.
 */
#include "core/tools/symbol_categories.h"

#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

// The order of the rules is part of the result, because the first match wins. "ドアホン" contains "ドア"
// and lands with the outlets only because that rule stands before the doors.
const std::vector<SymbolCategoryRule>& symbol_category_rules() {
  static const std::vector<SymbolCategoryRule> rules{
      {"コンセント・スイッチ",
       {"コンセント", "OUTLET", "RECEPTACLE", "SOCKET", "CONSENT", "スイッチ", "SWITCH", "SW", "TV端子",
        "テレビ端子", "ドアホン", "インターホン", "INTERCOM"}},
      {"照明",
       {"照明", "LIGHT", "LAMP", "LUMINAIRE", "ダウンライト", "シーリング", "ブラケット", "ペンダント",
        "ベースライト", "ライト", "灯", "DL"}},
      {"ドア",
       {"DOOR", "ドア", "扉", "引戸", "引き戸", "開戸", "開き戸", "片開", "両開", "襖", "ふすま", "WD", "SD", "AD",
        "SSD", "LSD"}},
      {"窓", {"WINDOW", "窓", "サッシ", "SASH", "AW", "FIX", "WIN", "SSW"}},
      {"衛生器具",
       {"便器", "大便器", "小便器", "トイレ", "TOILET", "URINAL", "WC", "洗面", "手洗", "LAVATORY", "LAV", "BASIN",
        "浴槽", "バスタブ", "BATHTUB", "ユニットバス", "UNITBATH", "UB", "流し", "シンク", "SINK", "水栓", "FAUCET",
        "シャワー", "SHOWER"}},
      {"家具・設備",
       {"家具", "FURNITURE", "机", "デスク", "DESK", "テーブル", "TABLE", "椅子", "イス", "CHAIR", "ソファ", "SOFA",
        "ベッド", "BED", "棚", "SHELF", "収納", "キャビネット", "CABINET", "下駄箱", "冷蔵庫", "REFRIGERATOR", "FRIDGE",
        "洗濯機", "WASHER", "キッチン", "KITCHEN", "コンロ", "エアコン", "室外機", "換気扇", "給湯器", "設備",
        "EQUIPMENT"}},
      // Generic fittings count as doors, after every specific rule.
      {"ドア", {"建具"}},
  };
  return rules;
}

// These texts must equal the categories in the rule table: the ranking in summarize_by_category
// compares them as strings, and one that differs would rank as a category outside the six.
const std::array<std::string_view, 6>& symbol_category_priority() {
  static const std::array<std::string_view, 6> order{"コンセント・スイッチ", "照明", "ドア", "窓", "衛生器具", "家具・設備"};
  return order;
}

namespace {

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Sizes are bytes. "窓" also has three, but it fails the letter test and is therefore searched as a
// plain substring.
bool is_short_ascii_word(std::string_view k) {
  if (k.empty() || k.size() > SHORT_TOKEN_MAX_LEN) return false;
  return std::all_of(k.begin(), k.end(), [](char c) { return is_ascii_upper(c) || (c >= 'a' && c <= 'z'); });
}

// NFKC comes first so that full-width "ａｗ" becomes "aw" before upper-casing, and half-width
// katakana becomes the full-width form of the tables. Trimming comes last because NFKC turns an
// ideographic space into a plain one.
std::string fold(std::string_view s) { return text::trim(text::to_upper(text::nfkc(s))); }

struct Matcher {
  std::string category;
  std::string keyword;
  bool whole_word = false;

  bool matches(const std::string& name) const {
    // An empty keyword would be found at position 0 of every name and match them all.
    if (keyword.empty()) return false;
    if (!whole_word) return name.find(keyword) != std::string::npos;
    // Only a neighbouring letter A to Z spoils a whole word; digits, hyphens and kanji do not.
    // "AW" matches "AW-1" and "AW1" but not "DRAW". The search goes on after a spoiled hit, so
    // "SD" is still found at the end of "SSD-SD".
    for (std::size_t at = name.find(keyword); at != std::string::npos; at = name.find(keyword, at + 1)) {
      const bool before = at > 0 && is_ascii_upper(name[at - 1]);
      const std::size_t end = at + keyword.size();
      const bool after = end < name.size() && is_ascii_upper(name[end]);
      if (!before && !after) return true;
    }
    return false;
  }
};

// Matchers in rule order, built once from the tables.
const std::vector<Matcher>& matchers() {
  static const std::vector<Matcher> built = [] {
    std::vector<Matcher> out;
    for (const SymbolCategoryRule& rule : symbol_category_rules()) {
      for (std::string_view k : rule.keywords) {
        const std::string folded = fold(k);
        out.push_back({std::string(rule.category), folded, is_short_ascii_word(folded)});
      }
    }
    return out;
  }();
  return built;
}

}  // namespace

std::string categorize(std::string_view block_name) {
  const std::string name = fold(block_name);
  if (name.empty()) return std::string(CATEGORY_OTHER);
  // Rule by rule: the first rule with any matching keyword decides.
  for (const Matcher& m : matchers()) {
    if (m.matches(name)) return m.category;
  }
  return std::string(CATEGORY_OTHER);
}

std::vector<SymbolCategoryRow> summarize_by_category(const std::vector<SymbolTally>& rows) {
  std::vector<SymbolCategoryRow> out;
  // Holds positions in `out` instead of pointers, since push_back may move the rows.
  std::map<std::string, std::size_t> at;
  bool any_nested = false;
  for (const SymbolTally& r : rows) {
    const std::string cat = r.category ? *r.category : categorize(r.label);
    // out.size() is the position the new row takes if the category is fresh, so the push_back must
    // follow directly.
    auto [it, fresh] = at.try_emplace(cat, out.size());
    if (fresh) out.push_back({cat, 0, {}, std::nullopt});
    SymbolCategoryRow& row = out[it->second];
    row.count += r.count;
    if (r.nested) {
      any_nested = true;
      row.nested = row.nested.value_or(0) + *r.nested;
    }
    if (std::find(row.names.begin(), row.names.end(), r.label) == row.names.end()) row.names.push_back(r.label);
  }
  // Done after the loop because rows without a nested count may precede the first input that has
  // one.
  if (any_nested) {
    for (SymbolCategoryRow& row : out) row.nested = row.nested.value_or(0);
  }
  const auto& prio = symbol_category_priority();
  // Ranks run from 0 to 5 for the six categories, then 6 for others and 7 for その他.
  auto rank = [&](const std::string& cat) -> std::size_t {
    if (cat == CATEGORY_OTHER) return prio.size() + 1;
    const auto p = std::find(prio.begin(), prio.end(), cat);
    return p == prio.end() ? prio.size() : static_cast<std::size_t>(p - prio.begin());
  };
  // Categories are distinct here, so the last comparison settles every tie. With five each, 照明
  // (rank 1) comes before 窓 (rank 3).
  std::stable_sort(out.begin(), out.end(), [&](const SymbolCategoryRow& a, const SymbolCategoryRow& b) {
    if (a.count != b.count) return a.count > b.count;
    const std::size_t ra = rank(a.category), rb = rank(b.category);
    if (ra != rb) return ra < rb;
    return a.category < b.category;  // UTF-8 byte order is code-point order
  });
  return out;
}

SymbolRegion::SymbolRegion(const std::vector<PointF>& polygon) {
  for (const PointF& p : polygon) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
    // Repeated neighbours would add edges without length. A repeated closing point goes below for
    // the same reason, as the edge loop closes the outline itself.
    if (!pts_.empty() && pts_.back() == p) continue;
    pts_.push_back(p);
  }
  if (pts_.size() >= 2 && pts_.back() == pts_.front()) pts_.pop_back();
  if (pts_.size() < 3) {
    pts_.clear();
    return;
  }
  minx_ = maxx_ = pts_[0].x;
  miny_ = maxy_ = pts_[0].y;
  for (const PointF& p : pts_) {
    minx_ = std::min(minx_, p.x);
    maxx_ = std::max(maxx_, p.x);
    miny_ = std::min(miny_, p.y);
    maxy_ = std::max(maxy_, p.y);
  }
  // The tolerance grows with the polygon: 5000 by 12000 has a diagonal of 13000 and gives
  // 0.000013. Small polygons keep at least 1e-9.
  eps_ = 1e-9 * std::max(1.0, std::hypot(maxx_ - minx_, maxy_ - miny_));
  for (std::size_t i = 0; i < pts_.size(); ++i) {
    const PointF& a = pts_[i];
    const PointF& b = pts_[(i + 1) % pts_.size()];
    edges_.push_back({a, b, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y),
                      std::hypot(b.x - a.x, b.y - a.y)});
  }
}

bool SymbolRegion::contains(const PointF& p) const {
  if (pts_.size() < 3 || !std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  if (p.x < minx_ - eps_ || p.x > maxx_ + eps_ || p.y < miny_ - eps_ || p.y > maxy_ + eps_) return false;
  // Edges are tested before the crossing count, which could go either way for a point lying on
  // one.
  for (const Edge& e : edges_) {
    // The cross product below measures distance to the endless line through the edge; this box
    // confines the test to the edge itself.
    if (p.x < e.x0 - eps_ || p.x > e.x1 + eps_ || p.y < e.y0 - eps_ || p.y > e.y1 + eps_) continue;
    if (e.length == 0.0) return true;
    const double cross = (e.b.x - e.a.x) * (p.y - e.a.y) - (e.b.y - e.a.y) * (p.x - e.a.x);
    // |cross| is distance times edge length, so scaling the tolerance by the length saves a
    // division.
    if (std::abs(cross) <= eps_ * e.length) return true;
  }
  bool inside = false;
  for (const Edge& e : edges_) {
    // An end exactly at the height of p counts as below, so a vertex passed by the ray is not
    // counted twice. Horizontal edges are skipped too, which keeps the divisor below from being
    // zero.
    const bool a_above = e.a.y > p.y, b_above = e.b.y > p.y;
    if (a_above == b_above) continue;
    const double x = e.a.x + (p.y - e.a.y) * (e.b.x - e.a.x) / (e.b.y - e.a.y);
    // Counts crossings to the right of p. In a square from 0 to 10, the point (4, 5) crosses only
    // the edge at x = 10: one crossing, inside.
    if (x > p.x) inside = !inside;
  }
  return inside;
}

bool point_in_polygon(const PointF& p, const std::vector<PointF>& polygon) {
  // Prepares the polygon anew for each call; for many points, keep one SymbolRegion.
  return SymbolRegion(polygon).contains(p);
}

}  // namespace korvane
