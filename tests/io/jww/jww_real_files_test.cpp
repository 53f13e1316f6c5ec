// Drawings saved by Jw_cad itself.
#include "io/dxf/dxf_document.h"
#include "io/jww/jww_parser.h"
#include "io/jww/jww_reader.h"
#include "io/reader/drawing_file_check.h"
#include "io/jww/jww_stats.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace korvane::jww {
namespace {

std::string data_file(const std::string& name) {
  return (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / name).string();
}

TEST(JwwRealFiles, Version600DrawingsReadWhole) {
  // The record count covers more than lines and texts: Test1.jww has 1642 + 36 = 1678 of these
  // among 1686 records, while in Test5.jww 46 + 43 makes up the full 89.
  struct Case {
    const char* file;
    std::size_t records;
    long long lines;
    long long texts;
  };
  const Case cases[] = {
      {"Test1.jww", 1686, 1642, 36}, {"Test2.jww", 71, 38, 23},   {"Test3.jww", 199, 104, 56},
      {"Test4.jww", 112, 72, 21},    {"Test5.jww", 89, 46, 43},   {"Test6.jww", 1962, 1641, 235},
      {"Test7.jww", 4207, 4083, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const JwwDrawing d = parse_jww(data_file(c.file));
    EXPECT_EQ(d.version, 600u);
    EXPECT_EQ(d.entities.size(), c.records);
    EXPECT_EQ(d.counts.at("CDataSen"), c.lines);
    EXPECT_EQ(d.counts.at("CDataMoji"), c.texts);
    EXPECT_TRUE(d.blocks.empty());
    EXPECT_TRUE(d.warnings.empty());
  }
  // Texts are Japanese in code page 932.
  const JwwDrawing d = parse_jww(data_file("Test2.jww"));
  bool japanese = false;
  for (const Record& r : d.entities) {
    if (const auto* m = std::get_if<Moji>(&r)) {
      // In UTF-8, kana and the common kanji start with byte 0xE3 or higher. The cast is needed
      // because char may be signed, which would make such bytes negative and the comparison false.
      japanese = japanese || static_cast<unsigned char>(m->text[0]) >= 0xE3;
      // These three bytes are U+FFFD, which the decoder puts in place of invalid input. Finding
      // them would mean that a string was misread.
      EXPECT_EQ(m->text.find("\xEF\xBF\xBD"), std::string::npos) << m->text;
    }
  }
  EXPECT_TRUE(japanese);
}

// Version 700 writes its strings as UTF-16; the block files hold records
// inside block definitions, whose object indices continue the main list's.
// Each also holds Jw_cad's six setting texts, which are no records.
TEST(JwwRealFiles, BlockFilesGiveTheirRecordCounts) {
  struct Case {
    const char* file;
    std::size_t top;
    std::vector<std::size_t> per_block;
  };
  // Top-level records and block contents are counted apart: 2blocks.jww has two records in its
  // main list and two more in each of its blocks.
  const Case cases[] = {
      {"blocks/non_block.jww", 6, {}},
      {"blocks/2blocks.jww", 2, {2, 2}},
      {"blocks/3blocks.jww", 1, {6}},
  };
  // The pairs are compared as a vector, so their order in the file counts as well as their values.
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"Printer_Orientation", "0"}, {"Printer_PaperSize", "0"}, {"Printer_D2dBMP", "0"},
      {"Printer_BmpZENTAI", "0"},   {"View_Direct2d", "1"},     {"Draw_BmpTOUKA", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const JwwDrawing d = parse_jww(data_file(c.file));
    EXPECT_EQ(d.version, 700u);
    EXPECT_EQ(d.entities.size(), c.top);
    EXPECT_EQ(d.settings, settings);
    for (const Record& r : d.entities) EXPECT_EQ(std::get_if<Moji>(&r), nullptr);
    // The converted drawing has no text either, so nothing widens its extent.
    const auto doc = read_jww(data_file(c.file));
    for (const dxf::Entity* e : doc->modelspace()) EXPECT_NE(e->type(), "TEXT");
    EXPECT_EQ(jww_stats(*doc)->converted.texts, 0);
    std::vector<std::size_t> per_block;
    for (const auto& [number, def] : d.blocks) {
      per_block.push_back(def->entities.size());
    }
    EXPECT_EQ(per_block, c.per_block);
    EXPECT_TRUE(d.warnings.empty());
    // Every block reference resolves.
    for (const Record& r : d.entities) {
      if (const auto* ref = std::get_if<BlockRef>(&r)) {
        // A reference names its block by number only, so the number must be a key of the block
        // map.
        EXPECT_EQ(d.blocks.count(ref->number), 1u) << ref->number;
      }
    }
  }
  const JwwDrawing two = parse_jww(data_file("blocks/2blocks.jww"));
  // Block numbers start at 0 in this file, so 0 is a valid number and cannot serve as a mark for
  // no block.
  EXPECT_EQ(two.blocks.at(0)->name, "2lines");
  EXPECT_EQ(two.blocks.at(1)->name, "2circles");
}

TEST(JwwRealFiles, MissingFileIsASystemError) {
  // Parsing a missing file throws, while the two format checks answer false for it without an
  // exception.
  EXPECT_THROW(parse_jww(data_file("no_such.jww")), DrawingFileError);
  EXPECT_FALSE(looks_like_jww(data_file("no_such.jww")));
  EXPECT_FALSE(looks_like_jwc(data_file("no_such.jww")));
  EXPECT_FALSE(looks_like_jwc(data_file("Test1.jww")));
  EXPECT_TRUE(looks_like_jww(data_file("Test1.jww")));
}

}  // namespace
}  // namespace korvane::jww
