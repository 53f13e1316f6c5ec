#include "io/dxf/dxf_tokenizer.h"

#include "dxf_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace korvane::dxf {
namespace {

using test::data_path;

// What one read gives: the buffer, or the failure with its line and message.
struct Failure {
  ReadFailure kind;
  std::size_t line;
  std::string message;
};
using Outcome = std::variant<std::shared_ptr<const TokenBuffer>, Failure>;

template <class Read>
Outcome outcome(Read&& read) {
  try {
    return read();
  } catch (const ReadError& e) {
    return Failure{e.failure(), e.line(), e.what()};
  }
}

void expect_same(const Outcome& banded, const Outcome& whole, const std::string& what) {
  ASSERT_EQ(banded.index(), whole.index()) << what;
  if (const auto* f = std::get_if<Failure>(&whole)) {
    const Failure& g = std::get<Failure>(banded);
    EXPECT_EQ(g.kind, f->kind) << what;
    EXPECT_EQ(g.line, f->line) << what;
    EXPECT_EQ(g.message, f->message) << what;
    return;
  }
  const TokenBuffer& a = *std::get<0>(banded);
  const TokenBuffer& b = *std::get<0>(whole);
  ASSERT_EQ(a.tokens.size(), b.tokens.size()) << what;
  for (std::size_t i = 0; i < a.tokens.size(); ++i) {
    const Token &x = a.tokens[i], &y = b.tokens[i];
    if (x.code != y.code || x.flags != y.flags || x.offset != y.offset || a.lengths[i] != b.lengths[i]) {
      ADD_FAILURE() << what << ": token " << i << " differs";
      return;
    }
  }
  EXPECT_EQ(a.to_decode, b.to_decode) << what;
  EXPECT_EQ(a.saw_eof, b.saw_eof) << what;
  EXPECT_EQ(a.line_end, b.line_end) << what;
  EXPECT_EQ(a.has_bom, b.has_bom) << what;
  EXPECT_EQ(a.acadver, b.acadver) << what;
  EXPECT_EQ(a.codepage, b.codepage) << what;
}

// Every band count gives what the one walk gives on `text`.
void expect_banded_like_whole(const std::string& text, const std::string& what) {
  const Outcome whole = outcome([&] { return tokenize_in_bands(text, 1); });
  for (unsigned bands : {2u, 3u, 4u, 7u, 8u, 16u}) {
    expect_same(outcome([&] { return tokenize_in_bands(text, bands); }), whole,
                what + " in " + std::to_string(bands) + " bands");
  }
}

// A drawing body of `n` entities with Japanese texts among them.
std::string body(int n) {
  std::string s = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$DWGCODEPAGE\n  3\nANSI_932\n"
                  "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
  for (int i = 0; i < n; ++i) {
    if (i % 5 == 0) {
      s += "  0\nTEXT\n  5\n" + std::to_string(100 + i) + "\n  8\n0\n 10\n" + std::to_string(i) +
           ".5\n 20\n0.0\n 40\n250.0\n  1\n洋室 " + std::to_string(i) + "\n";
    } else {
      s += "  0\nLINE\n  5\n" + std::to_string(100 + i) + "\n  8\nA-WALL\n 10\n" + std::to_string(i) +
           "\n 20\n0\n 11\n" + std::to_string(i + 1) + "\n 21\n0\n";
    }
  }
  return s + "  0\nENDSEC\n";
}

std::string with_line_ends(std::string text, const std::string& end) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += end;
    } else {
      out += c;
    }
  }
  return out;
}

TEST(DxfBandedTokens, EqualTheOneWalkOnWellFormedFiles) {
  const std::string good = body(400) + "  0\nEOF\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"LF", good},
      {"CRLF", with_line_ends(good, "\r\n")},
      {"CR", with_line_ends(good, "\r")},
      {"BOM", "\xEF\xBB\xBF" + good},
      {"no EOF", body(400)},
      {"no EOF, last line unended", body(400).substr(0, body(400).size() - 1)},
      {"junk after EOF", good + "this is not\nDXF at all\n\n"},
      {"EOF early, then damage", body(30) + "  0\nEOF\n" + body(300) + "999999\n"},
      {"blanks around codes", with_line_ends(good, " \n")},
      {"empty", ""},
  };
  for (const Case& c : cases) expect_banded_like_whole(c.text, c.name);
}

TEST(DxfBandedTokens, MeetTheFirstFaultAtTheSameLine) {
  const std::string head = body(200);
  const std::string tail = body(200).substr(60);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"bad code early", "  0\nSECTION\nxx\nHEADER\n" + head},
      {"bad code in the middle", head + "abc\nLINE\n" + tail},
      {"two bad codes", head + "abc\nLINE\n" + head + "-5\nLINE\n"},
      {"code out of range", head + "1072\nx\n" + head},
      {"data ends after a code", head + "  0\n"},
      {"odd line count, no EOF", head + "  0\nENDSEC\n  0"},
  };
  for (const Case& c : cases) expect_banded_like_whole(c.text, c.name);
}

TEST(DxfBandedTokens, ALineLongerThanABandFallsBackToTheWalk) {
  const std::string text = body(50) + "  1\n" + std::string(200000, 'x') + "\n" + body(50) + "  0\nEOF\n";
  expect_banded_like_whole(text, "long line");
}

TEST(DxfBandedTokens, RealDrawingsReadTheSameInBands) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVANE_TEST_DATA_DIR) + "/dxf")) {
    const std::string name = entry.path().filename().string();
    expect_banded_like_whole(read_file_bytes(entry.path().string()), name);
  }
  // Binary files are always walked whole.
  const auto bin = tokenize_in_bands(read_file_bytes(data_path("bin_dxf_r2000.dxf")), 8);
  EXPECT_TRUE(bin->binary);
  EXPECT_FALSE(bin->tokens.empty());
}

TEST(DxfBandedTokens, LargeFilesTakeTheBandedRoadWithTheSameTokens) {
  std::string big = body(140000) + "  0\nEOF\n";
  ASSERT_GT(big.size(), std::size_t{8} << 20);
  expect_same(outcome([&] { return tokenize(big); }), outcome([&] { return tokenize_in_bands(big, 1); }),
              "large file");
  // The tolerant read keeps the one walk and its record of skipped lines.
  big.insert(big.size() / 2 + big.substr(big.size() / 2).find("\n  0\n") + 1, "oops\n");
  const auto tolerant = tokenize(big, true);
  ASSERT_EQ(tolerant->issues.size(), 1u);
  EXPECT_EQ(tolerant->issues[0].kind, ReadFailure::BadGroupCode);
  const Outcome strict = outcome([&] { return tokenize(big); });
  ASSERT_EQ(strict.index(), 1u);
  EXPECT_EQ(std::get<Failure>(strict).line, tolerant->issues[0].line);
}

// Values of the given lengths as comments, one token each.
std::string comments(std::initializer_list<std::size_t> lengths) {
  std::string s;
  char c = 'a';
  for (std::size_t n : lengths) {
    s += "999\n" + std::string(n, c) + "\n";
    c = c == 'z' ? 'a' : static_cast<char>(c + 1);
  }
  return s;
}

// Tags of the group codes 1 to `last` in turn, every third one a text in
// cp932 bytes when `texts`.
std::string codes_up_to(int last, bool texts) {
  std::string s;
  for (int code = 1; code <= last; ++code) {
    s += std::to_string(code) + "\n" + (texts && code % 3 == 0 ? "\x97\x6D\x8E\xBA" : std::to_string(code % 7)) + "\n";
  }
  return s;
}

// A record that uses every group code once, texts among them: more
// distinct codes than one byte numbers.
std::string every_code() { return "  0\nSECTION\n  2\nENTITIES\n" + codes_up_to(1071, true) + "  0\nENDSEC\n"; }

// A compact buffer reads every code, value and text to decode as the
// buffer read as tokenised: short and long values on both sides of a
// group's one-byte limit, counts of tokens that do not fill the last
// group, more distinct codes than one byte holds, real drawings (ASCII and
// binary, damaged ones in the tolerant read) and files packed in bands.
TEST(DxfCompactTokens, ReadEveryCodeAndValueAsTokenised) {
  struct Case {
    std::string name;
    std::string text;
    bool tolerant = false;
    // Whether a group of values is too long for one-byte starts, and
    // whether there are more distinct codes than one byte numbers (unset:
    // either may be).
    std::optional<bool> wide_group = false;
    std::optional<bool> wide_keys = false;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"one token", comments({3})},
      {"seven tokens", comments({1, 0, 2, 0, 0, 5, 9})},
      {"nine tokens", comments({1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"group starts up to 254", comments({1, 1, 1, 1, 1, 1, 248, 300})},
      {"group starts up to 255", comments({1, 1, 1, 1, 1, 1, 249, 0}), false, true},
      {"long values, then short", comments({0, 300, 70000, 2, 0, 0, 0, 0, 0, 4, 4, 4, 4}), false, true},
      {"wide group last", comments({1, 2, 3, 4, 5, 6, 7, 8, 1000, 2000, 3}), false, true},
      {"Japanese texts", body(400) + "  0\nEOF\n", false, std::nullopt},
      {"every code", every_code(), false, std::nullopt, true},
      {"256 distinct codes", codes_up_to(256, false)},
      {"257 distinct codes", codes_up_to(257, false), false, false, true},
      {"many tokens in bands", body(140000) + comments({400, 1, 1}) + "  0\nEOF\n", false, true},
      {"many tokens in bands, every code", body(90000) + every_code() + body(90000), false, std::nullopt, true},
  };
  for (const auto& entry : std::filesystem::directory_iterator(std::string(KORVANE_TEST_DATA_DIR) + "/dxf")) {
    cases.push_back({entry.path().filename().string(), read_file_bytes(entry.path().string()), true, std::nullopt,
                     std::nullopt});
  }
  for (const Case& c : cases) {
    const auto as_read = tokenize(c.text, c.tolerant);
    const auto packed = std::const_pointer_cast<TokenBuffer>(tokenize(c.text, c.tolerant));
    packed->make_compact();
    ASSERT_TRUE(packed->compact) << c.name;
    EXPECT_TRUE(packed->tokens.empty() && packed->lengths.empty() && packed->bytes.empty()) << c.name;
    if (c.wide_group) EXPECT_EQ(!packed->wide_starts.empty(), *c.wide_group) << c.name;
    if (c.wide_keys) EXPECT_EQ(!packed->wide_keys.empty(), *c.wide_keys) << c.name;
    ASSERT_EQ(packed->size(), as_read->size()) << c.name;
    for (std::size_t i = 0; i < as_read->size(); ++i) {
      if (packed->code(i) != as_read->code(i) || packed->value(i) != as_read->value(i) ||
          packed->needs_decode(i) != as_read->needs_decode(i)) {
        ADD_FAILURE() << c.name << ": token " << i << " reads " << packed->code(i) << " \""
                      << packed->value(i).substr(0, 40) << "\", as tokenised " << as_read->code(i) << " \""
                      << as_read->value(i).substr(0, 40) << "\"";
        break;
      }
    }
    EXPECT_EQ(packed->to_decode, as_read->to_decode) << c.name;
    EXPECT_EQ(packed->binary, as_read->binary) << c.name;
    EXPECT_EQ(packed->line_end, as_read->line_end) << c.name;
    EXPECT_EQ(packed->source_size, as_read->source_size) << c.name;
    // A second call changes nothing.
    packed->make_compact();
    if (packed->size() > 0) EXPECT_EQ(packed->value(packed->size() - 1), as_read->value(as_read->size() - 1)) << c.name;
  }
}

}  // namespace
}  // namespace korvane::dxf
