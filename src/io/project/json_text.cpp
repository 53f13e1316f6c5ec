/*
 * Turns JSON text into the library's tree, choosing between two parsers. A flat scan over the
 * bytes first bounds the nesting; it has to run first, because the recursive reader after it goes
 * one call deeper for each open array or object. That reader then walks the text once with a
 * single cursor and either returns a whole tree or nothing. When it returns nothing, the library
 * parses the same text from its first byte, and its exceptions are turned into JsonTextError.
 */
#include "io/project/json_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace korvane {

namespace {

using Json = nlohmann::ordered_json;

// A direct reader of well-formed JSON into the library's tree: the same
// values and the same number kinds as the library's own parse (an integer
// without a sign is unsigned, one beyond 64 bits a double), several times
// faster on project files. Whatever it is not sure of (any error, a
// duplicate key, a number at the edge of a double) it gives up on, and the
// library's parse decides, with its own error and its own position.
class DirectReader {
 public:
  explicit DirectReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Only whitespace may follow the one top-level value; anything else, as in "1 2", gives nullopt.
  // A failed read leaves its partial items on the stacks, so a reader serves for one call.
  std::optional<Json> read() {
    Json out;
    skip_space();
    if (!value(out)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return out;
  }

 private:
  // The unread text runs from p_ up to end_. Both point into the caller's bytes, which must
  // outlive the reader.
  const char* p_;
  const char* end_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    // The length is compared first, so that the view never reaches past the end of the text.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Picks the reader from the first byte, so the caller skips whitespace beforehand. After false,
  // `out` may already hold something, as with a misspelt "true", and must be thrown away.
  bool value(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out);
      case '[':
        return array(out);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  // Each array's items and each object's members are read onto one shared
  // stack and moved into a container of the exact size when it closes.
  bool array(Json& out) {
    ++p_;  // '['
    // Everything from `base` up belongs to this array, what lies below to the arrays still open
    // around it. In [1,[2,3]] the inner array starts at base 1, takes 2 and 3, and cuts the stack
    // back to 1; the outer one then closes with 1 and the inner list.
    const std::size_t base = items_.size();
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Json(Json::value_t::array);
      return true;
    }
    while (true) {
      skip_space();
      // A local value, not a slot in items_: a nested array pushes onto the same vector and may
      // reallocate it during the call.
      Json item;
      if (!value(item)) return false;
      items_.push_back(std::move(item));
      skip_space();
      if (p_ == end_) return false;
      // A comma leads straight to another value, so "[1,]" fails when value() meets the bracket.
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      break;
    }
    Json::array_t list(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(items_.end()));
    items_.resize(base);
    out = Json(std::move(list));
    return true;
  }

  bool object(Json& out) {
    ++p_;  // '{'
    const std::size_t base = members_.size();
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Json(Json::value_t::object);
      return true;
    }
    while (true) {
      skip_space();
      // Checked after each comma too, so {"a":1,} is refused here.
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      Json item;
      if (!value(item)) return false;
      members_.emplace_back(std::move(key), std::move(item));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    // A duplicate key is the library's to settle.
    if (!distinct_keys(members_.begin() + static_cast<std::ptrdiff_t>(base), members_.end())) return false;
    // ordered_json keeps its members in a vector in file order, and building it from a range does
    // not look for equal keys. The check above is what keeps duplicates out.
    Json::object_t map(std::make_move_iterator(members_.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(members_.end()));
    members_.resize(base);
    out = Json(std::move(map));
    return true;
  }

  using Member = std::pair<std::string, Json>;
  using MemberIt = std::vector<Member>::const_iterator;

  // Up to 16 members each key is compared with the ones before; beyond,
  // the keys are sorted.
  static bool distinct_keys(MemberIt first, MemberIt last) {
    const auto n = static_cast<std::size_t>(last - first);
    // At 16 members the pairwise way costs at most 120 comparisons and allocates nothing.
    if (n <= 16) {
      for (MemberIt a = first; a != last; ++a) {
        for (MemberIt b = first; b != a; ++b) {
          if (a->first == b->first) return false;
        }
      }
      return true;
    }
    // Pointers are sorted, not members, so the file's order stays and no key is copied. Equal keys
    // end up next to each other.
    std::vector<const std::string*> keys;
    keys.reserve(n);
    for (MemberIt m = first; m != last; ++m) keys.push_back(&m->first);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    for (std::size_t i = 1; i < keys.size(); ++i) {
      if (*keys[i - 1] == *keys[i]) return false;
    }
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Moves the cursor only after all four digits are read; "00e9" gives 0xE9.
  bool hex4(unsigned& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_digit(p_[i]);
      if (d < 0) return false;
      cp = cp * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which string() sees to. For example
  // 0xE9 becomes the two bytes C3 A9.
  static void append_utf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The length of the well-formed UTF-8 sequence at `q` (its lead byte at
  // least 0x80), 0 when it is not one: the ranges of RFC 3629, which the
  // library holds strings to.
  std::size_t utf8_length(const char* q) const {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(q[i]); };
    const std::ptrdiff_t left = end_ - q;
    const unsigned char c = b(0);
    const auto cont = [&](std::ptrdiff_t i, unsigned char lo, unsigned char hi) {
      // The bound is tested before the byte is read, so a sequence cut off by the end of the text
      // counts as malformed.
      return i < left && b(i) >= lo && b(i) <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    // The narrower second bytes shut out overlong forms (after E0 and F0), surrogates (after ED)
    // and code points above 0x10FFFF (after F4). Lead bytes C0, C1 and F5 upwards match no line
    // and give 0.
    if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
  }

  bool string(std::string& s) {
    ++p_;  // '"'
    while (true) {
      // Bytes that need no decoding are gathered as one run and appended together; the run ends at
      // a quote, a backslash, a control character or the end of the text.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20) break;
        if (c < 0x80) {
          ++p_;
          continue;
        }
        const std::size_t n = utf8_length(p_);
        if (n == 0) return false;
        p_ += n;
      }
      s.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const char c = *p_++;
      if (c == '"') return true;
      if (c != '\\' || p_ == end_) return false;  // a control character, or a lone backslash at the end
      switch (*p_++) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          // A low surrogate with no high one before it is no character.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(s, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Checks the JSON grammar by hand before converting, since from_chars alone would accept forms
  // such as "01".
  bool number(Json& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) return false;
    // Nothing is read after a leading zero, so in "01" the 1 is left over and the caller fails on
    // it.
    if (*p_ == '0') {
      ++p_;
    } else if (digit(*p_)) {
      while (p_ != end_ && digit(*p_)) ++p_;
    } else {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // The spelling decides the kind: 5 is unsigned, -5 signed, 5.0 and 5e0 are doubles.
    if (integer) {
      if (negative) {
        std::int64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      }
      // Beyond 64 bits: a double, as the library makes it.
    }
    double d = 0.0;
    const auto r = std::from_chars(start, p_, d);
    // A value such as 1e400 is reported as out of range here, and the library's parse then throws
    // its out_of_range for it.
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(d)) return false;
    out = d;
    return true;
  }
};

}  // namespace

// Works without recursion, so deep nesting costs it no stack. It does not match bracket kinds or
// check syntax, which is left to the parsers. With max_depth 1, "[[1" returns 2.
std::size_t json_too_deep_at(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets inside strings do not nest. The escape flag lasts one character, so an escaped
    // quote keeps the string open while a quote after an escaped backslash closes it.
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The test on depth below keeps stray closing brackets from driving the count negative and
      // hiding later nesting.
      if (++depth > max_depth) return i + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return 0;
}

nlohmann::ordered_json parse_json_text(std::string_view text, int max_depth) {
  if (const std::size_t at = json_too_deep_at(text, max_depth); at > 0) {
    throw JsonTextError("入れ子が深すぎます（" + std::to_string(max_depth) + "段を超えています・" + std::to_string(at) +
                        "バイト目）", at);
  }
  // A leading byte order mark also makes the direct reader give up; the library skips it.
  if (std::optional<Json> direct = DirectReader(text).read()) return std::move(*direct);
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    throw JsonTextError("JSONとして読めません（" + std::to_string(e.byte) + "バイト目付近）", e.byte);
  } catch (const nlohmann::ordered_json::out_of_range&) {
    // This exception has no byte position, so `byte` stays 0. The base class `exception` has to be
    // caught last, or it would take this case too.
    throw JsonTextError("扱えない大きさの数値があります（範囲外の数値）");
  } catch (const nlohmann::ordered_json::exception&) {
    throw JsonTextError("JSONとして読めません");
  }
}

}  // namespace korvane
