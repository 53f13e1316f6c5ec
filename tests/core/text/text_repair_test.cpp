#include "core/text/text_repair.h"

#include "core/text/text_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

using namespace korvane;

namespace {
// Characters 00-FF of a byte string, as a program reading it as Latin-1 shows them.
std::string as_latin1(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) codec::append_utf8(out, b);
  return out;
}
}  // namespace

TEST(TextCodecs, Cp932AndCp1252) {
  const auto dec = codec::decode_cp932_strict("\x95\x94\x89\xae");
  ASSERT_TRUE(dec);
  EXPECT_EQ(codec::u32_to_utf8(*dec), "部屋");
  EXPECT_FALSE(codec::decode_cp932_strict("\x95"));       // lead byte without trail
  EXPECT_FALSE(codec::decode_cp932_strict("\x81\x20"));   // invalid trail
  EXPECT_EQ(codec::u32_to_utf8(codec::decode_cp932_replace("a\x81\x20")).substr(0, 1), "a");
  EXPECT_NE(codec::u32_to_utf8(codec::decode_cp932_replace("a\x81\x20")).find("\uFFFD"),
            std::string::npos);
  // Control bytes are themselves; an unmapped byte fails strictly.
  EXPECT_EQ(codec::u32_to_utf8(*codec::decode_cp932_strict("a\x1a\x1c\x7f\n")), "a\x1a\x1c\x7f\n");
  EXPECT_FALSE(codec::decode_cp932_strict("\xa0"));
  EXPECT_FALSE(codec::decode_cp932_strict("\x95\n\x94"));
  EXPECT_EQ(codec::u32_to_utf8(codec::decode_cp932_replace("\xa0x")), "\uFFFDx");
  EXPECT_EQ(codec::cp1252_byte(U'€'), 0x80);
  EXPECT_EQ(codec::cp1252_byte(U'Ÿ'), 0x9F);
  EXPECT_EQ(codec::cp1252_byte(0x81), -1);
  EXPECT_EQ(codec::cp1252_byte(U'部'), -1);
  EXPECT_EQ(codec::cp1252_char(0x8D), U'\uFFFD');
  EXPECT_EQ(codec::u32_to_utf8(codec::utf8_to_u32("\xff" "a")), "\uFFFD" "a");
}

TEST(TextRepair, MojibakeIsRepairedAndRealTextLeftAlone) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      // cp932 bytes read as Latin-1: whole-text re-decoding.
      {as_latin1("\x95\x94\x89\xae"), "部屋"},
      {as_latin1("\xc0\xde\xb2\xc6\xdd\xb8\xde"), "ﾀﾞｲﾆﾝｸﾞ"},
      // cp932 bytes read as cp1252.
      {"‰ï‹cŽº 12.5‡u", "会議室 12.5㎡"},
      // cp1252 reading with its undefined bytes replaced: the 0x81 lead is recovered.
      {"—mŽº\uFFFDi‚U’Ÿ\uFFFDj", "洋室（６帖）"},
      // Correct kanji beside a garbled run: the kanji are kept, only the run is
      // re-decoded (re-decoding the whole text would garble the kanji).
      {"会議室—mŽº", "会議室洋室"},
      // Drawing symbols and plain text are not mojibake.
      {"W×H 20°±5", "W×H 20°±5"},
      {"部屋 A-1", "部屋 A-1"},
      {"Ø150 Ñ", "Ø150 Ñ"},
  };
  for (const Case& c : cases) EXPECT_EQ(repair_mojibake(c.in), c.out) << c.in;
  EXPECT_FALSE(_has_mojibake("W×H 20°"));
  EXPECT_FALSE(_has_mojibake(""));
  EXPECT_TRUE(_has_mojibake(as_latin1("\x95\x94\x89\xae")));
}

TEST(TextRepair, ReplacementCharacterBeforeTrailByte) {
  // Byte 40 after each of the five undefined leads gives a character, so the
  // one from 0x81 (the ideographic space) is chosen.
  EXPECT_EQ(_recover_replacement_chars("a\uFFFD@b"), "a\u3000b");
  EXPECT_EQ(_recover_replacement_chars("\uFFFDi"), "（");
  // No trail byte after it, or nothing after it: it stays.
  EXPECT_EQ(_recover_replacement_chars("a\uFFFD b"), "a\uFFFD b");
  EXPECT_EQ(_recover_replacement_chars("a\uFFFD"), "a\uFFFD");
  EXPECT_EQ(_recover_replacement_chars("\uFFFD部"), "\uFFFD部");
}

TEST(TextRepair, SegmentsBorrowBytesAcrossKeptCharacters) {
  // The lead byte 95 and its trail 94 are separated by a correct kanji.
  EXPECT_EQ(_repair_segmented_mojibake("•部”‰®"), "部部屋");
  EXPECT_EQ(_repair_segmented_mojibake("abc"), "abc");
}

TEST(TextRepair, PairSliding) {
  EXPECT_EQ(_repair_bytepair_sliding("—mŽº"), "洋室");
  EXPECT_EQ(_repair_bytepair_sliding("x—"), "x—");
}

TEST(TextRepair, MtextCodesByTheirGrammar) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"{\\fMS Gothic;部屋\\P12.5%%c}", "部屋\n12.5⌀"},
      {"{\\fArial|b1|i0|c0|p34;Room}", "Room"},
      // Toggles take no argument: the text after them stays.
      {"\\OOver\\o and \\Lunder\\l \\Kstrike\\k;x", "Over and under strike;x"},
      {"m\\S2^;", "m2"},
      {"\\S1^2; \\S3/4; \\S5#8;", "1/2 3/4 5/8"},
      {"A\\S^2;", "A2"},
      {"\\U+90E8\\U+5C4B", "部屋"},
      {"\\U+12", "\\U+12"},
      {"\\H2.5x;\\C1;\\W0.8;\\Q15;\\T1.1;\\A1;大", "大"},
      {"\\pxi-3,l3;項目1\\P項目2", "項目1\n項目2"},
      {"a\\\\b\\{c\\}", "a\\b{c}"},
      {"\\fArial", ""},
      {"%%D20%%u%%p", "20±"},
      {"%%d%%p%%c", "°±⌀"},
      {"  \\P x \\P  ", "x"},
      {"\u3000中央\u3000", "中央"},
      {"x\\~y\\N", "xy"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_mtext_codes(c.in), c.out) << c.in;
}

TEST(TextRepair, TextControlCodes) {
  EXPECT_EQ(clean_text_codes("20%%d"), "20°");
  EXPECT_EQ(clean_text_codes("%%uTitle%%U %%OOver"), "Title Over");
  EXPECT_EQ(clean_text_codes("%%D%%P%%C"), "%%D%%P%%C");
  EXPECT_EQ(clean_text_codes(" 5%%p1 "), " 5±1 ");
  EXPECT_EQ(repair_drawing_text("20%%d", false), "20°");
  EXPECT_EQ(repair_drawing_text(as_latin1("\x95\x94\x89\xae") + "%%c", false), "部屋⌀");
  EXPECT_EQ(repair_drawing_text("", true), "");
}

TEST(TextQualityScore, CountsPlausibleTexts) {
  EXPECT_EQ(text_quality_score({}), std::nullopt);
  EXPECT_EQ(text_quality_score({""}), 0);
  EXPECT_EQ(text_quality_score({"ﾀﾞｲﾆﾝｸﾞ", "１２３", "部屋 A-1"}), 100);
  EXPECT_EQ(text_quality_score({"部屋", as_latin1("\x95\x94\x89\xae"), "ok", "\uFFFD\uFFFDab"}), 50);
  // Two good of three cut to a whole number.
  EXPECT_EQ(text_quality_score({"a", "b", "\x7f\x7f"}), 66);
  // Replacement characters weigh three: "abcd\uFFFD" keeps 1 of 5 plausible.
  EXPECT_EQ(text_quality_score({"abcd\uFFFD"}), 0);
  EXPECT_EQ(text_quality_score({"abcdefg\uFFFD"}), 0);  // 4 of 8: not above half
  EXPECT_EQ(text_quality_score({"abcdefgh\uFFFD"}), 100);
}

TEST(TextFragmentWidths, NeighbourOnTheSameBaseline) {
  const auto text = [](long long id, double x, double y, double h, const char* type = "TEXT") {
    auto e = std::make_shared<DrawingEntity>(type, id);
    e->points = {{x, y}};
    e->text_mut().text_height = h;
    e->text_mut().text_content = "A";
    return e;
  };
  EntityList list = {text(0, 0, 0, 100), text(1, 450, 10, 100), text(2, 300, 20, 150),
                     text(3, 200, 0, 100, "MTEXT")};
  _link_text_fragment_widths(list);
  ASSERT_TRUE(list[0]->text().text_avail_width);
  EXPECT_DOUBLE_EQ(*list[0]->text().text_avail_width, 450.0);
  EXPECT_FALSE(list[1]->text().text_avail_width);
  EXPECT_FALSE(list[2]->text().text_avail_width);
  EXPECT_FALSE(list[3]->text().text_avail_width);

  // A rotated or blank neighbour does not count.
  EntityList other = {text(0, 0, 0, 100), text(1, 100, 0, 100), text(2, 50, 0, 100)};
  other[1]->text_mut().text_rotation = 90.0;
  other[2]->text_mut().text_content = "  ";
  _link_text_fragment_widths(other);
  EXPECT_FALSE(other[0]->text().text_avail_width);
}

namespace {

// Every text against every other: the neighbour rule written out plainly.
std::vector<std::optional<double>> widths_by_brute_force(const EntityList& list) {
  std::vector<std::optional<double>> out(list.size());
  const auto usable = [](const DrawingEntity& e) {
    return e.entity_type == "TEXT" && !e.points.empty() && e.text().text_height > 0 && std::abs(e.text().text_rotation) < 0.1 &&
           e.text().text_content.find_first_not_of(" \t") != std::string::npos;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const DrawingEntity& a = *list[i];
    if (!usable(a)) continue;
    const double h = a.text().text_height, ax = a.points[0].x, ay = a.points[0].y;
    for (std::size_t j = 0; j < list.size(); ++j) {
      const DrawingEntity& b = *list[j];
      if (i == j || !usable(b)) continue;
      const PointF& p = b.points[0];
      if (std::abs(p.y - ay) <= 0.15 * h && b.text().text_height >= 0.9 * h && b.text().text_height <= 1.1 * h && p.x > ax) {
        if (!out[i] || p.x - ax < *out[i]) out[i] = p.x - ax;
      }
    }
  }
  return out;
}

}  // namespace

TEST(TextFragmentWidths, SameAsEveryPairOnCrowdedBaselines) {
  // Rows of texts on a few baselines (many on exactly the same one), mixed
  // heights, some rotated, duplicates at the same point.
  std::mt19937 rng(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    EntityList list;
    const int n = 50 + round * 40;
    for (int i = 0; i < n; ++i) {
      auto e = std::make_shared<DrawingEntity>("TEXT", i);
      const int row = static_cast<int>(rng() % 4);
      const double x = static_cast<double>(rng() % 2000);
      const double y = row * 300.0 + (rng() % 3 == 0 ? static_cast<double>(rng() % 40) : 0.0);
      e->points = {{x, y}};
      static const double heights[] = {100, 95, 110, 111, 89, 250};
      e->text_mut().text_height = heights[rng() % 6];
      e->text_mut().text_content = rng() % 15 == 0 ? " " : "室";
      if (rng() % 20 == 0) e->text_mut().text_rotation = 90.0;
      if (rng() % 25 == 0) e->entity_type = "MTEXT";
      list.push_back(e);
    }
    const auto expected = widths_by_brute_force(list);
    _link_text_fragment_widths(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
      ASSERT_EQ(list[i]->text().text_avail_width.has_value(), expected[i].has_value()) << i;
      if (expected[i]) EXPECT_DOUBLE_EQ(*list[i]->text().text_avail_width, *expected[i]) << i;
    }
  }
}
