/*
 * Tables of inputs and expected results for decimal parsing and for cutting by code points, with
 * direct checks of trimming, NFKC folding and upper-casing between them.
 */
#include "core/text/text_trim.h"
#include "core/text/unicode_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace korvane;

TEST(UnicodeText, ParseDecimal) {
  struct Case {
    const char* in;
    std::optional<double> out;
    // Off unless a row sets it: １２．５ gives 12.5 with the flag and nothing without it, while
    // full-width digits are read either way.
    bool fullwidth_point = false;
  };
  const Case cases[] = {
      {"12", 12.0},           {" -1.5e3 ", -1500.0},   {"+.5", 0.5},       {"3.", 3.0},
      {"１２３", 123.0},      {"１２．５", 12.5, true}, {"１２．５", std::nullopt},
      {"", std::nullopt},     {"  ", std::nullopt},    {"abc", std::nullopt}, {"1e", std::nullopt},
      {"nan", std::nullopt},  {"inf", std::nullopt},   {"1e400", std::nullopt}, {"1,000", std::nullopt},
      {"\xE3\x80\x80" "7\xE3\x80\x80", 7.0},  // ideographic spaces around
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text::parse_decimal(c.in, c.fullwidth_point), c.out);
  }
}

TEST(UnicodeText, TrimNfkcUpper) {
  EXPECT_EQ(text::trim("\xE3\x80\x80 ab c\t\r\n"), "ab c");
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_EQ(text::nfkc("ＳＤ１"), "SD1");
  // Upper-casing keeps the width, so full-width ａ becomes full-width Ａ; only nfkc folds it to
  // ASCII.
  EXPECT_EQ(text::to_upper("sd-ａ"), "SD-Ａ");
}

// Lengths count code points, not bytes, and a length beyond the end returns the whole text.
TEST(UnicodeText, CutCodePoints) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{{"面積一覧", 2, "面積"},
                                         {"ab面積", 3, "ab面"},
                                         {"ab", 5, "ab"},
                                         {"面積", 0, ""},
                                         {"", 3, ""}}) {
    EXPECT_EQ(cut_code_points(c.text, c.n), c.want) << c.text << " " << c.n;
  }
}
