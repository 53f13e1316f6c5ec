/*
 * Turns the openings, heights and settings entered for rooms into floor, ceiling, wall and
 * baseboard quantities, and keeps the stored form of those settings. Opening text is normalised,
 * split into pieces and read into validated Opening values; openings given as a list are checked
 * value by value and end in the same form. The calculation for one room takes these openings with
 * an area, a perimeter and a height, and the table of rooms repeats it per room and adds up the
 * totals. Bad entries on this path raise RoomFinishError with the offending value in the message.
 * The clean_inputs functions take the opposite course: they drop what they cannot use and raise
 * nothing of their own for it.
 */
#include "core/tools/room_finish.h"

#include "core/format/number_format.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>

namespace korvane {

using nlohmann::json;

namespace {

// Absolute slack for the comparisons in compute_room, whatever the unit (㎡, m or mm). An opening
// whose area equals the threshold up to rounding noise counts as not above it.
constexpr double kTol = 1e-9;

// ---- values written into messages -----------------------------------------

std::string single_quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// A value as the messages show it: numbers in their printed form, texts in
// single quotes, truth values as True / False, a missing value as None.
template <class Json>
std::string shown(const Json& v) {
  // The order matters: whole numbers must be caught before the general number test, or a stored
  // 800 would be printed by format_repr as a floating-point value. What passes every test is
  // walked as an object at the end.
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.template get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return std::to_string(v.template get<long long>());
  if (v.is_number_unsigned()) return std::to_string(v.template get<unsigned long long>());
  if (v.is_number()) return format_repr(v.template get<double>());
  if (v.is_string()) return single_quoted(v.template get<std::string>());
  if (v.is_array()) {
    std::string out = "[";
    bool first = true;
    for (const auto& e : v) {
      out += (first ? "" : ", ") + shown(e);
      first = false;
    }
    return out + "]";
  }
  std::string out = "{";
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    out += (first ? "" : ", ") + single_quoted(it.key()) + ": " + shown(it.value());
    first = false;
  }
  return out + "}";
}

// ---- number checks ----------------------------------------------------------

enum class Sign { NonNegative, Positive };

// `value_text` comes in separately so that the message can show the value as it was entered, for
// example '-5' in quotes for a text, and not the number read from it. The finite test has to stand
// first: NaN compares false with everything and would slip past the negative test. Zero passes
// under NonNegative and is refused under Positive.
double checked(double v, std::string_view what, const std::string& value_text, Sign sign) {
  const std::string w(what);
  if (!std::isfinite(v)) throw RoomFinishError(w + "は有限の数で入力してください（" + value_text + "）");
  if (v < 0.0) throw RoomFinishError(w + "に負の値は入力できません（" + value_text + "）");
  if (sign == Sign::Positive && !(v > 0.0))
    throw RoomFinishError(w + "は 0 より大きい数で入力してください（" + value_text + "）");
  return v;
}

double checked(double v, std::string_view what, Sign sign = Sign::NonNegative) {
  return checked(v, what, format_repr(v), sign);
}

// A number from a stored or typed value: numbers and number texts; truth
// values and anything else are refused.
template <class Json>
double number_of(const Json& v, std::string_view what) {
  std::optional<double> d;
  if (v.is_number()) {
    d = v.template get<double>();
  } else if (v.is_string()) {
    d = parse_float(v.template get<std::string>());
  }
  // JSON truth values are not numbers to the library, so true and false leave `d` empty and end
  // here with null, arrays and objects.
  if (!d) throw RoomFinishError(std::string(what) + "は数で入力してください（" + shown(v) + "）");
  return *d;
}

long long checked_count(double v, const std::string& value_text) {
  const std::string what = "開口部の箇所数";
  if (!std::isfinite(v)) throw RoomFinishError(what + "は有限の数で入力してください（" + value_text + "）");
  // The upper limit keeps the value where a double still holds every whole number exactly (below
  // 2^53, about 9.007e15), so the cast below loses nothing. 0 and 2.5 are refused here.
  if (v < 1.0 || v != std::floor(v) || v > 1e15)
    throw RoomFinishError(what + "は 1 以上の整数で入力してください（" + value_text + "）");
  return static_cast<long long>(v);
}

// ---- kinds --------------------------------------------------------------------

std::string ascii_lower(std::string s) {
  // Only the bytes A to Z change. Every byte of a multi-byte UTF-8 character is 0x80 or above, so
  // Japanese text passes through intact.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Gives the canonical kind for a written one, or nothing when it is unknown; the callers turn that
// into a refusal. Empty or blank text counts as "other".
std::optional<std::string> kind_of(std::string_view written) {
  auto lookup = [](std::string_view k) -> std::optional<std::string> {
    for (std::string_view d : {"door", "d", "ドア", "扉"})
      if (k == d) return "door";
    for (std::string_view w : {"window", "w", "窓"})
      if (k == w) return "window";
    for (std::string_view o : {"other", "その他", ""})
      if (k == o) return "other";
    return std::nullopt;
  };
  // NFKC folds full-width letters and half-width katakana, so "Ｄ" and "ﾄﾞｱ" match the same table
  // entries as "D" and "ドア". The table holds Latin words in lower case only, hence the second
  // lookup after lowering.
  const std::string k = text::trim(text::nfkc(written));
  if (auto v = lookup(k)) return v;
  return lookup(ascii_lower(k));
}

[[noreturn]] void refuse_kind(const std::string& value_text) {
  throw RoomFinishError("開口部の種別は 'door'（ドア）・'window'（窓）・'other'（その他）のどれかです（" +
                        value_text + "）");
}

std::string normalised_kind(std::string_view written, const std::string& value_text) {
  if (auto k = kind_of(written)) return *k;
  refuse_kind(value_text);
}

// True for a head that says nothing beyond the kind. read_piece then stores no label, and
// fmt_opening does not print the marker next to the kind's own name. "D1" or "AW" are real labels
// and give false.
bool is_bare_marker(std::string_view label) {
  const std::string up = text::to_upper(label);
  for (std::string_view m : {"D", "W", "ドア", "扉", "窓"})
    if (up == m) return true;
  return false;
}

// ---- numbers in texts -----------------------------------------------------------

std::string mm_text(double v) {
  std::string s = format_fixed_trimmed(v, 3);
  // A value that rounds to minus zero is shown as plain 0.
  return (s.empty() || s == "-0") ? "0" : s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// End of a number "12" or "12.5" starting at `i` (a digit).
std::size_t number_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  // The point belongs to the number only when a digit follows it: "12.5" is taken whole, while
  // "12." ends after the 2 and leaves the point to the caller.
  if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i;
}

std::size_t skip_mm(std::string_view s, std::size_t i) {
  if (i + 1 < s.size() && (s[i] == 'm' || s[i] == 'M') && (s[i + 1] == 'm' || s[i + 1] == 'M')) return i + 2;
  return i;
}

// Length of a size separator at `i`, or 0.
std::size_t separator_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  if (s[i] == 'x' || s[i] == 'X' || s[i] == '*') return 1;
  // "×" takes two bytes in UTF-8, so the length returned is in bytes, as the callers add it to a
  // byte index. substr shortens itself near the end of the text, so the comparison cannot read
  // past it.
  if (s.substr(i, 2) == "×") return 2;
  return 0;
}

struct SizePiece {
  std::string head;
  double width = 0.0;
  double height = 0.0;
  std::string tail;
};

// head, width, [mm], separator, height, [mm], tail; the width is the first
// whole number followed by a separator and a second number.
std::optional<SizePiece> read_size(std::string_view s) {
  // For "D 800x2000 x2" the scan stops at the 8, reads 800, finds the x and reads 2000; the head
  // is "D" and the tail "x2". For "W1 1690x1100" the 1 has no separator after it, so the scan goes
  // on, 1690 becomes the width and the head is "W1".
  std::size_t i = 0;
  while (i < s.size()) {
    if (!is_digit(s[i])) {
      ++i;
      continue;
    }
    const std::size_t w_end = number_end(s, i);
    std::size_t j = skip_blanks(s, skip_mm(s, skip_blanks(s, w_end)));
    if (const std::size_t sep = separator_at(s, j)) {
      j = skip_blanks(s, j + sep);
      if (j < s.size() && is_digit(s[j])) {
        const std::size_t h_end = number_end(s, j);
        const std::size_t k = skip_mm(s, skip_blanks(s, h_end));  // the tail is trimmed anyway
        SizePiece p;
        p.head = text::trim(s.substr(0, i));
        // Both slices hold only digits with at most one inner point, as number_end delimits them,
        // which is why the parse results are used without a test.
        p.width = *parse_float(s.substr(i, w_end - i));
        p.height = *parse_float(s.substr(j, h_end - j));
        p.tail = text::trim(s.substr(k));
        return p;
      }
    }
    // Continues after the whole number, not at its next digit; otherwise the search could begin
    // again in the middle of a number.
    i = w_end;
  }
  return std::nullopt;
}

// A minus counts as a sign only at the start of the head or after a blank: "-800x2000" and "D
// -800x2000" are refused, while in "D-800x2000" the hyphen belongs to the label. The second
// character in the list is the mathematical minus, which NFKC does not turn into a hyphen.
bool ends_in_negative_sign(const std::string& head) {
  for (std::string_view minus : {"-", "−"}) {
    if (head.size() < minus.size() || head.compare(head.size() - minus.size(), minus.size(), minus) != 0) continue;
    const std::size_t at = head.size() - minus.size();
    if (at == 0 || is_blank(head[at - 1])) return true;
  }
  return false;
}

// The count written in a tail: [separator] number [counter word].
std::optional<std::string> tail_number(std::string_view tail) {
  // The separator is optional, so "x2", "2" and "2箇所" all give "2". Other text after the number
  // gives nothing, and so does a tail without a leading number. A decimal such as "2.5" is
  // returned as it stands and is refused by read_piece, which asks for a whole number.
  std::size_t i = 0;
  i += separator_at(tail, i);
  i = skip_blanks(tail, i);
  if (i >= tail.size() || !is_digit(tail[i])) return std::nullopt;
  const std::size_t end = number_end(tail, i);
  const std::string number(tail.substr(i, end - i));
  const std::string_view rest = tail.substr(skip_blanks(tail, end));
  if (rest.empty()) return number;
  for (std::string_view word : {"箇所", "か所", "ヶ所", "ヵ所", "カ所", "ケ所", "個所", "枚", "個"})
    if (rest == word) return number;
  return std::nullopt;
}

// Japanese words anywhere in the head decide first. Otherwise the first unbroken run of Latin
// letters is taken in upper case: "SD1" gives "SD" and thus a door, "AW-2" gives "AW" and thus a
// window. Later runs are ignored.
std::string kind_from_head(const std::string& head) {
  if (head.find("ドア") != std::string::npos || head.find("扉") != std::string::npos) return "door";
  if (head.find("窓") != std::string::npos) return "window";
  std::string letters;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const char c = head[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (letter) {
      letters.push_back(static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c));
    } else if (!letters.empty()) {
      break;
    }
  }
  // The last letter decides only for runs of two or three letters. A longer word such as "WOOD"
  // ends in D too but stays "other", and the full words are therefore listed by themselves.
  const std::size_t n = letters.size();
  if (letters == "D" || letters == "DOOR" || ((n == 2 || n == 3) && letters.back() == 'D')) return "door";
  if (letters == "W" || letters == "WIN" || letters == "WINDOW" || ((n == 2 || n == 3) && letters.back() == 'W'))
    return "window";
  return "other";
}

// Reads one trimmed piece that parse_openings_text has already normalised. "D 800x2000 x2" becomes
// a door of 800 by 2000, count 2, without a label; "AW-1 1690x1100" becomes a window with count 1
// and the label "AW-1".
Opening read_piece(const std::string& piece) {
  const std::string quote = "開口部の入力「" + piece + "」";
  const auto size = read_size(piece);
  if (!size) throw RoomFinishError(quote + "を読めません（例: D 800x2000 x2、W 1690x1100）。");
  if (ends_in_negative_sign(size->head)) throw RoomFinishError(quote + "に負の寸法は入力できません。");
  long long count = 1;
  if (!size->tail.empty()) {
    const auto number = tail_number(size->tail);
    if (!number)
      throw RoomFinishError(quote + "の末尾「" + size->tail + "」を箇所数として読めません（例: x2・2・2箇所）。");
    const double v = *parse_float(*number);
    if (v < 1.0 || v != std::floor(v) || v > 1e15)
      throw RoomFinishError(quote + "の箇所数は 1 以上の整数で入力してください。");
    count = static_cast<long long>(v);
  }
  // make_opening would refuse zero as well, but without quoting the piece; the test here lets the
  // user see which entry is meant.
  if (size->width == 0.0 || size->height == 0.0)
    throw RoomFinishError(quote + "の幅・高さは 0 より大きい数で入力してください。");
  const std::string label = is_bare_marker(size->head) ? std::string() : size->head;
  return make_opening(size->width, size->height, count, kind_from_head(size->head), label);
}

// Text is parsed and a list is checked value by value, in the given order. Any other content of
// the variant means no openings.
std::vector<Opening> openings_of(const OpeningsInput& input) {
  if (const auto* t = std::get_if<std::string>(&input)) return parse_openings_text(*t);
  std::vector<Opening> out;
  if (const auto* list = std::get_if<std::vector<OpeningValue>>(&input)) {
    out.reserve(list->size());
    for (const OpeningValue& v : *list) out.push_back(to_opening(v));
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(sep) : std::string()) + parts[i];
  return out;
}

// ---- stored inputs ----------------------------------------------------------------

std::string first_code_points(const std::string& s, std::size_t n) {
  // Counts code points, not bytes, so the cut never falls inside a UTF-8 character.
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < s.size(); ++k) next_code_point(s, pos);
  return s.substr(0, pos);
}

// A height outside the range reads as not set instead of raising an error, as do zero, NaN and
// infinity.
std::optional<double> stored_height(double v) {
  if (std::isfinite(v) && v > 0.0 && v <= MAX_STORED_HEIGHT_MM) return v;
  return std::nullopt;
}

template <class Json>
std::optional<double> stored_height(const Json& v) {
  std::optional<double> d;
  if (v.is_number()) d = v.template get<double>();
  if (v.is_string()) d = parse_float(v.template get<std::string>());
  // The call with a double picks the plain overload above, since a non-template function wins over
  // an equally good template; the range rule thus stands in one place.
  return d ? stored_height(*d) : std::nullopt;
}

// Only trims and shortens. The text is not parsed here, so an entry that parse_openings_text would
// refuse is still kept.
std::optional<std::string> stored_openings(const std::string& s) {
  const std::string t = text::trim(s);
  if (t.empty()) return std::nullopt;
  return first_code_points(t, MAX_OPENINGS_TEXT);
}

template <class Json>
RoomFinishInputs clean_json(const Json& raw) {
  // Each field is taken by itself: one of the wrong type is left unset and the others survive.
  // Input that is no object gives the default inputs.
  RoomFinishInputs out;
  if (!raw.is_object()) return out;
  if (auto it = raw.find("height_mm"); it != raw.end()) out.height_mm = stored_height(*it);
  // Only a real JSON true switches this on; 1 or "true" read as false.
  if (auto it = raw.find("min_deduct"); it != raw.end()) out.min_deduct = it->is_boolean() && it->template get<bool>();
  if (auto it = raw.find("rooms"); it != raw.end() && it->is_object()) {
    for (auto r = it->begin(); r != it->end(); ++r) {
      const Json& v = r.value();
      if (!v.is_object()) continue;
      RoomFinishRoom room;
      if (auto h = v.find("height_mm"); h != v.end()) room.height_mm = stored_height(*h);
      if (auto o = v.find("openings"); o != v.end() && o->is_string())
        room.openings = stored_openings(o->template get<std::string>());
      // Only false is kept, because an unset baseboard already counts as true in
      // build_finish_rows. A room with nothing but defaults thus stays empty and is not stored
      // below.
      if (auto b = v.find("baseboard"); b != v.end() && b->is_boolean() && !b->template get<bool>())
        room.baseboard = false;
      if (auto u = v.find("use"); u != v.end() && u->is_boolean()) room.use = u->template get<bool>();
      if (!room.empty()) out.rooms.emplace(r.key(), std::move(room));
    }
  }
  return out;
}

}  // namespace

std::string_view opening_kind_label(std::string_view kind) {
  if (kind == "door") return "ドア";
  if (kind == "window") return "窓";
  if (kind == "other") return "その他";
  return {};
}

// Checks the fields and also rewrites `kind` to its canonical form, so "扉" becomes "door". Code
// that compares kinds directly, such as opening_kind_label and fmt_opening, relies on this having
// run.
void Opening::validate() {
  width_mm = checked(width_mm, "開口部の幅", Sign::Positive);
  height_mm = checked(height_mm, "開口部の高さ", Sign::Positive);
  count = checked_count(static_cast<double>(count), std::to_string(count));
  kind = normalised_kind(kind, single_quoted(kind));
}

Opening make_opening(double width_mm, double height_mm, long long count, std::string_view kind, std::string label,
                     std::optional<bool> cuts_baseboard) {
  Opening o;
  o.width_mm = width_mm;
  o.height_mm = height_mm;
  o.count = count;
  o.kind = std::string(kind);
  o.label = std::move(label);
  o.cuts_baseboard = cuts_baseboard;
  o.validate();
  return o;
}

Opening to_opening(const OpeningValue& value) {
  if (const auto* o = std::get_if<Opening>(&value)) {
    // Works on a copy because validate may rewrite the kind, and the caller's value must stay as
    // it is.
    Opening copy = *o;
    copy.validate();
    return copy;
  }
  return to_opening(std::get<json>(value));
}

// Width and height are required; the other fields keep the defaults of Opening when absent. A null
// kind means "other", and a null label or cuts_baseboard counts as absent, but a null count is
// refused as not a number.
Opening to_opening(const json& map) {
  if (!map.is_object() || !map.contains("width_mm") || !map.contains("height_mm"))
    throw RoomFinishError("開口部に幅・高さ（width_mm・height_mm）がありません（" + shown(map) + "）");
  Opening o;
  const json& w = map["width_mm"];
  const json& h = map["height_mm"];
  o.width_mm = checked(number_of(w, "開口部の幅"), "開口部の幅", shown(w), Sign::Positive);
  o.height_mm = checked(number_of(h, "開口部の高さ"), "開口部の高さ", shown(h), Sign::Positive);
  if (auto it = map.find("count"); it != map.end())
    o.count = checked_count(number_of(*it, "開口部の箇所数"), shown(*it));
  if (auto it = map.find("kind"); it != map.end()) {
    if (it->is_null()) {
      o.kind = "other";
    } else if (it->is_string()) {
      o.kind = normalised_kind(it->get<std::string>(), shown(*it));
    } else {
      refuse_kind(shown(*it));
    }
  }
  if (auto it = map.find("label"); it != map.end() && !it->is_null())
    o.label = it->is_string() ? it->get<std::string>() : shown(*it);
  // Three states are possible: true, false and unset. Numbers and texts are refused, not
  // converted.
  if (auto it = map.find("cuts_baseboard"); it != map.end() && !it->is_null()) {
    if (!it->is_boolean())
      throw RoomFinishError("巾木を切るかどうか（cuts_baseboard）は true・false・未設定のどれかで入力してください（" +
                            shown(*it) + "）");
    o.cuts_baseboard = it->get<bool>();
  }
  o.validate();
  return o;
}

// One unreadable piece raises an error and no openings are returned. Empty pieces are skipped, so
// ",," and CRLF line ends do no harm. A comma always separates: "1,690x1100" is split, and its
// first piece "1" is refused for having no size.
std::vector<Opening> parse_openings_text(std::string_view text) {
  // Normalising comes before splitting: it turns the full-width comma into ",", full-width digits
  // into ASCII and "㎜" into "mm", so the byte tests here and in read_size need no further forms.
  // "、" is left as it is and has its own branch, with its three bytes.
  const std::string s = text::nfkc(text);
  std::vector<Opening> out;
  std::string piece;
  auto flush = [&] {
    const std::string t = text::trim(piece);
    if (!t.empty()) out.push_back(read_piece(t));
    piece.clear();
  };
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == ',' || s[i] == '\r' || s[i] == '\n') {
      flush();
      ++i;
    } else if (s.compare(i, 3, "、") == 0) {
      flush();
      i += 3;
    } else {
      piece.push_back(s[i++]);
    }
  }
  // The last piece has no separator behind it.
  flush();
  return out;
}

// Gives for example "窓 AW-1 1690×1100 ×2". The baseboard remark appears only for true on anything
// but a door and for false on a door; other settings add nothing. An invalid opening raises
// RoomFinishError.
std::string fmt_opening(const Opening& opening) {
  Opening o = opening;
  o.validate();
  std::string out(opening_kind_label(o.kind));
  const std::string label = text::trim(o.label);
  if (!label.empty() && !is_bare_marker(label)) out += " " + label;
  out += " " + mm_text(o.width_mm) + "×" + mm_text(o.height_mm);
  if (o.count > 1) out += " ×" + std::to_string(o.count);
  if (o.cuts_baseboard && *o.cuts_baseboard && o.kind != "door") out += "（巾木を切る）";
  if (o.cuts_baseboard && !*o.cuts_baseboard && o.kind == "door") out += "（巾木を切らない）";
  return out;
}

// The result has the unit of the points, while the room calculation expects metres. If the last
// point repeats the first, the closing edge adds zero, so such a list may be passed as closed too.
double polygon_perimeter(const PointList& points, bool closed) {
  if (points.size() < 2) return 0.0;
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i)
    total += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  if (closed) total += std::hypot(points.front().x - points.back().x, points.front().y - points.back().y);
  return total;
}

namespace {

// One room; the openings used are left in `openings`.
RoomFinishResult compute_room(double area_m2, double perimeter_m, std::optional<double> ceiling_height_mm,
                              const OpeningsInput& openings_in, double min_deduct_m2, bool baseboard,
                              std::vector<Opening>& openings) {
  RoomFinishResult r;
  const double area = checked(area_m2, "部屋の面積");
  const double perimeter = checked(perimeter_m, "部屋の周長");
  std::optional<double> height;
  // A height of 0 counts as not entered; a negative or non-finite one is refused.
  if (ceiling_height_mm && checked(*ceiling_height_mm, "天井高さ") > 0.0) height = *ceiling_height_mm;
  const double threshold = checked(min_deduct_m2, "開口部を差し引く面積のしきい値");
  // The openings are read before the height is looked at, so a bad entry is reported even for a
  // room that gets no wall area.
  openings = openings_of(openings_in);

  r.floor_m2 = area;
  r.ceiling_m2 = area;
  r.perimeter_m = perimeter;
  if (!height) {
    r.notes.push_back(std::string("天井高さが未入力のため、壁の面積は出していません（") +
                      (baseboard ? "床・天井・巾木" : "床・天井") + "は出しています）。");
  } else {
    const double h = *height;
    r.ceiling_height_mm = h;
    // Metres times millimetres: 20 m × 2400 mm / 1000 = 48 ㎡.
    const double gross = perimeter * h / 1000.0;
    double deducted = 0.0;
    long long skipped = 0;
    for (const Opening& o : openings) {
      // The area of a single place is tested, not the total. With a threshold of 0.5 ㎡, an opening
      // of 0.4 ㎡ with count 3 is skipped although it totals 1.2 ㎡, and `skipped` grows by 3, since
      // the note reports places and not entries.
      if (o.area_m2() > threshold + kTol) {
        deducted += o.total_area_m2();
      } else {
        r.opening_skipped.push_back(o);
        skipped += o.count;
      }
    }
    if (!r.opening_skipped.empty())
      r.notes.push_back("1か所あたり " + format_general(threshold, 6) + " ㎡以下の開口部（" + std::to_string(skipped) +
                        " か所）は壁から差し引いていません。");
    if (deducted > gross + kTol)
      r.notes.push_back("開口部の合計（" + format_fixed(deducted, 2) + " ㎡）が壁の面積（" + format_fixed(gross, 2) +
                        " ㎡）を超えたため、壁は 0 ㎡としました。開口部の寸法・箇所数を確かめてください。");
    r.wall_gross_m2 = gross;
    // What the wall could give: openings larger than the wall take it to 0,
    // never below, so wall + openings is the gross wall.
    r.opening_m2 = std::min(deducted, gross);
    r.wall_m2 = std::max(0.0, gross - deducted);
    // Skipped openings are looked at too: one that is too tall hints at a typing error whatever
    // its area.
    std::vector<std::string> tall;
    for (const Opening& o : openings)
      if (o.height_mm > h + kTol) tall.push_back(fmt_opening(o));
    if (!tall.empty())
      r.notes.push_back("天井高さ（" + mm_text(h) + " mm）より高い開口部があります（" + joined(tall, "、") +
                        "）。寸法を確かめてください。");
  }
  // Independent of the height, so a room without one still gets its baseboard. Every opening is
  // asked, including those too small to be deducted from the wall.
  if (baseboard) {
    double cut = 0.0;
    for (const Opening& o : openings)
      if (o.cuts_baseboard_effective()) cut += o.total_width_m();
    if (cut > perimeter + kTol)
      r.notes.push_back("巾木を切る開口部の幅の合計（" + format_fixed(cut, 2) + " m）が周長（" +
                        format_fixed(perimeter, 2) +
                        " m）を超えたため、巾木は 0 m としました。開口部の寸法・箇所数を確かめてください。");
    r.baseboard_m = std::max(0.0, perimeter - cut);
  }
  return r;
}

}  // namespace

RoomFinishResult compute_room_finish(double area_m2, double perimeter_m, std::optional<double> ceiling_height_mm,
                                     const OpeningsInput& openings, double min_deduct_m2, bool baseboard) {
  std::vector<Opening> used;
  return compute_room(area_m2, perimeter_m, ceiling_height_mm, openings, min_deduct_m2, baseboard, used);
}

// A single bad room raises an error and no rows are returned at all, so the totals never cover
// just a part of the list.
FinishRows build_finish_rows(const std::vector<RoomInput>& rooms, std::optional<double> ceiling_height_mm,
                             double min_deduct_m2) {
  std::optional<double> default_height;
  if (ceiling_height_mm && checked(*ceiling_height_mm, "既定の天井高さ") > 0.0) default_height = *ceiling_height_mm;

  FinishRows out;
  FinishTotals& t = out.totals;
  // A sum stays unset until the first room supplies a value. This keeps "no room has a wall area"
  // apart from a wall total of 0.
  auto add = [](std::optional<double>& sum, const std::optional<double>& v) {
    if (v) sum = sum.value_or(0.0) + *v;
  };
  for (std::size_t i = 0; i < rooms.size(); ++i) {
    const RoomInput& room = rooms[i];
    FinishRow row;
    try {
      if (!room.area_m2 || !room.perimeter_m) throw RoomFinishError("面積（area_m2）と周長（perimeter_m）が要ります");
      std::optional<double> height = default_height;
      // The room's own height goes before the default, and 0 falls back to it. A negative height
      // is passed on so that compute_room refuses it under the room's name.
      if (room.ceiling_height_mm && *room.ceiling_height_mm != 0.0) height = room.ceiling_height_mm;
      // The cast makes the assignment replace only the result part of the row; the same call fills
      // `row.openings` through its last argument.
      static_cast<RoomFinishResult&>(row) = compute_room(*room.area_m2, *room.perimeter_m, height, room.openings,
                                                         min_deduct_m2, room.baseboard.value_or(true), row.openings);
    } catch (const RoomFinishError& e) {
      // A room without a label is named by its position counted from 1.
      const std::string name = room.label.empty() ? std::to_string(i + 1) + " 番目の部屋" : room.label;
      throw RoomFinishError(name + ": " + e.what());
    }
    row.label = room.label;
    row.group = room.group;
    // compute_room leaves the wall area unset only when there is no usable height, so this counts
    // the rooms missing from the wall and opening sums.
    if (!row.wall_m2) ++t.no_height_count;
    add(t.floor_m2, row.floor_m2);
    add(t.ceiling_m2, row.ceiling_m2);
    add(t.wall_gross_m2, row.wall_gross_m2);
    add(t.wall_m2, row.wall_m2);
    add(t.opening_m2, row.opening_m2);
    add(t.baseboard_m, row.baseboard_m);
    out.rows.push_back(std::move(row));
  }
  t.room_count = static_cast<int>(rooms.size());
  if (t.no_height_count > 0)
    t.notes.push_back("天井高さが未入力の部屋（" + std::to_string(t.no_height_count) +
                      " 室）は、壁・開口部の合計に入っていません。");
  return out;
}

RoomFinishInputs clean_inputs(const json& raw) { return clean_json(raw); }
RoomFinishInputs clean_inputs(const nlohmann::ordered_json& raw) { return clean_json(raw); }

// Applies the rules of clean_json to inputs already held in memory; a change to one has to be made
// in the other, or the same settings would differ after being stored and read again.
RoomFinishInputs clean_inputs(const RoomFinishInputs& in) {
  RoomFinishInputs out;
  if (in.height_mm) out.height_mm = stored_height(*in.height_mm);
  out.min_deduct = in.min_deduct;
  for (const auto& [key, r] : in.rooms) {
    RoomFinishRoom room;
    if (r.height_mm) room.height_mm = stored_height(*r.height_mm);
    if (r.openings) room.openings = stored_openings(*r.openings);
    if (r.baseboard && !*r.baseboard) room.baseboard = false;
    room.use = r.use;
    if (!room.empty()) out.rooms.emplace(key, std::move(room));
  }
  return out;
}

// Writes only what is set, and `min_deduct` only when true, so default inputs give an empty
// object. The ordered type keeps the keys in the order written here. Nothing is cleaned: values go
// out as they are, and a room with no settings would appear as an empty object.
nlohmann::ordered_json room_finish_inputs_to_json(const RoomFinishInputs& in) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (in.height_mm) out["height_mm"] = *in.height_mm;
  if (in.min_deduct) out["min_deduct"] = true;
  if (!in.rooms.empty()) {
    nlohmann::ordered_json rooms = nlohmann::ordered_json::object();
    for (const auto& [key, r] : in.rooms) {
      nlohmann::ordered_json room = nlohmann::ordered_json::object();
      if (r.height_mm) room["height_mm"] = *r.height_mm;
      if (r.openings) room["openings"] = *r.openings;
      if (r.baseboard) room["baseboard"] = *r.baseboard;
      if (r.use) room["use"] = *r.use;
      rooms[key] = std::move(room);
    }
    out["rooms"] = std::move(rooms);
  }
  return out;
}

}  // namespace korvane
