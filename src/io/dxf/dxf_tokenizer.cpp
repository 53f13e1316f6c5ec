/*
 * Turns the bytes of a DXF file, text or binary, into a flat list of tokens: a group code plus the
 * offset and length of its value in one shared buffer. The tokenize function chooses between a
 * single walk over line pairs, the same walk in bands on several threads, and a binary decoder
 * that rewrites values as text; note_header then picks out version and code page. Strict reads
 * throw at the first fault, tolerant ones record it in the buffer's issues and continue where they
 * can. make_compact later swaps the list for a packed form. The parse and format helpers are
 * stateless.
 */
#include "io/dxf/dxf_tokenizer.h"

#include "core/platform/parallel_for.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace korvane::dxf {

// The tests run in ascending order and each relies on the earlier ones having failed, so a new
// range must go in at its sorted place: 62 fails "<= 59" and stops at "<= 79" as Int16. The binary
// reader takes the byte size of a value from this answer, so a wrong type there shifts everything
// read after it.
ValueType value_type_of(int code) {
  if (code < 0) return ValueType::String;
  if (code <= 9) return code == 5 ? ValueType::Handle : ValueType::String;
  if (code <= 59) return ValueType::Double;
  if (code <= 79) return ValueType::Int16;
  if (code <= 89) return ValueType::String;  // unused range
  if (code <= 99) return ValueType::Int32;
  if (code <= 104) return ValueType::String;
  if (code == 105) return ValueType::Handle;
  if (code <= 109) return ValueType::String;
  if (code <= 149) return ValueType::Double;
  if (code <= 159) return ValueType::String;
  if (code <= 169) return ValueType::Int64;
  if (code <= 179) return ValueType::Int16;
  if (code <= 209) return ValueType::String;
  if (code <= 239) return ValueType::Double;
  if (code <= 269) return ValueType::String;
  if (code <= 289) return ValueType::Int16;
  if (code <= 299) return ValueType::Bool;
  if (code <= 309) return ValueType::String;
  if (code <= 319) return ValueType::Binary;
  if (code <= 369) return ValueType::Handle;
  if (code <= 389) return ValueType::Int16;
  if (code <= 399) return ValueType::Handle;
  if (code <= 409) return ValueType::Int16;
  if (code <= 419) return ValueType::String;
  if (code <= 429) return ValueType::Int32;
  if (code <= 439) return ValueType::String;
  if (code <= 459) return ValueType::Int32;
  if (code <= 469) return ValueType::Double;
  if (code <= 479) return ValueType::String;
  if (code <= 481) return ValueType::Handle;
  if (code <= 999) return ValueType::String;
  if (code <= 1003) return ValueType::String;
  if (code == 1004) return ValueType::Binary;
  if (code <= 1009) return ValueType::String;
  if (code <= 1059) return ValueType::Double;
  if (code <= 1070) return ValueType::Int16;
  if (code == 1071) return ValueType::Int32;
  return ValueType::String;
}

// Handles and binary chunks are carried as characters too but do not count as text, so they are
// never marked for decoding.
bool is_text_code(int code) { return value_type_of(code) == ValueType::String; }

// Narrower than the Double ranges: 19, 20 and 210 hold doubles, yet give false here.
bool is_point_code(int code) {
  return (code >= 10 && code <= 18) || (code >= 110 && code <= 112) || (code >= 1010 && code <= 1013);
}

const char* failure_name(ReadFailure f) {
  switch (f) {
    case ReadFailure::Io: return "io";
    case ReadFailure::Empty: return "empty";
    case ReadFailure::BadGroupCode: return "bad_group_code";
    case ReadFailure::MissingValue: return "missing_value";
    case ReadFailure::BadNumber: return "bad_number";
    case ReadFailure::BadHandle: return "bad_handle";
    case ReadFailure::Structure: return "structure";
    case ReadFailure::UnterminatedSection: return "unterminated_section";
    case ReadFailure::Decoding: return "decoding";
    case ReadFailure::DuplicateHandle: return "duplicate_handle";
    case ReadFailure::InvalidName: return "invalid_name";
    case ReadFailure::UnknownEncoding: return "unknown_encoding";
    case ReadFailure::NotDxf: return "not_dxf";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new enumerator has no case.
  return "unknown";
}

// A line of 0 means the place is not known and leaves the message without a suffix. The binary
// reader passes a byte position in this parameter.
ReadError::ReadError(ReadFailure failure, const std::string& message, std::size_t line)
    : std::runtime_error(line ? message + " (line " + std::to_string(line) + ")" : message),
      failure_(failure),
      line_(line) {}

std::size_t TokenBuffer::line_number(std::size_t i) const {
  if (i >= size()) return 0;
  if (i < line_of.size()) return line_of[i];
  if (compact) return 0;
  std::size_t off = tokens[i].offset;
  if (binary) return off;
  char sep = line_end == "\r" ? '\r' : '\n';
  // The value line is preceded by its code line.
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + off, sep));
}

// Values end up back to back in token order, so lengths need not be kept: each value ends where
// the next begins. In a narrow group a value starts at the group's group_base plus rel; in a wide
// group rel holds kWideGroup and group_base is the row in wide_starts. Lengths 3, 0, 5 in a narrow
// group give rel 0, 3, 3.
void TokenBuffer::make_compact() {
  if (compact) return;
  // Two passes over bands of whole groups: what each band holds (the size
  // of its values, its wide groups, the keys it uses), then each band
  // copies its values behind those of the bands before it and writes its
  // tokens' keys and starts. Every token and group is read and written by
  // its own band only.
  const std::size_t n = tokens.size();
  constexpr std::size_t kTokensPerBand = 1 << 18;
  // Codes run from 0 to 1071 and each can occur with or without the decode flag, hence two keys
  // per code.
  constexpr std::size_t kKeys = 2 * 1072;
  const std::size_t bands = std::clamp<std::size_t>(n / kTokensPerBand, 1, 8);
  // Inner borders are rounded down to a multiple of kGroup so that no group is split between two
  // threads. The last border is n itself, so only the final group can be short.
  const auto band_begin = [&](std::size_t b) { return b == bands ? n : n * b / bands / kGroup * kGroup; };
  const auto key_of = [&](std::size_t i) {
    // The code sits above the flag in the lowest bit: code 8 gives 16, or 17 when its value needs
    // decoding.
    return static_cast<std::uint16_t>(tokens[i].code << 1 | (tokens[i].flags & kNeedsDecode ? 1 : 0));
  };
  // The start of the group's last token after the group's first: a group
  // whose starts do not all fit in one byte is wide.
  const auto is_wide = [&](std::size_t g0, std::size_t g1) {
    std::size_t last = 0;
    for (std::size_t i = g0; i + 1 < g1; ++i) last += lengths[i];
    // A start equal to kWideGroup already makes the group wide, because that value in rel is the
    // marker and must not appear as a real start.
    return last >= kWideGroup;
  };
  struct Count {
    std::size_t bytes = 0;
    std::size_t wide = 0;
    std::bitset<kKeys> keys;
  };
  std::vector<Count> counts(bands);
  parallel_for(
      bands,
      [&](std::size_t b) {
        Count& c = counts[b];
        for (std::size_t g0 = band_begin(b), end = band_begin(b + 1); g0 < end; g0 += kGroup) {
          const std::size_t g1 = std::min(g0 + kGroup, end);
          if (is_wide(g0, g1)) ++c.wide;
          for (std::size_t i = g0; i < g1; ++i) {
            c.bytes += lengths[i];
            c.keys.set(key_of(i));
          }
        }
      },
      1, static_cast<unsigned>(bands));

  // Running sums turn the counts into starting points: bands of 10, 20 and 5 bytes start at 0, 10
  // and 30, and the extra last entry, 35, is the total. This lets the second pass write without
  // locks.
  std::vector<std::size_t> byte_start(bands + 1, 0), wide_start(bands + 1, 0);
  std::bitset<kKeys> used;
  for (std::size_t b = 0; b < bands; ++b) {
    byte_start[b + 1] = byte_start[b] + counts[b].bytes;
    wide_start[b + 1] = wide_start[b] + counts[b].wide;
    used |= counts[b].keys;
  }
  // The table of keys, when they fit in one byte.
  const bool one_byte_keys = used.count() <= 256;
  // Used keys are numbered in ascending order, and index_of maps a key back to its number. With
  // more than 256 distinct keys a byte cannot number them, and the full keys are stored in
  // wide_keys instead.
  std::vector<std::uint8_t> index_of(kKeys, 0);
  if (one_byte_keys) {
    std::size_t next = 0;
    for (std::size_t k = 0; k < kKeys; ++k) {
      if (!used.test(k)) continue;
      keys[next] = static_cast<std::uint16_t>(k);
      index_of[k] = static_cast<std::uint8_t>(next++);
    }
    key_index.resize(n);
  } else {
    wide_keys.resize(n);
  }
  rel.resize(n);
  // Rounded up, so a short final group still gets its entry.
  group_base.resize((n + kGroup - 1) / kGroup);
  wide_starts.resize(wide_start[bands] * kGroup);
  // Left uninitialised: every byte is written by the copy below.
  auto values = std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(byte_start[bands], 1));
  parallel_for(
      bands,
      [&](std::size_t b) {
        char* to = values.get();
        std::size_t at = byte_start[b];
        std::size_t wide = wide_start[b];
        for (std::size_t g0 = band_begin(b), end = band_begin(b + 1); g0 < end; g0 += kGroup) {
          const std::size_t g1 = std::min(g0 + kGroup, end);
          const bool w = is_wide(g0, g1);
          const std::size_t base = at;
          // The row counter moves on here, which is why the row being filled is wide - 1 in the
          // loop below.
          group_base[g0 / kGroup] = static_cast<std::uint32_t>(w ? wide++ : base);
          for (std::size_t i = g0; i < g1; ++i) {
            if (w) {
              rel[i] = kWideGroup;
              wide_starts[(wide - 1) * kGroup + (i - g0)] = static_cast<std::uint32_t>(at);
            } else {
              rel[i] = static_cast<std::uint8_t>(at - base);
            }
            if (one_byte_keys) key_index[i] = index_of[key_of(i)];
            else wide_keys[i] = key_of(i);
            const std::uint32_t len = lengths[i];
            std::memcpy(to + at, bytes.data() + tokens[i].offset, len);
            at += len;
          }
        }
      },
      1, static_cast<unsigned>(bands));
  packed = std::move(values);
  packed_size = byte_start[bands];
  packed_count = n;
  compact = true;
  // Swapping with empty containers gives the memory back, which clear() need not do. It must come
  // after the copy, which reads all three; from here on line_number can answer only from line_of.
  std::string().swap(bytes);
  std::vector<Token>().swap(tokens);
  std::vector<std::uint32_t>().swap(lengths);
}

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Strips line-end characters as well as blanks, and returns a view into the same data. An
// all-blank input gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// True for a byte outside ASCII or for an escape of the listed forms. Values that give false can
// be used as they stand, which spares plain ASCII text the decoding step.
bool needs_decode(std::string_view v) {
  for (char c : v) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  // "\U+" and "\M+" escapes
  for (std::size_t p = v.find('\\'); p != std::string_view::npos; p = v.find('\\', p + 1)) {
    if (p + 2 < v.size() && (v[p + 1] == 'U' || v[p + 1] == 'M') && v[p + 2] == '+') return true;
  }
  return false;
}

// The length is given explicitly because the sentinel ends in a NUL, where a plain literal would
// be cut off.
constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);

// Header values worth knowing before the text is decoded.
void note_header(TokenBuffer& tb) {
  // The search is bounded, so data without an ENDSEC near the start does not cost a full walk.
  const std::size_t n = std::min<std::size_t>(tb.size(), 4000);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (tb.code(i) == 0 && trim(tb.value(i)) == "ENDSEC") break;
    if (tb.code(i) != 9) continue;
    std::string_view name = trim(tb.value(i));
    // The variable name is one token (code 9) and its value the next, so the loop stops one short
    // of the end. If a name repeats, the later value wins.
    if (name == "$ACADVER" && tb.code(i + 1) == 1) tb.acadver = std::string(trim(tb.value(i + 1)));
    if (name == "$DWGCODEPAGE" && tb.code(i + 1) == 3) tb.codepage = std::string(trim(tb.value(i + 1)));
  }
}

Token make_token(std::string_view bytes, int code, std::size_t off, std::size_t len) {
  Token t;
  t.code = static_cast<std::int16_t>(code);
  // The narrowing holds because new_buffer refuses input whose size does not fit in 32 bits.
  t.offset = static_cast<std::uint32_t>(off);
  if (is_text_code(code) && needs_decode(bytes.substr(off, len))) t.flags = kNeedsDecode;
  return t;
}

void push(TokenBuffer& tb, int code, std::size_t off, std::size_t len) {
  const Token t = make_token(tb.bytes, code, off, len);
  // Takes the index before the token is appended, so it is the token's own; to_decode therefore
  // stays in ascending order.
  if (t.flags & kNeedsDecode) tb.to_decode.push_back(static_cast<std::uint32_t>(tb.tokens.size()));
  tb.tokens.push_back(t);
  tb.lengths.push_back(static_cast<std::uint32_t>(len));
}

// Fast parse of a code line: blanks, digits, blanks. -1 when not a code.
int parse_code_line(const char* b, const char* e) {
  while (b < e && is_blank(*b)) ++b;
  while (e > b && is_blank(e[-1])) --e;
  if (b == e) return -1;
  bool neg = false;
  if (*b == '-' || *b == '+') {
    neg = *b == '-';
    ++b;
  }
  // Six digits cannot overflow an int, so the range test can wait until after the loop. Padding
  // inside that limit is accepted: "000010" gives 10.
  if (b == e || e - b > 6) return -1;
  int v = 0;
  for (; b < e; ++b) {
    if (*b < '0' || *b > '9') return -1;
    v = v * 10 + (*b - '0');
  }
  // Any minus sign is refused, "-0" included, which keeps -1 free to mean "not a code".
  if (neg || v > 1071) return -1;
  return v;
}

// The line separator and line-end style from the first line end.
char detect_line_end(TokenBuffer& tb, const char* p, const char* end) {
  for (const char* q = p; q < end; ++q) {
    if (*q == '\n') {
      tb.line_end = (q > p && q[-1] == '\r') ? "\r\n" : "\n";
      return '\n';
    }
    // A CR counts as the separator only when no LF follows; before an LF it is part of "\r\n" and
    // the next step of the loop settles it. Data without any line end falls through to '\n' and
    // leaves line_end untouched.
    if (*q == '\r' && (q + 1 == end || q[1] != '\n')) {
      tb.line_end = "\r";
      return '\r';
    }
  }
  return '\n';
}

// Pairs the code and value lines of [p, end), `line` being the number of the
// first one, and hands each pair to emit(code, offset, length). Without
// `issues` (a strict read) a bad line throws; with it the damaged lines are
// recorded there and skipped. Returns true when it met "0 EOF".
template <class Emit>
bool scan_pairs(const char* base, const char* p, const char* end, char sep, std::size_t line,
                std::vector<TokenIssue>* issues, Emit&& emit) {
  // Hands out the next line without its separator and moves p past it. A last line without
  // separator still counts, but a separator at the very end does not open another, empty line.
  auto next_line = [&](const char*& b, const char*& e) -> bool {
    if (p >= end) return false;
    b = p;
    const char* q = static_cast<const char*>(std::memchr(p, sep, static_cast<std::size_t>(end - p)));
    if (!q) q = end;
    e = q;
    // Done line by line, so a file mixing "\n" and "\r\n" ends reads cleanly in both parts.
    if (sep == '\n' && e > b && e[-1] == '\r') --e;
    p = q < end ? q + 1 : end;
    return true;
  };
  const char *cb, *ce, *vb, *ve;
  while (next_line(cb, ce)) {
    // Kept apart because line moves on at once, while faults are reported against the code line.
    std::size_t code_line = line++;
    int code = parse_code_line(cb, ce);
    if (code < 0) {
      if (!issues) {
        throw ReadError(ReadFailure::BadGroupCode,
                        "invalid group code \"" + std::string(cb, std::min<std::size_t>(ce - cb, 40)) + "\"",
                        code_line);
      }
      // Blank lines between tags are common damage and skipped quietly.
      if (trim(std::string_view(cb, ce - cb)).empty()) continue;
      issues->push_back({ReadFailure::BadGroupCode, code_line,
                         "skipped line \"" + std::string(cb, std::min<std::size_t>(ce - cb, 40)) + "\""});
      // Only this one line is dropped, so the next line that parses as a code starts a new pair.
      // In "junk", "8", "WALLS" the pairing resumes at 8.
      continue;
    }
    if (!next_line(vb, ve)) {
      if (!issues) throw ReadError(ReadFailure::MissingValue, "data ends after a group code", code_line);
      issues->push_back({ReadFailure::MissingValue, code_line, "data ends after a group code"});
      return false;
    }
    ++line;
    std::size_t off = static_cast<std::size_t>(vb - base);
    std::size_t len = static_cast<std::size_t>(ve - vb);
    // Tested before emit, so the EOF pair never becomes a token and nothing behind it is examined.
    if (code == 0 && trim(std::string_view(vb, len)) == "EOF") return true;
    emit(code, off, len);
  }
  return false;
}

void tokenize_ascii(TokenBuffer& tb, bool tolerant) {
  const std::string& s = tb.bytes;
  const char* base = s.data();
  const char* end = base + s.size();
  // The mark is stepped over but not removed, so offsets still count from the start of the buffer.
  const char* p = base + (tb.has_bom ? 3 : 0);
  const char sep = detect_line_end(tb, p, end);
  // Drawings average 13 to 15 bytes per tag; reserving a little more than
  // needed avoids a doubling copy of a large token list.
  tb.tokens.reserve(s.size() / 11 + 16);
  tb.lengths.reserve(s.size() / 11 + 16);
  tb.saw_eof = scan_pairs(base, p, end, sep, 1, tolerant ? &tb.issues : nullptr,
                          [&](int code, std::size_t off, std::size_t len) { push(tb, code, off, len); });
}

// One piece of a file tokenised on its own thread. It begins on a code line
// (an even count of lines lies before it), so its pairs are the file's own.
struct Band {
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t first_line = 1;  // 1-based number of its first line
  // The ranges [token_base, token_base + capacity) of the bands do not overlap, which lets all
  // threads write into the same two vectors.
  std::size_t token_base = 0;  // where its tokens go in the whole list
  std::size_t capacity = 0;    // room for one token per two lines
  std::size_t written = 0;
  // Indices into the whole list, not into the band, so they can be joined without adjustment.
  std::vector<std::uint32_t> to_decode;
  bool saw_eof = false;
  // Held until the bands are gone through in file order, since a fault in a later band must not
  // hide an earlier one or an earlier EOF.
  std::exception_ptr failure;
};

// The strict read of an ASCII file in `count` bands. False when the file
// cannot be cut so (a line longer than a band): the caller walks it whole.
bool tokenize_ascii_in_bands(TokenBuffer& tb, unsigned count) {
  const char* base = tb.bytes.data();
  const char* end = base + tb.bytes.size();
  const char* p = base + (tb.has_bom ? 3 : 0);
  const char sep = detect_line_end(tb, p, end);
  const auto after_next_sep = [&](const char* from) {
    const char* q = static_cast<const char*>(std::memchr(from, sep, static_cast<std::size_t>(end - from)));
    return q ? q + 1 : end;
  };

  // First cuts just after a line end, then the lines in each piece.
  std::vector<const char*> cut(count + 1, end);
  cut[0] = p;
  const std::size_t size = static_cast<std::size_t>(end - p);
  // The maximum keeps the cuts ascending when a long line carries the previous cut beyond this
  // one's target. Equal cuts merely give an empty band.
  for (unsigned k = 1; k < count; ++k) cut[k] = std::max(cut[k - 1], after_next_sep(p + size / count * k));
  std::vector<std::size_t> seps(count, 0);
  parallel_for(
      count, [&](std::size_t k) { seps[k] = static_cast<std::size_t>(std::count(cut[k], cut[k + 1], sep)); }, 1,
      count);

  // A cut with an odd count of lines before it moves one line on, so that
  // every band starts on a code line.
  std::vector<std::size_t> lines_before(count + 1, 0);
  // Counting separators misses such a line: "0\nSECTION" has one separator but two lines. The
  // correction goes to each cut at the end of the data.
  const bool unended = end > p && end[-1] != sep;  // the last line has no line end
  for (unsigned k = 1; k <= count; ++k) lines_before[k] = lines_before[k - 1] + seps[k - 1];
  for (unsigned k = 1; k <= count; ++k) {
    if (unended && cut[k] == end) ++lines_before[k];
  }
  for (unsigned k = 1; k < count; ++k) {
    if (lines_before[k] % 2 == 0 || cut[k] == end) continue;
    const char* moved = after_next_sep(cut[k]);
    // Passing the next cut would make two bands overlap. Landing exactly on it is fine and leaves
    // this band empty.
    if (moved > cut[k + 1]) return false;
    cut[k] = moved;
    ++lines_before[k];
  }

  std::vector<Band> bands(count);
  std::size_t capacity = 0;
  for (unsigned k = 0; k < count; ++k) {
    Band& b = bands[k];
    b.begin = cut[k];
    b.end = cut[k + 1];
    b.first_line = lines_before[k] + 1;
    b.token_base = capacity;
    // Rounds up for an odd count, which can only occur where the data ends; there the walk reports
    // the missing value.
    b.capacity = (lines_before[k + 1] - lines_before[k] + 1) / 2;
    capacity += b.capacity;
  }
  // Sized before the threads start, because growing the vectors while they write would move the
  // storage under them.
  tb.tokens.resize(capacity);
  tb.lengths.resize(capacity);
  const std::string_view bytes(tb.bytes);
  parallel_for(
      count,
      [&](std::size_t k) {
        Band& b = bands[k];
        try {
          b.saw_eof = scan_pairs(base, b.begin, b.end, sep, b.first_line, nullptr,
                                 [&](int code, std::size_t off, std::size_t len) {
                                   // Writing on would run into the tokens of the next band. The
                                   // exception is caught below and ends as a request for the
                                   // one-pass walk.
                                   if (b.written == b.capacity) throw std::length_error("band overflow");
                                   const Token t = make_token(bytes, code, off, len);
                                   if (t.flags & kNeedsDecode) {
                                     b.to_decode.push_back(static_cast<std::uint32_t>(b.token_base + b.written));
                                   }
                                   tb.lengths[b.token_base + b.written] = static_cast<std::uint32_t>(len);
                                   tb.tokens[b.token_base + b.written++] = t;
                                 });
        } catch (...) {
          b.failure = std::current_exception();
        }
      },
      1, count);

  // In file order: the first fault is the one a single walk meets; nothing
  // after "0 EOF" counts.
  for (Band& b : bands) {
    // Other exceptions, such as a ReadError from the walk, leave through the rethrow and reach the
    // caller; only length_error is turned into false.
    if (b.failure) {
      try {
        std::rethrow_exception(b.failure);
      } catch (const std::length_error&) {
        return false;
      }
    }
    tb.to_decode.insert(tb.to_decode.end(), b.to_decode.begin(), b.to_decode.end());
    if (b.saw_eof) {
      tb.saw_eof = true;
      // Cuts off the unused rest of this band and everything later bands wrote.
      tb.tokens.resize(b.token_base + b.written);
      tb.lengths.resize(b.token_base + b.written);
      break;
    }
    // A band that neither failed nor ended the data pairs all its lines.
    if (b.written != b.capacity) return false;
  }
  return true;
}

// Copies byte by byte through memcpy because values in the file have no alignment a direct read
// could rely on.
template <class T>
T load_le(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

void tokenize_binary(TokenBuffer& tb, bool tolerant) {
  // The raw bytes move to a local, since tb.bytes is refilled with the values as text. Token
  // offsets refer to that new text, so later steps treat binary and text files alike.
  const std::string src = std::move(tb.bytes);
  tb.bytes.clear();
  tb.bytes.reserve(src.size() * 2);
  tb.binary = true;
  tb.line_end = "\r\n";
  // R12 files use one-byte group codes (255 escapes a two-byte code); later
  // versions always use two bytes. The version is found by its byte pattern.
  bool r12 = true;
  std::size_t av = src.find("$ACADVER");
  if (av != std::string::npos) {
    std::size_t ac = src.find("AC10", av);
    // The version names have equal length, so comparing them as text orders them: "AC1015" sorts
    // after "AC1009" and selects two-byte codes. If no version string follows closely, one-byte
    // codes stay assumed.
    if (ac != std::string::npos && ac < av + 20 && ac + 6 <= src.size()) r12 = src.compare(ac, 6, "AC1009") <= 0;
  } else if (src.size() > 23) {
    // The first code, 0, starts at byte 22. As two bytes it makes byte 23 zero as well; as one
    // byte, byte 23 is already the first letter of its value.
    r12 = src[23] != '\0';
  }
  std::size_t i = kBinarySentinel.size();
  const std::size_t n = src.size();
  // Throws in a strict read. In a tolerant one it records the issue and the caller returns,
  // keeping the tokens read so far; a pair is pushed only once its value is complete, so no half
  // tag remains.
  auto fail = [&](const std::string& msg) {
    if (!tolerant) throw ReadError(ReadFailure::MissingValue, msg, i);
    tb.issues.push_back({ReadFailure::MissingValue, i, msg});
  };
  while (i < n) {
    int code;
    if (r12) {
      code = static_cast<unsigned char>(src[i]);
      if (code == 255) {
        if (i + 3 > n) return fail("binary data ends inside a group code");
        code = load_le<std::int16_t>(src.data() + i + 1);
        i += 3;
      } else {
        i += 1;
      }
    } else {
      if (i + 2 > n) return fail("binary data ends inside a group code");
      code = load_le<std::int16_t>(src.data() + i);
      i += 2;
    }
    if (code < 0 || code > 1071) {
      if (!tolerant) throw ReadError(ReadFailure::BadGroupCode, "invalid binary group code " + std::to_string(code), i);
      tb.issues.push_back({ReadFailure::BadGroupCode, i, "binary data cannot be followed past an invalid group code"});
      // Ends even a tolerant read: the size of a value depends on its code, so there are no lines
      // to find the next tag by.
      return;
    }
    std::string text;
    auto need = [&](std::size_t k) { return i + k <= n; };
    switch (value_type_of(code)) {
      case ValueType::Double:
        if (!need(8)) return fail("binary data ends inside a value");
        text = format_double(load_le<double>(src.data() + i));
        i += 8;
        break;
      case ValueType::Int16:
        if (!need(2)) return fail("binary data ends inside a value");
        text = std::to_string(load_le<std::int16_t>(src.data() + i));
        i += 2;
        break;
      case ValueType::Int32:
        if (!need(4)) return fail("binary data ends inside a value");
        text = std::to_string(load_le<std::int32_t>(src.data() + i));
        i += 4;
        break;
      case ValueType::Int64:
        if (!need(8)) return fail("binary data ends inside a value");
        text = std::to_string(load_le<std::int64_t>(src.data() + i));
        i += 8;
        break;
      case ValueType::Bool:
        if (!need(1)) return fail("binary data ends inside a value");
        text = std::to_string(static_cast<unsigned char>(src[i]));
        i += 1;
        break;
      case ValueType::Binary: {
        if (!need(1)) return fail("binary data ends inside a value");
        // One length byte comes first, so a chunk holds at most 255 bytes and becomes up to 510
        // hex digits.
        std::size_t len = static_cast<unsigned char>(src[i]);
        ++i;
        if (!need(len)) return fail("binary data ends inside a value");
        static const char* hex = "0123456789ABCDEF";
        for (std::size_t k = 0; k < len; ++k) {
          unsigned char c = static_cast<unsigned char>(src[i + k]);
          text.push_back(hex[c >> 4]);
          text.push_back(hex[c & 15]);
        }
        i += len;
        break;
      }
      default: {
        // Texts, and handles too, run to a NUL that is consumed but not kept; an empty text is
        // just the NUL.
        std::size_t z = src.find('\0', i);
        if (z == std::string::npos) return fail("binary data ends inside a text");
        text.assign(src, i, z - i);
        i = z + 1;
        break;
      }
    }
    if (code == 0 && text == "EOF") {
      tb.saw_eof = true;
      return;
    }
    std::size_t off = tb.bytes.size();
    tb.bytes += text;
    push(tb, code, off, text.size());
  }
}

}  // namespace

namespace {

std::shared_ptr<TokenBuffer> new_buffer(std::string bytes) {
  // Offsets and lengths are stored in 32 bits, so larger input is refused before any work is done.
  if (bytes.size() >= (std::size_t{1} << 32) - 1) throw ReadError(ReadFailure::Io, "file too large");
  auto tb = std::make_shared<TokenBuffer>();
  tb->bytes = std::move(bytes);
  return tb;
}

bool is_binary(const std::string& bytes) {
  return std::string_view(bytes).substr(0, kBinarySentinel.size()) == kBinarySentinel;
}

bool has_bom(const std::string& bytes) { return bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// Text files from this size on are read in bands on several threads.
constexpr std::size_t kBandedBytes = std::size_t{8} << 20;
constexpr std::size_t kBytesPerBand = std::size_t{2} << 20;

std::shared_ptr<const TokenBuffer> tokenize_whole(std::string bytes, bool tolerant) {
  auto tb = new_buffer(std::move(bytes));
  if (is_binary(tb->bytes)) {
    tokenize_binary(*tb, tolerant);
  } else {
    tb->has_bom = has_bom(tb->bytes);
    tokenize_ascii(*tb, tolerant);
  }
  note_header(*tb);
  tb->source_size = tb->bytes.size();
  return tb;
}

}  // namespace

std::shared_ptr<const TokenBuffer> tokenize(std::string bytes, bool tolerant) {
  // Tolerant reads stay on one thread: a skipped line shifts the pairing, so an even line count
  // would no longer mark a code line.
  if (!tolerant && bytes.size() >= kBandedBytes && !is_binary(bytes)) {
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // One band per 2 MiB, at most eight: 8 MiB gives 4 bands and 16 MiB or more gives 8, further
    // limited by the processor count.
    const auto by_size = static_cast<unsigned>(std::min<std::size_t>(bytes.size() / kBytesPerBand, 8));
    return tokenize_in_bands(std::move(bytes), std::min(hw, by_size));
  }
  return tokenize_whole(std::move(bytes), tolerant);
}

std::shared_ptr<const TokenBuffer> tokenize_in_bands(std::string bytes, unsigned bands) {
  // Splitting serves strict text reads only; a single band or binary data takes the plain walk,
  // also strict.
  if (bands < 2 || is_binary(bytes)) return tokenize_whole(std::move(bytes), false);
  auto tb = new_buffer(std::move(bytes));
  tb->has_bom = has_bom(tb->bytes);
  if (!tokenize_ascii_in_bands(*tb, bands)) {
    // Start afresh with the one-pass walk.
    tb->tokens = {};
    // The banded attempt may have filled these before giving up, and the plain walk appends, so
    // leftovers would show up as duplicate tokens.
    tb->lengths = {};
    tb->to_decode.clear();
    tb->saw_eof = false;
    tokenize_ascii(*tb, false);
  }
  note_header(*tb);
  tb->source_size = tb->bytes.size();
  return tb;
}

std::string read_file_bytes(const std::string& path) {
  // Opened without blocking and checked before reading: a named pipe would
  // wait for a writer, a folder reads as a file of absurd size.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw ReadError(ReadFailure::Io, "cannot open file: " + path);
  struct stat st {};
  // Checked on the open descriptor rather than the path, so the answer concerns the very file that
  // is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw ReadError(ReadFailure::Io, "not a regular file: " + path);
  }
  std::string data;
  try {
    data.resize(static_cast<std::size_t>(st.st_size));
  } catch (...) {
    ::close(fd);
    throw ReadError(ReadFailure::Io, "file too large to read: " + path);
  }
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    // A signal can interrupt the read before any data arrives; that is not a failure and the read
    // is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // A file that became shorter than its stated size ends the loop early and is reported, not
  // returned in part.
  if (got != data.size()) throw ReadError(ReadFailure::Io, "cannot read file: " + path);
  return data;
}

std::optional<double> parse_double(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars does not accept a leading plus sign, so it is stepped over.
  if (*b == '+') ++b;
  // Only plain decimal forms count; "inf", "nan" and hexadecimal do not.
  for (const char* q = b; q < e; ++q) {
    char c = *q;
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return std::nullopt;
  }
  double v = 0.0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  // A number too large for a double, such as "1e999", counts as not parsed instead of becoming
  // infinity.
  if (r.ec == std::errc::result_out_of_range) return std::nullopt;
  if (r.ec != std::errc() || r.ptr != e) {
    // "5." and ".5" forms
    std::string tmp(b, e);
    if (!tmp.empty() && tmp.back() == '.') tmp.push_back('0');
    auto r2 = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v, std::chars_format::general);
    if (r2.ec != std::errc() || r2.ptr != tmp.data() + tmp.size()) return std::nullopt;
  }
  return v;
}

std::optional<long long> parse_int(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  if (*b == '+') ++b;
  long long v = 0;
  auto r = std::from_chars(b, e, v);
  if (r.ec == std::errc() && r.ptr == e) return v;
  // Some writers store whole numbers as reals ("1.0").
  if (auto d = parse_double(s); d && std::abs(*d) < 9.2e18) return static_cast<long long>(*d);
  return std::nullopt;
}

std::optional<std::uint64_t> parse_handle(std::string_view s) {
  s = trim(s);
  // Sixteen hex digits fill 64 bits exactly. The whole text must be digits, so a sign or an "0x"
  // prefix is refused, while "1F" gives 31 and "0" is accepted as 0.
  if (s.empty() || s.size() > 16) return std::nullopt;
  std::uint64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Takes the leading run of number characters and shortens it from the right until it parses:
// "12.5ea" is tried as "12.5e", then gives 12.5. Text with no usable start gives 0.
double parse_double_lenient(std::string_view s) {
  if (auto v = parse_double(s)) return *v;
  s = trim(s);
  std::size_t k = 0;
  while (k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) || s[k] == '.' || s[k] == '-' ||
                          s[k] == '+' || s[k] == 'e' || s[k] == 'E'))
    ++k;
  while (k > 0) {
    if (auto v = parse_double(s.substr(0, k))) return *v;
    --k;
  }
  return 0.0;
}

// Exact parsing comes first so that large whole numbers do not lose digits in a double; only then
// is the numeric start used, so "70abc" gives 70.
long long parse_int_lenient(std::string_view s) {
  if (auto v = parse_int(s)) return *v;
  double d = parse_double_lenient(s);
  if (std::isfinite(d) && std::abs(d) < 9.2e18) return static_cast<long long>(d);
  return 0;
}

std::string format_double(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  // to_chars writes the shortest form that reads back to the same double, which for 5.0 is "5";
  // the suffix keeps it recognisable as a real. The "e" spares exponents such as "1e+30", the "n"
  // spares inf and nan.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

// Written without prefix or leading zeros, in upper case because to_chars yields lower-case
// digits: 31 becomes "1F". Sixteen digits at most fit the buffer, and parse_handle reads the
// result back unchanged.
std::string format_handle(std::uint64_t h) {
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, h, 16);
  std::string s(buf, r.ptr);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace korvane::dxf
