/*
 * Builds JWW byte streams in memory with JwwArchiveWriter, parses them and compares the resulting
 * drawing, its warnings and counts, or the exact error text. A stream has a fixed order: writer
 * fields are set first, then header(), a record count with its records, and a block count with its
 * definitions. Class tags depend on what was written before them, so calls on a writer cannot be
 * reordered freely. The helpers at the top supply sample records and the form in which a given
 * file version returns them. The tests then go from whole files down to strings and class tags,
 * and on to cut lists and block heads.
 */
#include "io/jww/jww_parser.h"

#include "support/jww_archive_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

namespace korvane::jww {
namespace {

using korvane::testing::JwwArchiveWriter;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixed values are non-zero and differ from one another, so a base field that is skipped or
// swapped shows up in a comparison. The group comes before the layer: base_on(1, 2) is layer 2 of
// group 1.
Base base_on(std::uint16_t glayer, std::uint16_t layer, std::uint8_t style = 1, std::uint16_t pen = 1) {
  Base b;
  b.group = 7;
  b.pen_style = style;
  b.pen_color = pen;
  b.pen_width = 3;
  b.layer = layer;
  b.glayer = glayer;
  b.flags = 0x20;
  return b;
}

// One record of every class, with the optional parts switched on where a
// field announces them (point style 100, solid pen 10).
std::vector<Record> every_record_class() {
  Sen sen{base_on(1, 2), -10.5, 20.25, 30.0, -40.125};
  Enko enko{base_on(2, 3, 2, 4), 1, 2, 3, 0.5, std::numbers::pi, 0.25, 0.5, 0};
  Ten plain{base_on(0, 0), 5, 6, 0};
  // Style 100 makes the three trailing values 42, 0.75 and 2.5 part of the record. The plain point
  // before it has style 1 and leaves them at their defaults.
  Ten marked{base_on(0, 1, 100), 7, 8, 1, 42, 0.75, 2.5};
  Moji moji{base_on(3, 4), 1, 2, 3, 4, 5, 2.5, 5.0, 0.5, 30.0, "ＭＳ 明朝", "131.32ｍ^u2 の室"};
  // Pen 10 brings a colour of its own into the record; the next solid uses pen 3 and therefore has
  // no colour.
  Solid own{base_on(0, 0, 1, 10), {{{0, 0}, {0, 1}, {1, 0}, {1, 1}}}, Color{10, 20, 30}};
  Solid pen{base_on(0, 0, 1, 3), {{{2, 2}, {2, 3}, {3, 2}, {3, 3}}}, std::nullopt};
  BlockRef ref{base_on(4, 5), 100, 200, 2, 3, 0.5, 12};
  Sunpou dim;
  dim.base = base_on(5, 6);
  // The inner line and text sit on group 9, layer 9, while the record itself is on 5 and 6. A
  // reader that reused the outer base for the inner parts would fail the comparison.
  dim.sen = Sen{base_on(9, 9), 0, 0, 100, 0};
  dim.moji = Moji{base_on(9, 9), 50, 1, 60, 1, 0, 2, 2.5, 0, 0, "ＭＳ ゴシック", "1,000"};
  dim.sxf_mode = 1;
  dim.ho1 = Sen{base_on(5, 6), 0, -5, 0, 5};
  dim.ho2 = Sen{base_on(5, 6), 100, -5, 100, 5};
  // The last of the four points has style 100, so the optional point fields are also read inside a
  // nested record.
  dim.tens = {Ten{base_on(5, 6), 0, 0, 0}, Ten{base_on(5, 6), 100, 0, 0}, Ten{base_on(5, 6), 1, 1, 0},
              Ten{base_on(5, 6, 100), 2, 2, 0, 9, 1.5, 3.0}};
  // The order is relied on: the version test takes index 0 as a line and index 4 as a text for its
  // block contents.
  return {sen, enko, plain, marked, moji, own, pen, ref, dim};
}

// What the reader gives back for a record of `version`: fields the version
// does not store come back at their defaults.
Record as_read(Record r, std::uint32_t version) {
  // Pen widths are stored from version 351 on. The 3 set by base_on comes back as 0 for versions
  // 230 and 300 and stays 3 for 351.
  auto strip = [version](Base& b) {
    if (version < 351) {
      b.pen_width = 0;
    }
  };
  std::visit(
      [&](auto& rec) {
        using T = std::decay_t<decltype(rec)>;
        // This alternative is a pointer to a const definition: it has no base member and its
        // target cannot be changed here. Such a record is returned as it came, without adjusting
        // its contents.
        if constexpr (!std::is_same_v<T, std::shared_ptr<const BlockDef>>) {
          strip(rec.base);
        }
        if constexpr (std::is_same_v<T, Sunpou>) {
          strip(rec.sen.base);
          strip(rec.moji.base);
          // Before version 420 only the inner line and text are stored. From 420 on both optional
          // lines are dereferenced below, so a record passed in must have ho1 and ho2 set, as
          // every_record_class does.
          if (version < 420) {
            rec.sxf_mode = 0;
            rec.ho1.reset();
            rec.ho2.reset();
            rec.tens.clear();
          } else {
            strip(rec.ho1->base);
            strip(rec.ho2->base);
            for (Ten& t : rec.tens) {
              strip(t.base);
            }
          }
        }
      },
      r);
  return r;
}

JwwDrawing parse_bytes(const std::string& bytes) {
  JwwParser parser(bytes);
  return parser.parse();
}

// Only JwwError is turned into text; another exception type escapes and fails the test. The
// fallback text equals none of the expected messages, so an unexpected success fails the
// comparison too.
std::string parse_error(const std::string& bytes) {
  try {
    parse_bytes(bytes);
  } catch (const JwwError& e) {
    return e.what();
  }
  return "(no error)";
}

JwwArchiveWriter header_only(std::uint32_t version) {
  JwwArchiveWriter w(version);
  w.header();
  return w;
}

class JwwVersions : public ::testing::TestWithParam<std::uint32_t> {};

// Every record class and a block definition survive a file of each version
// byte for byte; a misplaced optional field would shift every later record.
TEST_P(JwwVersions, ReadsEveryRecordClassAndTheHeader) {
  const std::uint32_t version = GetParam();
  JwwArchiveWriter w(version);
  w.wide_strings = version >= 700;
  w.memo = "メモ";
  // Code 1 stands for the 841 by 594 sheet that paper() is checked against below.
  w.zumen = 1;
  w.write_glay = 4;
  w.groups[0].state = 0;
  w.groups[3].scale = 50.0;
  w.groups[3].lay_state[4] = 0;
  w.groups[10].name = "平面";
  w.groups[10].lay_names[3] = "壁";
  // The lowest byte is red: 0x00302010 is read as 0x10, 0x20, 0x30, and 0x00ABCDEF further down as
  // 0xEF, 0xCD, 0xAB.
  w.pen_colorref[2] = 0x00302010;
  if (version >= 420) {
    w.pen_colorref[356] = 0x00ABCDEF;
  }
  // The header is written only after the fields above have their values, since it carries them
  // into the stream.
  w.header();
  const std::vector<Record> records = every_record_class();
  w.count(static_cast<std::uint32_t>(records.size()));
  for (const Record& r : records) {
    w.object(r);
  }
  BlockDef def;
  def.base = base_on(0, 0);
  def.number = 12;
  def.referred = 1;
  def.name = "扉";
  // One line and one text go into the block, so reading it needs the classes already introduced by
  // the main list.
  def.entities = {records[0], records[4]};
  w.count(1);
  w.object(def);

  const JwwDrawing d = parse_bytes(w.bytes());
  EXPECT_EQ(d.version, version);
  EXPECT_EQ(d.memo, "メモ");
  EXPECT_EQ(d.zumen, 1u);
  EXPECT_EQ(d.paper(), std::make_pair(841.0, 594.0));
  EXPECT_EQ(d.write_glay, 4u);
  EXPECT_EQ(d.groups[0].state, 0u);
  EXPECT_EQ(d.scale_of(3), 50.0);
  EXPECT_EQ(d.groups[3].lay_state[4], 0u);
  EXPECT_EQ(d.groups[10].name, "平面");
  EXPECT_EQ(d.groups[10].lay_names[3], "壁");
  EXPECT_EQ(d.pen_rgb.at(2), (Color{0x10, 0x20, 0x30}));
  EXPECT_EQ(d.pen_rgb.count(100), version >= 420 ? 1u : 0u);
  if (version >= 420) {
    EXPECT_EQ(d.pen_rgb.at(356), (Color{0xEF, 0xCD, 0xAB}));
  }
  ASSERT_EQ(d.entities.size(), records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The version decides what is expected. At 300, for instance, the dimension must come back
    // without its two extra lines and four points, and with pen width 0.
    EXPECT_TRUE(d.entities[i] == as_read(records[i], version)) << "record " << i;
  }
  ASSERT_EQ(d.blocks.size(), 1u);
  const BlockDef& read = *d.blocks.at(12);
  EXPECT_EQ(read.name, "扉");
  EXPECT_EQ(read.referred, 1u);
  ASSERT_EQ(read.entities.size(), 2u);
  EXPECT_TRUE(read.entities[1] == as_read(records[4], version));
  // Records inside blocks are counted with the top-level ones: one line in the list plus one in
  // the block gives CDataSen 2, and texts add up the same way. Parts of a dimension are not
  // counted, so CDataTen stays 2 although the dimension holds four points.
  EXPECT_EQ(d.counts, (std::map<std::string, long long>{{"CDataSen", 2},
                                                         {"CDataEnko", 1},
                                                         {"CDataTen", 2},
                                                         {"CDataMoji", 2},
                                                         {"CDataSolid", 2},
                                                         {"CDataBlock", 1},
                                                         {"CDataSunpou", 1},
                                                         {"CDataList", 1}}));
  EXPECT_TRUE(d.warnings.empty());
}

// The versions cover both sides of the changes at 351 (pen width), 420 (extra dimension parts and
// pens) and 700 (wide strings). The suffix function names the cases v230, v300 and so on.
INSTANTIATE_TEST_SUITE_P(Jww, JwwVersions, ::testing::Values(230u, 300u, 351u, 420u, 700u),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

// Jw_cad 7 and later keep some of its settings as texts off the sheet; they
// are no drawing text and stay out of the records.
TEST(JwwSettings, SettingTextsOfVersion700AreNoRecords) {
  struct Case {
    const char* name;
    std::uint32_t version;
    std::string text;
    double y;  // A3 sheet: y from -148.5 to 148.5
    bool setting;
  };
  // The first two cases are settings; the others each miss a condition. A setting needs version
  // 700, a place off the sheet and a value without blanks, with a blank on either side of the
  // sign. The sheet's half height is 148.5, so y = -160 lies below it and y = 200 above.
  const std::vector<Case> cases = {
      {"setting below the sheet", 700, "Printer_Orientation = 0", -160.0, true},
      {"setting above the sheet", 700, "View_Direct2d = 1", 200.0, true},
      {"same form on the sheet", 700, "View_Direct2d = 1", 0.0, false},
      {"older version", 600, "Printer_Orientation = 0", -160.0, false},
      {"drawing text off the sheet", 700, "洋室1 = 6畳", -160.0, false},
      {"value with a blank", 700, "Scale = 1 100", -160.0, false},
      {"no blanks round the sign", 700, "A=1", -160.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JwwArchiveWriter w(c.version);
    w.wide_strings = c.version >= 700;
    w.header();
    const Sen line{base_on(0, 0), 0, 0, 100, 0};
    const Moji note{base_on(0, 0), 10, c.y, 80, c.y, 0, 2.5, 2.5, 0, 0, "ＭＳ ゴシック", c.text};
    w.count(2);
    w.object(line);
    w.object(note);
    const JwwDrawing d = parse_bytes(w.bytes());
    // A setting leaves the entity list and appears in settings instead, so only the line remains
    // of the two records written.
    if (c.setting) {
      ASSERT_EQ(d.entities.size(), 1u);
      ASSERT_EQ(d.settings.size(), 1u);
      // The separator is three characters long. In "View_Direct2d = 1" it starts at 13, so the
      // name is characters 0 to 12 and the value starts at 16.
      const std::size_t eq = c.text.find(" = ");
      EXPECT_EQ(d.settings[0], std::make_pair(c.text.substr(0, eq), c.text.substr(eq + 3)));
    } else {
      EXPECT_EQ(d.entities.size(), 2u);
      EXPECT_TRUE(d.settings.empty());
    }
  }
}

TEST(JwwHeader, RefusesWhatIsNoJwwFile) {
  // The signature is read as one block of 8 bytes, so 6 bytes fail for length before their content
  // is looked at. The next input is long enough and fails on content.
  EXPECT_EQ(parse_error("JwwDat"), "ファイルが途中で終わっています (offset 0, 要求 8 byte)");
  EXPECT_EQ(parse_error("jw_cad(c)data and more"), "JWW ファイルではありません (先頭が JwwData. ではない)");
  // 250 and 299 lie between the accepted versions 230 and 300, so a plain lower bound would not be
  // enough to refuse them.
  for (const std::uint32_t bad : {250u, 0u, 299u}) {
    JwwArchiveWriter w(bad);
    w.header();
    w.count(0);
    EXPECT_EQ(parse_error(w.bytes()), "未対応の JWW 内部版数 " + std::to_string(bad));
  }
  // A header cut short is an error, not a guess.
  std::string cut = header_only(600).bytes();
  cut.resize(cut.size() - 10);
  EXPECT_THAT(parse_error(cut), HasSubstr("ファイルが途中で終わっています"));
}

TEST(JwwHeader, PaperCodesOutsideTheTableAreA3) {
  JwwDrawing d;
  // An unlisted code gives the 420 by 297 sheet instead of an error. Code 14 below is still in the
  // table while 15 no longer is.
  for (const std::uint32_t code : {5u, 6u, 7u, 15u, 999u}) {
    d.zumen = code;
    EXPECT_EQ(d.paper(), std::make_pair(420.0, 297.0)) << code;
  }
  d.zumen = 14;
  EXPECT_EQ(d.paper(), std::make_pair(100000.0, 70711.0));
  // A negative scale and NaN both fall back to 1.0. So do the numbers 16 and -1, which lie outside
  // the sixteen groups.
  d.groups[2].scale = -5;
  d.groups[3].scale = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(d.scale_of(2), 1.0);
  EXPECT_EQ(d.scale_of(3), 1.0);
  EXPECT_EQ(d.scale_of(16), 1.0);
  EXPECT_EQ(d.scale_of(-1), 1.0);
}

TEST(JwwCursor, MfcStringLengthForms) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t length;
    bool wide;
  };
  // 300 does not fit in the one-byte length. It is 0x012C, stored low byte first as 2C 01.
  const std::string long_body(300, 'x');
  // FF announces a 16-bit length, and FFFF in that place a 32-bit one. FF FE FF marks a wide
  // string whose length counts 16-bit units, so a length of 2 takes 4 bytes. Explicit sizes keep
  // the zero bytes in the literals, and "\x03" is split from "abc" because a hex escape would
  // swallow those letters as digits.
  const std::vector<Case> cases = {
      {"empty", std::string("\x00", 1), 0, false},
      {"u8", std::string("\x03" "abc"), 3, false},
      {"u16", std::string("\xFF\x2C\x01", 3) + long_body, 300, false},
      {"u32", std::string("\xFF\xFF\xFF\x2C\x01\x00\x00", 7) + long_body, 300, false},
      {"unicode", std::string("\xFF\xFE\xFF\x02" "a\0b\0", 8), 4, true},
      {"unicode_u16", std::string("\xFF\xFE\xFF\xFF\x02\x00", 6) + std::string(4, 'y'), 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cursor cur(c.bytes);
    const MfcString s = cur.cstring();
    EXPECT_EQ(s.bytes.size(), c.length);
    EXPECT_EQ(s.wide, c.wide);
    // Reaching the end shows that the length form and the body were consumed exactly, with nothing
    // left to shift a following field.
    EXPECT_TRUE(cur.eof());
  }
  Cursor wide(cases[4].bytes);
  EXPECT_EQ(wide.text(), "ab");
  // The first two bytes give 5. FFFF then switches to a 32-bit count, whose bytes 10 00 01 00 are
  // 0x00010010.
  Cursor counts(std::string_view("\x05\x00\xFF\xFF\x10\x00\x01\x00", 8));
  EXPECT_EQ(counts.count(), 5u);
  EXPECT_EQ(counts.count(), 0x10010u);
  // The length byte at offset 0 asks for 5 bytes and only 2 follow. The error names offset 1,
  // where the body starts.
  Cursor short_str(std::string_view("\x05" "ab"));
  try {
    short_str.cstring();
    FAIL() << "no error for a string longer than the data";
  } catch (const JwwError& e) {
    EXPECT_STREQ(e.what(), "ファイルが途中で終わっています (offset 1, 要求 5 byte)");
  }
}

TEST(JwwCursor, DecodesCodePage932AndReplacesWhatIsInvalid) {
  EXPECT_EQ(decode_cp932("\x93\xfa\x96\x7b\x8c\xea"), "日本語");
  EXPECT_TRUE(is_valid_cp932("\x93\xfa"));
  // 0x93 is the first half of a two-byte character, so alone it is invalid. The decoder replaces
  // just that byte and keeps the "a" before it.
  EXPECT_FALSE(is_valid_cp932("\x93"));
  EXPECT_EQ(decode_cp932("a\x93"), "a\uFFFD");
  // The units D83D and DE00 form a surrogate pair: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. In
  // the next line D800 has no partner, so it is replaced and the "a" after it is still read.
  EXPECT_EQ(decode_utf16le(std::string("\x3D\xD8\x00\xDE", 4)), "\U0001F600");
  EXPECT_EQ(decode_utf16le(std::string("\x00\xD8" "a\0", 4)), "\uFFFDa");
}

// Classes and objects share one index; a later object names its class by the
// index the class took.
TEST(JwwClassTags, OneIndexForClassesAndObjects) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(6);
  w.tag("CDataSen");  // class 1, object 2
  w.body(Sen{});
  w.tag("CDataEnko");  // class 3, object 4
  w.body(Enko{Base{}, 0, 0, 5});
  // A short class tag is 0x8000 plus the class index, so 0x8003 means class 3. Object indices such
  // as 2 and 4 lie between the classes in the same numbering.
  w.u16(0x8003);  // Enko again, object 5
  w.body(Enko{Base{}, 0, 0, 6});
  w.u16(0x8001);  // Sen again, object 6
  w.body(Sen{Base{}, 1, 1, 2, 2});
  // 0x7FFF says that a 32-bit tag follows. Its top bit marks a class, so 0x80000001 is class 1;
  // without that bit it would be a back-reference.
  w.u16(0x7FFF);  // long form of class 1
  w.u32(0x80000001u);
  w.body(Sen{Base{}, 3, 3, 4, 4});
  // The null is the sixth counted element but yields no record, hence five entities.
  w.null_object();
  const JwwDrawing d = parse_bytes(w.bytes());
  ASSERT_EQ(d.entities.size(), 5u);
  EXPECT_EQ(std::get<Enko>(d.entities[2]).r, 6.0);
  EXPECT_EQ(std::get<Sen>(d.entities[3]).x2, 2.0);
  EXPECT_EQ(std::get<Sen>(d.entities[4]).x2, 4.0);
  EXPECT_EQ(d.counts.at("CDataSen"), 3);
  EXPECT_EQ(d.counts.at("CDataEnko"), 2);
}

TEST(JwwClassTags, NullsAndBackReferencesUseUpElements) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(4);
  w.object(Sen{});
  w.null_object();
  // Index 2 is the line just written, as its class took index 1. Referring to it, in short or long
  // form, adds no second copy to the entities.
  w.back_reference(2);
  w.u16(0x7FFF);
  w.u32(2);  // long back-reference
  w.count(0);
  const JwwDrawing d = parse_bytes(w.bytes());
  EXPECT_EQ(d.entities.size(), 1u);
  EXPECT_TRUE(d.warnings.empty());
}

TEST(JwwClassTags, UnknownIndexOrClassEndsTheRead) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(2);
  w.object(Sen{});
  // The reported offset lies just behind the two-byte tag, which is why 2 is added to the size
  // before it.
  const std::size_t before = w.bytes().size();
  w.undefined_class_tag(9);
  w.body(Sen{});
  EXPECT_EQ(parse_error(w.bytes()), "未知のクラス索引 9 (offset " + std::to_string(before + 2) + ")");

  JwwArchiveWriter u(600);
  u.header();
  u.count(1);
  // No body follows: the class name alone must end the read, with the offset at the end of the
  // data.
  u.tag("CDataFoo");
  EXPECT_EQ(parse_error(u.bytes()), "未対応のデータクラス CDataFoo (offset " + std::to_string(u.bytes().size()) + ")");
}

TEST(JwwLists, EndOfDataBetweenAndInsideRecords) {
  JwwArchiveWriter w(600);
  w.header();
  // Three records are announced and only two are written, so the data ends exactly where a third
  // tag would start.
  w.count(3);
  w.object(Sen{});
  w.object(Sen{Base{}, 1, 2, 3, 4});
  const std::string two = w.bytes();
  // Cut between records: what was read stays, with the list warning.
  JwwDrawing d = parse_bytes(two);
  EXPECT_EQ(d.entities.size(), 2u);
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_THAT(d.warnings, ElementsAre("図形リストがファイル末尾で途切れています"));
  // Cut inside a record: an error, never half a record.
  EXPECT_THAT(parse_error(two.substr(0, two.size() - 3)), HasSubstr("ファイルが途中で終わっています"));

  // Ending right after the record list: no blocks, no warning.
  JwwArchiveWriter e(600);
  e.header();
  e.count(1);
  e.object(Sen{});
  d = parse_bytes(e.bytes());
  EXPECT_EQ(d.entities.size(), 1u);
  EXPECT_TRUE(d.warnings.empty());
  // A single byte where the block count would be: an empty block list.
  d = parse_bytes(e.bytes() + "\x01");
  EXPECT_TRUE(d.blocks.empty());
  EXPECT_TRUE(d.warnings.empty());

  // The block list cut between its elements.
  BlockDef def;
  def.number = 1;
  // The same writer goes on after its complete record list; the extra byte above was added only to
  // a copy of its bytes. Two blocks are announced and one follows.
  e.count(2);
  e.object(def);
  d = parse_bytes(e.bytes());
  EXPECT_EQ(d.blocks.size(), 1u);
  EXPECT_THAT(d.warnings, ElementsAre("ブロック定義リストがファイル末尾で途切れています"));
}

TEST(JwwLists, BlockListFilesRecordsByKind) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(0);
  BlockDef first;
  first.number = 3;
  first.name = "first";
  // The copy keeps number 3. The later definition replaces the earlier one in blocks, while the
  // CDataList count still includes both.
  BlockDef second = first;
  second.name = "second";
  w.count(3);
  w.object(first);
  w.object(Sen{});  // not a block: filed among the records
  w.object(second);
  const JwwDrawing d = parse_bytes(w.bytes());
  EXPECT_EQ(d.entities.size(), 1u);
  ASSERT_EQ(d.blocks.size(), 1u);
  EXPECT_EQ(d.blocks.at(3)->name, "second");
  EXPECT_EQ(d.counts.at("CDataList"), 2);
}

// The time stamp in a block definition's head is 4 bytes in most files;
// other widths are found by probing, with one warning per file.
TEST(JwwBlockHead, TimeStampWidthsAreProbed) {
  for (const std::size_t width : {4u, 12u, 8u, 16u, 0u}) {
    SCOPED_TRACE(width);
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "wide strings" : "code page 932");
      JwwArchiveWriter w(wide ? 700 : 600);
      w.wide_strings = wide;
      w.header();
      w.count(0);
      BlockDef a;
      a.number = 1;
      // The name is expected back as "扉": the part from "@@" on is not kept.
      a.name = "扉@@1";
      a.entities = {Sen{}};
      BlockDef b;
      b.number = 2;
      b.name = "窓";
      b.entities = {Moji{}, Sen{}};
      w.count(2);
      w.object(a, width);
      // The second block can only be found if the first one's time stamp was measured correctly,
      // so a wrong width would surface here at the latest.
      w.object(b, width);
      JwwDrawing d;
      ASSERT_NO_THROW(d = parse_bytes(w.bytes()));
      ASSERT_EQ(d.blocks.size(), 2u);
      EXPECT_EQ(d.blocks.at(1)->name, "扉");
      EXPECT_EQ(d.blocks.at(1)->entities.size(), 1u);
      EXPECT_EQ(d.blocks.at(2)->entities.size(), 2u);
      if (width == 4) {
        EXPECT_TRUE(d.warnings.empty());
        EXPECT_EQ(d.counts.count("list_gap"), 0u);
      } else {
        EXPECT_THAT(d.warnings, ElementsAre("ブロック定義の時刻欄が " + std::to_string(width) +
                                            " バイト (通常 4) — 自動判定で読みました"));
        // This entry holds the width itself, not a number of occurrences. With width 0 it must
        // exist and be 0, since at() throws for a missing key.
        EXPECT_EQ(d.counts.at("list_gap"), static_cast<long long>(width));
      }
    }
  }
}

TEST(JwwBlockHead, EmptyBlockBeforeTheNextBlock) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(0);
  BlockDef empty;
  empty.number = 1;
  empty.name = "空";
  BlockDef next;
  next.number = 2;
  next.entities = {Sen{}};
  w.count(2);
  // After the count of 0 comes the next block's tag directly. It must not be drawn into the empty
  // block while its head is being interpreted.
  w.object(empty);
  w.object(next);
  const JwwDrawing d = parse_bytes(w.bytes());
  ASSERT_EQ(d.blocks.size(), 2u);
  EXPECT_TRUE(d.blocks.at(1)->entities.empty());
  EXPECT_EQ(d.blocks.at(2)->entities.size(), 1u);
  EXPECT_TRUE(d.warnings.empty());
}

TEST(JwwBlockHead, NoFittingWidthIsAnError) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(0);
  w.count(1);
  w.tag("CDataList");
  w.base(Base{});
  w.u32(1);
  w.u32(0);
  // The head is written by hand up to where the time stamp would begin. The error must name this
  // position, not one reached while trying widths.
  const std::size_t after = w.bytes().size();
  // Control bytes where every width would find the name.
  w.raw(std::string(40, '\x01'));
  EXPECT_EQ(parse_error(w.bytes()), "ブロック定義の見出しを解釈できません (offset " + std::to_string(after) + ")");
}

// Records inside blocks take object indices too: an index counted per list
// would misname every class after the first block.
TEST(JwwBlockHead, NestedListsShareTheObjectIndex) {
  JwwArchiveWriter w(600);
  w.header();
  w.count(1);
  w.object(Sen{});
  BlockDef inner;
  inner.number = 5;
  // The main list used 1 for CDataSen and 2 for its object. This block takes 3 and 4, and
  // CDataEnko 5 and 6, so the line that follows still names class 1. In a count restarted for this
  // list, 1 would be CDataEnko.
  inner.entities = {Enko{Base{}, 0, 0, 1}, Sen{}};
  BlockDef outer;
  outer.number = 6;
  // The inner definition is written a second time, in full, as an element of the outer one. This
  // makes three CDataList objects but two entries in blocks, and the nested copy stays a record
  // among the outer contents.
  outer.entities = {Moji{}, std::make_shared<const BlockDef>(inner), BlockRef{Base{}, 0, 0, 1, 1, 0, 5}};
  w.count(2);
  w.object(inner);
  w.object(outer);
  const JwwDrawing d = parse_bytes(w.bytes());
  ASSERT_EQ(d.blocks.size(), 2u);
  const auto& contents = d.blocks.at(6)->entities;
  ASSERT_EQ(contents.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const BlockDef>>(contents[1]));
  EXPECT_EQ(std::get<std::shared_ptr<const BlockDef>>(contents[1])->entities.size(), 2u);
  EXPECT_EQ(std::get<BlockRef>(contents[2]).number, 5u);
  EXPECT_EQ(d.counts.at("CDataList"), 3);
}

// Nesting is read by recursion: a file nesting block definitions without
// end is refused instead of exhausting the stack.
TEST(JwwBlockHead, NestingDepthIsBounded) {
  // A definition's contents are the last thing in it, so the levels can be written one after
  // another in a loop. Every level announces one element except the innermost, which announces
  // none.
  auto nested = [](int depth) {
    JwwArchiveWriter w(600);
    w.header();
    w.count(0);
    w.count(1);
    for (int i = 0; i < depth; ++i) {
      w.tag("CDataList");
      w.base(Base{});
      w.u32(static_cast<std::uint32_t>(i));
      w.u32(0);
      w.u32(0);  // time stamp
      w.str("");
      w.count(i + 1 < depth ? 1 : 0);
    }
    return w.bytes();
  };
  // A depth of 64 must still be read and 100000 must be refused with a JwwError. The exact limit
  // between them is not fixed by this test.
  const JwwDrawing ok = parse_bytes(nested(64));
  EXPECT_EQ(ok.counts.at("CDataList"), 64);
  EXPECT_THAT(parse_error(nested(100000)), HasSubstr("ブロック定義の入れ子が深すぎます"));
}

}  // namespace
}  // namespace korvane::jww
