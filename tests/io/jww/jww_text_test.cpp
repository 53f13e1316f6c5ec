/*
 * Runs a text conversion over a table of marked inputs and expected plain results, then checks
 * that one special input gives no text.
 */
#include "io/jww/jww_text.h"

#include <gtest/gtest.h>

namespace korvane::jww {
namespace {

TEST(JwTextToPlain, SuperscriptsSubscriptsAndUnits) {
  struct Case {
    const char* in;
    const char* out;
  };
  // In "^u^u2" the first mark takes the second caret as its character, so "^" comes out and "u2"
  // follows as ordinary text.
  const Case cases[] = {
      {"131.32ｍ^u2", "131.32㎡"}, {"M^u２", "㎡"},     {"m^u3", "㎥"},         {"Ｍ^u2 ｍ^u3", "㎡ ㎥"},
      {"x^u2", "x²"},              {"^u2", "²"},        {"H^d2O", "H₂O"},       {"m^d2", "m₂"},
      {"^uz", "z"},                {"abc^u", "abc^u"},  {"a^b", "a^b"},         {"^u+^u-^u=^u(^u)", "⁺⁻⁼⁽⁾"},
      {"^d+^d(^d9", "₊₍₉"},        {"^un^ui", "ⁿⁱ"},    {"^dn", "n"},           {"no marks", "no marks"},
      {"^u^u2", "^u2"},             {"壁^u1", "壁¹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const auto plain = jw_text_to_plain(c.in);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, c.out);
  }
  EXPECT_FALSE(jw_text_to_plain("^@BM c:\\image.bmp").has_value());
}

}  // namespace
}  // namespace korvane::jww
