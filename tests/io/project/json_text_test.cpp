// The JSON text reader of outside files gives the library's own tree for
// every well-formed text (same values, same number kinds, same member
// order) and the library's own error for every broken one.
#include "io/project/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace korvane {
namespace {

using Json = nlohmann::ordered_json;

// Type, value and member order alike, all the way down.
void expect_same_tree(const Json& got, const Json& want, const std::string& where) {
  ASSERT_EQ(got.type(), want.type()) << where;
  if (want.is_object()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    auto g = got.begin();
    for (auto w = want.begin(); w != want.end(); ++w, ++g) {
      ASSERT_EQ(g.key(), w.key()) << where;
      expect_same_tree(*g, *w, where + "." + w.key());
    }
  } else if (want.is_array()) {
    ASSERT_EQ(got.size(), want.size()) << where;
    for (std::size_t i = 0; i < want.size(); ++i) expect_same_tree(got[i], want[i], where + "[" + std::to_string(i) + "]");
  } else if (want.is_number_float()) {
    // Bit for bit: the same rounding of the same digits.
    EXPECT_EQ(std::signbit(got.get<double>()), std::signbit(want.get<double>())) << where;
    EXPECT_EQ(got.get<double>(), want.get<double>()) << where;
  } else {
    EXPECT_EQ(got, want) << where;
  }
}

TEST(JsonTextTest, WellFormedTextsGiveTheLibrarysTree) {
  std::string many_members = "{";
  for (int i = 0; i < 40; ++i) many_members += (i ? "," : "") + ("\"k" + std::to_string(39 - i) + "\":" + std::to_string(i));
  many_members += "}";
  const std::vector<std::string> texts = {
      R"({"version":3,"points":[[180549.4952913653,54361.29902397665],[0.1,-2.5e-3]],"layer":"壁","ok":true,"n":null})",
      " \n\t[ 1 , 2 ,\r\n 3 ] \n",
      R"({})",
      R"([])",
      R"([{},[],[[]],{"a":{}}])",
      R"("just a string")",
      "42",
      // Number kinds: unsigned without a sign, signed with one, a double
      // beyond 64 bits or with a fraction or an exponent.
      "[0,-0,1,-1,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
      "[0.0,-0.0,1.5,1e5,1E-3,2.5e+10,0.1,123456789012345678901234567890,1e-400,4.9406564584124654e-324]",
      // Escapes: the short ones, code points below and above U+FFFF, NUL.
      R"(["\"\\\/\b\f\n\r\t","\u0041\u00e9\u3042","\ud83d\ude00","a\u0000b","\uFFFF"])",
      "[\"洋室 6帖\",\"\xF0\x9F\x98\x80\",\"\xE2\x82\xAC\"]",
      // A duplicate key: the first place, the last value.
      R"({"a":1,"b":2,"a":3})",
      // Many members, one key twice far apart.
      many_members,
      many_members.substr(0, many_members.size() - 1) + ",\"k5\":\"again\"}",
      // The byte order mark that the library passes over.
      "\xEF\xBB\xBF{\"a\":1}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Json want = Json::parse(text);
    expect_same_tree(parse_json_text(text), want, "$");
  }
}

TEST(JsonTextTest, BrokenTextsGiveTheLibrarysErrorAndPosition) {
  const std::vector<std::string> texts = {
      "",
      "   ",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{\"a\":01}",
      "[1.]",
      "[1e]",
      "[-]",
      "[+1]",
      "[tru]",
      "[nul]",
      "[1] x",
      "{\"a\":\"unterminated",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"\\x\"]",
      "[\"\\u12G4\"]",
      std::string("[\"a\x01\"]"),
      std::string("[\"\xC0\xAF\"]"),
      std::string("[\"\xED\xA0\x80\"]"),
      std::string("[\"\xE3\x81\"]"),
      std::string("[1,\0 2]", 7),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    std::string want;
    try {
      (void)Json::parse(text);
      FAIL() << "the library reads it";
    } catch (const Json::parse_error& e) {
      want = "JSONとして読めません（" + std::to_string(e.byte) + "バイト目付近）";
    }
    try {
      (void)parse_json_text(text);
      ADD_FAILURE() << "read as JSON";
    } catch (const JsonTextError& e) {
      EXPECT_EQ(e.what(), want);
    }
  }
  // A number beyond a double, and nesting beyond the limit, keep their own reasons.
  EXPECT_THROW(
      {
        try {
          (void)parse_json_text("{\"base_scale\":1e999}");
        } catch (const JsonTextError& e) {
          EXPECT_STREQ(e.what(), "扱えない大きさの数値があります（範囲外の数値）");
          throw;
        }
      },
      JsonTextError);
  EXPECT_THROW(
      {
        try {
          (void)parse_json_text("[[[1]]]", 2);
        } catch (const JsonTextError& e) {
          EXPECT_STREQ(e.what(), "入れ子が深すぎます（2段を超えています・3バイト目）");
          throw;
        }
      },
      JsonTextError);
}

}  // namespace
}  // namespace korvane
