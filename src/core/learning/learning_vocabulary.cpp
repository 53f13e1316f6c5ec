/*
 * Holds the keyword tables and answers vocabulary questions by exact lookup or substring search.
 * Purposes, sources and drawing types are compared as exact text, and an unknown value gets a
 * default or is handed back. The three keyword tests share one path: a table is upper-cased on the
 * first call, kept for the life of the process, and its entries are searched for in text the
 * caller has already upper-cased.
 */
#include "core/learning/learning_vocabulary.h"

#include "core/text/unicode_text.h"

#include <algorithm>
#include <vector>

namespace korvane {

// Keep the size in step with the entries, here and in the header: a list that is too short still
// compiles but leaves empty views, and an empty key is found in every text. Short entries also
// match inside longer words, so "K" already answers for "DK" and "LDK".
const std::array<std::string_view, 123> ROOM_KEYWORDS = {
    "洋室", "和室", "寝室", "主寝室", "子供室", "子ども室", "居間", "リビング", "ダイニング", "キッチン", "台所", "書斎", "客間", "応接",
    "応接室", "LD", "LDK", "DK", "K", "L", "D", "WC", "トイレ", "便所", "手洗", "UB", "浴室", "バス", "洗面", "洗面室", "脱衣",
    "脱衣室", "洗濯", "洗濯室", "ランドリー", "パウダー", "PS", "MB", "EPS", "DS", "SB", "SK", "ST", "収納", "CL", "WIC", "WCL",
    "クローゼット", "押入", "押入れ", "納戸", "物置", "シューズクローク", "SIC", "廊下", "ホール", "階段", "階段室", "EV",
    "エレベーター", "エレベータ", "ES", "エスカレーター", "玄関", "ポーチ", "勝手口", "通路", "バルコニー", "ベランダ", "テラス", "デッキ",
    "パティオ", "庭", "ルーフバルコニー", "サービスバルコニー", "エントランス", "ロビー", "受付", "事務室", "会議室", "打合せ", "執務室", "オフィス",
    "休憩室", "給湯", "給湯室", "ポンプ室", "機械室", "電気室", "受電室", "変電", "消火", "防災", "ポンプ", "ガレージ", "車庫", "カーポート", "土間",
    "玄関土間", "床の間", "仏間", "茶室", "水屋", "縁側", "広縁", "吹抜", "吹き抜け", "洋室1", "洋室2", "洋室3", "和室1", "和室2", "ROOM",
    "LIVING", "DINING", "KITCHEN", "BATH", "TOILET", "BEDROOM", "HALL", "STAIR", "ENTRANCE", "BALCONY",
};
// "LD" stands in the room table too, so one text can pass both the room and the window test.
const std::array<std::string_view, 95> WINDOW_KEYWORDS = {
    "CW", "AW", "SW", "HW", "FIX", "FW", "DW", "サッシ", "窓", "掃出", "掃出し", "腰窓", "出窓", "天窓", "高窓",
    "はめ殺し", "はめごろし", "FIX窓", "ピクチャー", "トップライト", "ハイサイドライト", "片引", "引違", "引違い", "両引", "両開", "片開",
    "縦すべり", "横すべり", "すべり出し", "オーニング", "ジャロジー", "ルーバー窓", "突出", "SD", "AD", "WD", "FD", "KD", "LD", "UD",
    "ドア", "扉", "開き戸", "引戸", "引き戸", "片引戸", "両引戸", "折戸", "折れ戸", "両開ドア", "片開ドア", "親子扉", "親子ドア", "防火戸",
    "防火扉", "自動ドア", "回転扉", "ハンガー引戸", "玄関戸", "勝手口戸", "網戸", "シャッター", "電動シャッター", "手動シャッター", "ガラリ", "ルーバー",
    "格子", "雨戸", "戸袋", "換気", "換気口", "換気ガラリ", "カウンター", "カウンター戸", "開口", "建具", "窓廻り", "窓周り", "サッシ廻り",
    "サッシ周り", "ガラス", "ペアガラス", "複層ガラス", "網入", "網入りガラス", "DOOR", "WINDOW", "GLAZ", "GLAZING", "SASH", "LOUVER",
    "SHUTTER", "VENT", "GRILLE",
};
// Longer entries such as "A-WALL" are already covered by "WALL", so they start to matter only if
// the shorter one is removed.
const std::array<std::string_view, 86> WALL_LAYER_PATTERNS = {
    "壁", "壁芯", "内法", "外壁", "内壁", "間仕切", "間仕切壁", "躯体", "構造", "構造壁", "耐力壁", "耐震壁", "RC", "RC壁", "SRC", "S造",
    "S壁", "鉄骨", "鉄筋", "ALC", "ALC壁", "CB", "CB壁", "コンクリートブロック", "木造", "木造壁", "2x4", "在来", "軸組", "帳壁",
    "乾式壁", "湿式壁", "二重壁", "中空壁", "石膏", "石膏ボード", "PB", "GL", "GL工法", "防火壁", "耐火壁", "遮音壁", "界壁", "A-WALL",
    "A-WAL", "A-GEN-WALL", "A-GEN-W", "S-WALL", "S-WAL", "S-STR-WALL", "A-GLAZ-WALL", "-WL-", "-WAL-", "-KB-",
    "壁-外", "壁-内", "壁-間仕切", "壁_外", "壁_内", "壁_間仕切", "KABE", "kabe", "KAB", "WALL_", "_WALL", "WALL", "WALLS",
    "PARTITION", "STRUCTURE", "STR", "LOAD-BEARING", "NON-BEARING", "外周壁", "内周壁", "芯", "壁芯線", "壁中心線",
    "仕上線", "構造線", "FL", "SL", "建築-壁", "建築_壁", "建築／壁", "ARCH-WALL", "ARC-WALL",
};

// The number after each list is how many slots are filled; a search that ran past it would meet
// empty keywords, which match any name. Elevation stands before plan, so in that order "2階立面図"
// meets "立面図" before "2階".
const std::array<DrawingTypePattern, 4> DRAWING_TYPE_PATTERNS = {{
    {"elevation",
     {"立面図", "立面", "ELEVATION", "ELEV", "東面", "西面", "南面", "北面", "正面", "側面", "背面", "姿図"},
     12},
    {"section", {"断面図", "断面", "SECTION", "SEC", "矩計"}, 5},
    {"detail", {"詳細図", "展開図", "DETAIL", "部分詳細"}, 4},
    {"plan", {"平面図", "平面", "PLAN", "階平面", "1F", "2F", "3F", "B1F", "1階", "2階"}, 10},
}};

namespace {

// Upper-cased copies of a keyword set, made on first use. Duplicates that
// upper-casing creates ("KABE" and "kabe") are kept: they cost one more
// substring test and change no answer.
template <std::size_t N>
std::vector<std::string> upper_set(const std::array<std::string_view, N>& set) {
  std::vector<std::string> out;
  out.reserve(N);
  for (std::string_view k : set) out.push_back(text::to_upper(k));
  return out;
}

bool contains_any(std::string_view upper_text, const std::vector<std::string>& keys) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return upper_text.find(k) != std::string_view::npos; });
}

}  // namespace

// For an unknown purpose the returned view points into the caller's text, so it must not outlive
// that text.
std::string_view purpose_label(std::string_view purpose) {
  if (purpose == "unspecified") return "未指定";
  if (purpose == "glass") return "ガラス";
  if (purpose == "sash") return "サッシ";
  if (purpose == "structure") return "その他構造物";
  return purpose;
}

bool is_purpose(std::string_view purpose) {
  return std::find(PURPOSES.begin(), PURPOSES.end(), purpose) != PURPOSES.end();
}

std::string normalize_purpose(std::string_view purpose) {
  return std::string(is_purpose(purpose) ? purpose : "unspecified");
}

double weight_for_source(std::string_view source) {
  for (const auto& [name, weight] : SOURCE_WEIGHTS) {
    if (name == source) return weight;
  }
  return 1.0;
}

// An unknown source becomes "click", whose weight 1.0 is also what weight_for_source gives an
// unknown source, so normalizing does not change the weight.
std::string normalize_feedback_source(std::string_view source) {
  for (const auto& entry : SOURCE_WEIGHTS) {
    if (entry.first == source) return std::string(source);
  }
  return "click";
}

// SmartRoomClassifier uses these numbers as a feature and as the key of its per-type models, and
// its training loop runs over 0 to 4, so renumbering would detach stored rows and models from
// their types.
int drawing_type_number(std::string_view drawing_type) {
  if (drawing_type == "plan") return 0;
  if (drawing_type == "elevation") return 1;
  if (drawing_type == "section") return 2;
  if (drawing_type == "detail") return 3;
  return 4;
}

// Text that is not upper-cased first is missed: "wic" finds nothing, while "WIC" matches.
bool contains_room_keyword(std::string_view upper_text) {
  static const std::vector<std::string> keys = upper_set(ROOM_KEYWORDS);
  return contains_any(upper_text, keys);
}

bool contains_window_keyword(std::string_view upper_text) {
  static const std::vector<std::string> keys = upper_set(WINDOW_KEYWORDS);
  return contains_any(upper_text, keys);
}

bool contains_wall_layer_pattern(std::string_view upper_text) {
  static const std::vector<std::string> keys = upper_set(WALL_LAYER_PATTERNS);
  return contains_any(upper_text, keys);
}

}  // namespace korvane
