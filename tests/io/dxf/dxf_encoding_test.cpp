// Text encodings: strict and replacing decoding, encoding with escapes and
// the code-page rules.
#include "io/dxf/dxf_encoding.h"

#include <gtest/gtest.h>

namespace korvane::dxf {
namespace {

// Checks how drawing text passes between bytes and UTF-8, using byte sequences spelled out by
// hand. One table runs the same bytes through a strict and a replacing decoder; another encodes
// text, then decodes the bytes and resolves the escapes to get the text back. The other tests
// cover characters that have no four-digit escape and the rules that pick an encoding from a code
// page name, an alias or a file version.
struct DecodeCase {
  const char* name;
  const char* encoding;
  std::string bytes;
  const char* strict;     // nullptr: strict decoding fails
  const char* replacing;  // result of the replacing decoder
};

TEST(DxfEncoding, StrictAndReplacingDecoding) {
  // A replacement character covers only what cannot be used. The cut-short pair E6 97 gives one
  // and the z after it survives, the overlong C0 AF gives two, and after a refused lead byte the
  // next byte is read again, so 87 40 in shift_jis ends in "@".
  const std::vector<DecodeCase> cases = {
      {"utf8", "utf-8", "\xE6\x97\xA5\xE6\x9C\xAC", "日本", "日本"},
      {"utf8_broken", "utf-8", "a\xE6\x97z", nullptr, "a\xEF\xBF\xBDz"},
      {"utf8_overlong", "utf-8", "\xC0\xAF", nullptr, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cp932", "cp932", "\x93\xfa\x96\x7b\x8c\xea", "日本語", "日本語"},
      {"cp932_nec_row", "cp932", "\x87\x40", "①", "①"},
      {"cp932_halfwidth_kana", "cp932", "\xb1", "ｱ", "ｱ"},
      {"cp932_bad_trail", "cp932", "\x93\x20", nullptr, "\xEF\xBF\xBD "},
      {"cp932_truncated", "cp932", "A\x93", nullptr, "A\xEF\xBF\xBD"},
      {"shift_jis", "shift_jis", "\x93\xfa\x96\x7b", "日本", "日本"},
      {"shift_jis_rejects_nec_row", "shift_jis", "\x87\x40", nullptr, "\xEF\xBF\xBD@"},
      {"shift_jis_wave_dash", "shift_jis", "\x81\x60", "〜", "〜"},
      {"cp936", "cp936", "\xd6\xd0\xce\xc4", "中文", "中文"},
      {"cp1251", "cp1251", "\xcf\xf0\xe8", "При", "При"},
      {"cp1252", "cp1252", "\x80\xfc", "€ü", "€ü"},
      {"cp1252_undefined", "cp1252", "a\x81", nullptr, "a\xEF\xBF\xBD"},
      {"cp1252_undefined_9d", "cp1252", "\x9d", nullptr, "\xEF\xBF\xBD"},
      {"latin1", "latin-1", "\x81\xfc", "\xC2\x81ü", "\xC2\x81ü"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TextDecoder strict(c.encoding, true), repl(c.encoding, false);
    std::string out;
    // A null strict column means decode must return false; the text left in out is then not
    // checked.
    EXPECT_EQ(strict.decode(c.bytes, out), c.strict != nullptr);
    if (c.strict) EXPECT_EQ(out, c.strict);
    std::string r;
    EXPECT_TRUE(repl.decode(c.bytes, r));
    EXPECT_EQ(r, c.replacing);
  }
  // An unknown encoding name fails in the constructor, before there are bytes to decode.
  EXPECT_THROW(TextDecoder("klingon", true), std::invalid_argument);
}

TEST(DxfEncoding, EncodingWritesEscapesOutsideTheCodePage) {
  struct Case {
    const char* encoding;
    const char* text;
    std::string bytes;
  };
  // Only characters the code page lacks are escaped: cp932 holds ① as 87 40 but has no euro sign,
  // which becomes \U+20AC.
  for (const Case& c : {Case{"cp932", "日本①€", "\x93\xfa\x96\x7b\x87\x40\\U+20AC"},
                        Case{"cp1252", "€ü日", "\x80\xfc\\U+65E5"},
                        Case{"latin-1", "ü€", "\xfc\\U+20AC"},
                        Case{"cp1251", "Пx", "\xcfx"},
                        Case{"utf-8", "日本", "日本"}}) {
    SCOPED_TRACE(c.encoding);
    TextEncoder enc(c.encoding);
    std::string out;
    enc.encode(c.text, out);
    EXPECT_EQ(out, c.bytes);
    // Decoding the bytes and the escapes gives the text back.
    TextDecoder dec(c.encoding, true);
    std::string back;
    ASSERT_TRUE(dec.decode(out, back));
    EXPECT_EQ(decode_dxf_escapes(back), c.text);
  }
}

// A character beyond the Basic Multilingual Plane has no \U+XXXX escape
// (four digits would read as another character followed by a digit): UTF-8
// keeps it, any other encoding writes "?" and notes it.
TEST(DxfEncoding, CharactersBeyondTheBasicPlaneAreNotedInsteadOfMisescaped) {
  for (const char* encoding : {"cp932", "cp1252", "latin-1", "cp936"}) {
    SCOPED_TRACE(encoding);
    TextEncoder enc(encoding);
    std::string out;
    enc.encode("注 🏠𠮷🏠", out);
    // One "?" stands for each character, not for each of its four UTF-8 bytes.
    EXPECT_EQ(out.substr(out.size() - 3), "???");
    EXPECT_EQ(out.find("\\U+1F3E"), std::string::npos);
    // The house occurs twice in the text but is noted once, in order of first appearance.
    EXPECT_EQ(enc.unwritable(), "🏠𠮷");
  }
  TextEncoder utf8("utf-8");
  std::string out;
  utf8.encode("注 🏠", out);
  EXPECT_EQ(out, "注 🏠");
  EXPECT_TRUE(utf8.unwritable().empty());
}

TEST(DxfEncoding, EscapesAndCodePageRules) {
  // The surrogate halves D83D and DE00 join into one character, and \M+1967B is the cp932 pair 96
  // 7B. Escapes that cannot be resolved stay in the text as written.
  EXPECT_EQ(decode_dxf_escapes("Tsch\\U+00FCss \\U+D83D\\U+DE00 \\M+1967B \\U+zz \\M+9FFFF"),
            "Tschüss 😀 本 \\U+zz \\M+9FFFF");
  EXPECT_TRUE(has_dxf_escapes("a\\U+0041"));
  EXPECT_FALSE(has_dxf_escapes("a\\P b"));
  EXPECT_EQ(encoding_for_codepage("ANSI_932"), "cp932");
  EXPECT_EQ(encoding_for_codepage("dos932"), "cp932");
  EXPECT_EQ(encoding_for_codepage("SJIS"), "cp932");
  EXPECT_EQ(encoding_for_codepage("ANSI_936"), "cp936");
  EXPECT_EQ(encoding_for_codepage("ANSI_1251"), "cp1251");
  EXPECT_EQ(encoding_for_codepage("ANSI_1252"), "cp1252");
  EXPECT_FALSE(encoding_for_codepage("ANSI_874"));
  EXPECT_EQ(codepage_for_encoding("shift_jis"), "ANSI_932");
  EXPECT_FALSE(codepage_for_encoding("utf-8"));
  EXPECT_EQ(default_encoding("AC1021", "ANSI_932"), "utf-8");
  EXPECT_EQ(default_encoding("AC1018", "ANSI_932"), "cp932");
  EXPECT_EQ(default_encoding("AC1009", ""), "cp1252");
  EXPECT_EQ(canonical_encoding("Windows-31J"), "cp932");
  // SJIS as an encoding name means the narrower shift_jis, while the same word as a code page name
  // gives cp932.
  EXPECT_EQ(canonical_encoding("SJIS"), "shift_jis");
  EXPECT_EQ(canonical_encoding("ISO-8859-1"), "latin-1");
  EXPECT_FALSE(canonical_encoding("ebcdic"));
}

}  // namespace
}  // namespace korvane::dxf
