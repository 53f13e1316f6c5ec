// DXF tokeniser: turns the bytes of an ASCII or binary DXF file into one
// flat list of (group code, raw value bytes) tokens without decoding any
// text, so that several text encodings can be tried on one token list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::dxf {

// The value type a group code carries.
enum class ValueType : std::uint8_t { String, Double, Int16, Int32, Int64, Bool, Handle, Binary };

// Value type of a group code by the DXF group-code ranges; unknown codes
// count as strings.
ValueType value_type_of(int code);
// True for the codes whose values are texts that need decoding.
bool is_text_code(int code);
// True for the x codes of points (10..18, 110..112, 1010..1013).
bool is_point_code(int code);

// Why a read failed. The strict read fails on the first of these it meets,
// in this order of checking: the tokens (BadGroupCode, MissingValue), the
// texts (Decoding), the numbers (BadNumber, also a point x without its y),
// then the structure walk (Structure, UnterminatedSection, BadHandle,
// DuplicateHandle, InvalidName). It accepts: blanks around code lines, any
// line-end style, junk after "0 EOF", a missing EOF, comments (999),
// whole numbers written as reals, empty handles, a missing SEQEND, unknown
// sections and record types. The recover read repairs all of them except
// InvalidName (kept, recorded as an error) and Empty.
enum class ReadFailure {
  Io,                  // the file cannot be read
  Empty,               // no group codes at all
  BadGroupCode,        // a code line that is not a whole number in 0..1071
  MissingValue,        // the data ends after a code line
  BadNumber,           // a value that does not parse as its code's number type
  BadHandle,           // a handle value that is not hexadecimal
  Structure,           // tags outside a section, a section without a name
  UnterminatedSection, // SECTION without ENDSEC, TABLE without ENDTAB, BLOCK without ENDBLK
  Decoding,            // a text that the chosen encoding cannot decode strictly
  DuplicateHandle,     // two records with the same handle
  InvalidName,         // a table entry or block name with a character DXF forbids
  UnknownEncoding,     // an encoding name this library does not know
  NotDxf,              // tags, but no SECTION anywhere: some other text file
};

// Stable English name of a failure kind ("bad_group_code" etc.).
const char* failure_name(ReadFailure f);

// A failed read: the kind, a message in English for logs and the line of
// the file (1-based; the byte offset for binary files; 0 when unknown).
class ReadError : public std::runtime_error {
 public:
  ReadError(ReadFailure failure, const std::string& message, std::size_t line = 0);
  ReadFailure failure() const { return failure_; }
  std::size_t line() const { return line_; }

 private:
  ReadFailure failure_;
  std::size_t line_;
};

// One token as tokenised: group code and where its value starts in the
// buffer's bytes. The value's length lives apart (TokenBuffer::lengths).
struct Token {
  std::int16_t code = 0;
  std::uint16_t flags = 0;  // kNeedsDecode when the text value is not plain ASCII
  std::uint32_t offset = 0;
};
inline constexpr std::uint16_t kNeedsDecode = 1;

// One problem met while tokenising in tolerant mode.
struct TokenIssue {
  ReadFailure kind;
  std::size_t line;
  std::string message;
};

// The tokens of one file. Documents read from it share it (and so its
// bytes) through a shared pointer and never change it, except that a
// document holding the only reference may make it compact
// (Document::compact_storage). Read it through size(), code(),
// needs_decode() and value(), which serve both layouts.
//
// Two layouts. As tokenised, `bytes` is the file itself (for ASCII files;
// the values one after the other for binary ones), `tokens` gives each
// token's code and value start and `lengths` each value's length.
//
// A compact buffer (make_compact()) keeps the values one after the other
// in token order in `packed` (value i runs from the start of token i to
// that of token i + 1, the last to packed_size) and two and a half bytes a
// token besides: a one-byte key (the code and whether the text needs
// decoding, from the table of the file's few distinct keys; two bytes each
// when a file has more than 256 of them), and the start of each value as
// one byte after the start of its group of eight tokens (a group whose
// values run longer than that keeps its eight starts whole in
// `wide_starts`). `bytes`, `tokens` and `lengths` are empty then.
struct TokenBuffer {
  std::string bytes;             // as tokenised: the value bytes (the file itself for ASCII files)
  std::vector<Token> tokens;     // as tokenised: up to and excluding "0 EOF"
  std::vector<std::uint32_t> lengths;    // as tokenised: the length of each token's value
  std::vector<std::uint32_t> to_decode;  // indices of tokens with kNeedsDecode, ascending
  std::vector<std::uint32_t> line_of;    // first line of each token (tolerant mode only)
  bool binary = false;
  bool has_bom = false;
  bool compact = false;          // the compact layout (see above)
  std::size_t source_size = 0;   // size of `bytes` as tokenised (the file for ASCII files)
  std::string line_end = "\n";   // "\n", "\r\n" or "\r": the file's own style
  std::string acadver;           // $ACADVER as written, empty when missing
  std::string codepage;          // $DWGCODEPAGE as written, empty when missing
  std::vector<TokenIssue> issues;  // tolerant mode: what was skipped
  bool saw_eof = false;          // the data ended with "0 EOF" (not cut short)

  // The compact layout (see above).
  static constexpr std::size_t kGroup = 8;        // tokens a group
  static constexpr std::uint8_t kWideGroup = 255;  // `rel` of every token of a wide group
  std::unique_ptr<char[]> packed;         // the values in token order
  std::size_t packed_size = 0;
  std::size_t packed_count = 0;           // the number of tokens
  std::vector<std::uint8_t> key_index;    // per token: its key's place in `keys`
  std::vector<std::uint16_t> wide_keys;   // per token, instead, when there are more than 256 keys
  std::uint16_t keys[256] = {};           // code << 1 | 1 when the text needs decoding
  std::vector<std::uint8_t> rel;          // per token: its start after its group's, or kWideGroup
  std::vector<std::uint32_t> group_base;  // per group: its first start; for a wide group its place in wide_starts / kGroup
  std::vector<std::uint32_t> wide_starts; // kGroup starts per wide group

  std::size_t size() const { return compact ? packed_count : tokens.size(); }
  int code(std::size_t i) const { return compact ? key(i) >> 1 : tokens[i].code; }
  // True when token i is a text that is not plain ASCII (see to_decode).
  bool needs_decode(std::size_t i) const { return compact ? (key(i) & 1) != 0 : (tokens[i].flags & kNeedsDecode) != 0; }
  std::string_view value(std::size_t i) const {
    if (!compact) return std::string_view(bytes.data() + tokens[i].offset, lengths[i]);
    const std::size_t begin = start(i);
    const std::size_t end = i + 1 < packed_count ? start(i + 1) : packed_size;
    return std::string_view(packed.get() + begin, end - begin);
  }
  // 1-based line of token i: from line_of when present, else computed from
  // the file's bytes; 0 when unknown (a compact buffer holds no lines).
  std::size_t line_number(std::size_t i) const;
  // Turns the buffer into the compact layout: the same codes, values,
  // texts to decode and file properties, the file's bytes, the token list
  // and the lengths freed. Views from value() taken before are invalid
  // afterwards; nobody may read the buffer meanwhile. Large buffers are
  // packed in bands on several threads. Nothing happens to a compact
  // buffer.
  void make_compact();

 private:
  std::uint16_t key(std::size_t i) const { return wide_keys.empty() ? keys[key_index[i]] : wide_keys[i]; }
  // Where the value of token i starts in `packed` (compact layout).
  std::size_t start(std::size_t i) const {
    const std::uint8_t r = rel[i];
    const std::uint32_t g = group_base[i / kGroup];
    return r != kWideGroup ? std::size_t{g} + r : std::size_t{wide_starts[std::size_t{g} * kGroup + i % kGroup]};
  }
};

// Tokenises a whole file. Strict mode throws ReadError on a bad code line or
// a missing value; tolerant mode skips the damaged lines (recorded in
// `issues`) and falls back into step at the next line that reads as a code.
// Everything after "0 EOF" is ignored. Cost: one pass over the bytes.
// Large text files are read strictly in bands on several threads, with the
// same answer as one walk.
std::shared_ptr<const TokenBuffer> tokenize(std::string bytes, bool tolerant = false);
// The strict read cut into `bands` pieces of the file on as many threads:
// the same tokens, the same first fault and line as the one walk (which it
// falls back on when a line is longer than a band). Below two bands, and for
// binary files, it is tokenize(bytes).
std::shared_ptr<const TokenBuffer> tokenize_in_bands(std::string bytes, unsigned bands);

// Reads a file into memory; throws ReadError(Io) when it cannot.
std::string read_file_bytes(const std::string& path);

// Parsing of numeric value texts; surrounding blanks are allowed.
std::optional<double> parse_double(std::string_view s);
std::optional<long long> parse_int(std::string_view s);
std::optional<std::uint64_t> parse_handle(std::string_view s);
// Lenient forms for repaired files: the leading numeric part, else 0.
double parse_double_lenient(std::string_view s);
long long parse_int_lenient(std::string_view s);
// Shortest text that reads back as exactly `v` ("1.5", "0.0", "1e+20").
std::string format_double(double v);
// Upper-case hexadecimal handle text.
std::string format_handle(std::uint64_t h);

}  // namespace korvane::dxf
