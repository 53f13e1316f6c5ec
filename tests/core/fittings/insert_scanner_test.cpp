/*
 * Checks how fitting codes are read from drawing inserts: a text is normalized to a prefix and
 * number, known prefixes are gathered from a symbols JSON, and a scan gives each insert a code.
 * The scan looks at attributes, then the block name, then the nearest code text within a radius
 * that grows with block size. The scan tests feed it hand-made inserts and texts and a callback
 * for the block diagonal, so no drawing is needed. A brute-force search confirms the nearest-text
 * result.
 */
#include "core/fittings/insert_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace korvane;

TEST(FittingCode, Normalize) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // Full-width characters, case, outer spaces and a single separator are folded away, and leading
  // zeros are dropped: SD0007 becomes SD7. The number must lie between 1 and 999, so SD0 and
  // SD1000 give nothing. WA10 and FL2 have the right shape but are refused for their prefix.
  const Case cases[] = {
      {"SD-01", "SD1"},     {"ＳＤ１", "SD1"},     {"aw 12", "AW12"},  {" fix3 ", "FIX3"},
      {"SD－2", "SD2"},     {"AW‐3", "AW3"},       {"AW–4", "AW4"},    {"AW—5", "AW5"},
      {"AWー6", "AW6"},     {"SD_7", "SD7"},       {"SD＝8", "SD8"},   {"SD.9", "SD9"},
      {"SD999", "SD999"},   {"SD0007", "SD7"},     {"WA10", std::nullopt}, {"FL2", std::nullopt},
      {"SD0", std::nullopt}, {"SD1000", std::nullopt}, {"DOOR1", std::nullopt},
      {"SD--1", std::nullopt}, {"SD1A", std::nullopt}, {"1SD", std::nullopt}, {"", std::nullopt},
      {"SD", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalize_fitting_code(c.in), c.out);
  }
  EXPECT_EQ(code_prefix("FIX3"), "FIX");
  // At most three leading letters are taken as the prefix.
  EXPECT_EQ(code_prefix("ABCD1"), "ABC");
  EXPECT_EQ(code_prefix("1A"), "");
  // A block name may carry its code after other text, whereas normalizing needs the whole string
  // to be a code.
  EXPECT_EQ(code_from_block_name("DOOR_SD1"), "SD1");
  EXPECT_EQ(code_from_block_name("sd-3"), "SD3");
  EXPECT_EQ(code_from_block_name("WA10"), std::nullopt);
  EXPECT_EQ(code_from_block_name("X"), std::nullopt);
}

TEST(FittingCode, PrefixesFromSymbolsJson) {
  std::set<std::string> p;
  EXPECT_TRUE(add_prefixes_from_symbols_json(R"({
      "door_symbols": {"a": {"keywords": ["ＳＤ", " sd ", "FL", "ABCD", "扉", "QQ"]}},
      "window_symbols": {},
      "fixture_symbols": {"b": {"keywords": ["UB"]}}})",
                                             p));
  // The full-width and the lower-case SD merge into one entry. FL, the four-letter ABCD and the
  // non-Latin word are dropped, and UB is ignored because it stands under fixtures.
  EXPECT_EQ(p, (std::set<std::string>{"SD", "QQ"}));

  // A broken shape keeps what was read before it.
  std::set<std::string> q;
  EXPECT_FALSE(add_prefixes_from_symbols_json(
      R"({"door_symbols": {"a": {"keywords": ["ZA"]}, "b": 5}, "window_symbols": {"c": {"keywords": ["ZB"]}}})", q));
  // Reading stops at the malformed "b", so ZA stays and ZB is never reached.
  EXPECT_EQ(q, (std::set<std::string>{"ZA"}));
  std::set<std::string> r;
  EXPECT_FALSE(add_prefixes_from_symbols_json("{not json", r));
  EXPECT_TRUE(r.empty());
}

TEST(FittingCode, ShippedSymbolsFileReads) {
  std::ifstream in(std::string(KORVANE_SOURCE_DIR) + "/data/building_symbols_standard.json");
  std::stringstream ss;
  ss << in.rdbuf();
  std::set<std::string> p = BASE_PREFIXES;
  ASSERT_TRUE(add_prefixes_from_symbols_json(ss.str(), p));
  for (const char* expected : {"SD", "AW", "FIX", "SSD", "SS", "TW"}) EXPECT_TRUE(p.count(expected)) << expected;
  for (const std::string& fixed : FIXED_KIND_PREFIXES) EXPECT_FALSE(p.count(fixed)) << fixed;
  EXPECT_FALSE(p.count("UB"));  // fixtures give no fitting codes
}

namespace {

InsertRecord insert(std::string name, double x, double y, std::vector<std::string> attribs = {}) {
  InsertRecord r;
  r.block_name = std::move(name);
  r.x = x;
  r.y = y;
  r.attrib_values = std::move(attribs);
  r.layer = "建具";
  return r;
}

BlockDiagonalFn diag(double d) {
  return [d](const std::string&) { return std::optional<double>(d); };
}

}  // namespace

TEST(InsertScan, StagesAndConfidence) {
  std::vector<InsertRecord> inserts = {
      insert("SD-3", 0, 0),
      insert("SD-3", 5000, 0),
      insert("SD2", 0, 3000, {"  ", "AW01 "}),
      insert("X", 10000, 0),
      insert("Y", 20000, 0),
      insert("Z", 30000, 0, {"ZZ4"}),
      insert("WA10", 40000, 0),
      insert("*U12", 50000, 0),
  };
  inserts[1].rotation_deg = 90.0;
  std::vector<PlacedText> texts = {
      {10500, 0, " SD5 "},   // 500 from X: inside the 600 minimum radius
      {20700, 0, "SD6"},     // 700 from Y: outside
      {40000, 10, "WA10"},   // never a code text
      {50000, 0, "SD9"},
  };
  // A diagonal of 100 gives 1.2 × 100 = 120, so the minimum radius of 600 applies. The five
  // results keep the insert order; Y, WA10 and the anonymous block drop out, the last despite the
  // SD9 text right on it.
  auto out = scan_insert_records(inserts, texts, diag(100.0), BASE_PREFIXES);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].code, "SD3");
  EXPECT_EQ(out[0].source, FittingSource::block_name);
  EXPECT_EQ(out[0].code_raw, "SD-3");
  EXPECT_DOUBLE_EQ(out[0].confidence, 0.7);
  EXPECT_EQ(out[1].code, "SD3");
  EXPECT_DOUBLE_EQ(out[1].x, 5000);
  EXPECT_DOUBLE_EQ(out[1].rotation_deg, 90.0);
  // The attribute wins over the block name SD2, and the blank attribute before it is skipped.
  EXPECT_EQ(out[2].code, "AW1");
  EXPECT_EQ(out[2].code_raw, "AW01");
  EXPECT_EQ(out[2].source, FittingSource::attrib);
  EXPECT_DOUBLE_EQ(out[2].confidence, 0.9);
  EXPECT_EQ(out[3].code, "SD5");
  EXPECT_EQ(out[3].code_raw, "SD5");
  EXPECT_EQ(out[3].source, FittingSource::near_text);
  EXPECT_DOUBLE_EQ(out[3].confidence, 0.5);
  EXPECT_EQ(out[3].block_name, "X");
  EXPECT_EQ(out[3].layer, "建具");
  EXPECT_EQ(out[4].code, "ZZ4");
  EXPECT_FALSE(out[4].known_prefix);
  // An unknown prefix lowers the attribute confidence of 0.9 by a factor of 0.7.
  EXPECT_DOUBLE_EQ(out[4].confidence, 0.63);
  EXPECT_TRUE(out[0].known_prefix);

  InsertScanOptions keep;
  keep.include_uncoded = true;
  auto all = scan_insert_records(inserts, texts, diag(100.0), BASE_PREFIXES, keep);
  ASSERT_EQ(all.size(), 7u);  // the anonymous block is never reported
  EXPECT_EQ(all[4].block_name, "Y");
  EXPECT_FALSE(all[4].code.has_value());
  EXPECT_FALSE(all[4].code_raw.has_value());
  EXPECT_EQ(all[4].source, FittingSource::none);
  EXPECT_DOUBLE_EQ(all[4].confidence, 0.0);
  EXPECT_EQ(all[6].block_name, "WA10");
  EXPECT_EQ(fitting_source_name(all[6].source), "");
}

TEST(InsertScan, NearTextRadiusFollowsBlockSizeAndScale) {
  std::vector<PlacedText> texts = {{0, 0, "SD1"}, {0, -1500, "SD2"}, {0, 1500, "SD3"}};
  struct Case {
    const char* name;
    double diagonal;
    double xscale, yscale;
    double x;
    std::optional<std::string> code;
  };
  // The radius is 1.2 × diagonal × the larger absolute scale, at least 600, with the limit itself
  // included. Scales -2 and 0.5 on 1000 give 2400, which reaches the text 2300 away.
  const Case cases[] = {
      {"1.2 x 1000 reaches 1200", 1000, 1, 1, 1200, "SD1"},
      {"just beyond 1.2 x 1000", 1000, 1, 1, 1200.5, std::nullopt},
      {"|scale| 2 doubles the radius", 1000, -2, 0.5, 2300, "SD1"},
      {"scale 0 counts as 1", 1000, 0, 0, 2300, std::nullopt},
      {"minimum radius", 0, 1, 1, 600, "SD1"},
      {"beyond the minimum radius", 0, 1, 1, 600.001, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertRecord r = insert("B", c.x, 0);
    r.xscale = c.xscale;
    r.yscale = c.yscale;
    auto out = scan_insert_records({r}, texts, diag(c.diagonal), BASE_PREFIXES);
    if (!c.code) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, c.code);
  }
  // Equal distance to two texts: the earlier text wins.
  auto tie = scan_insert_records({insert("B", 0, 750)}, {{0, 1500, "SD3"}, {0, 0, "SD1"}}, diag(1000), BASE_PREFIXES);
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].code, "SD3");
}

TEST(InsertScan, BlockSizeAskedOncePerName) {
  int calls = 0;
  BlockDiagonalFn fn = [&](const std::string&) {
    ++calls;
    return std::optional<double>();
  };
  std::vector<InsertRecord> ins = {insert("A", 0, 0), insert("A", 100, 0), insert("B", 0, 0)};
  auto out = scan_insert_records(ins, {{10, 10, "AW2"}}, fn, BASE_PREFIXES);
  // All three inserts still find AW2 although the size is unknown, since the minimum radius covers
  // them.
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(calls, 2);
  // No code texts: no block size is needed at all.
  calls = 0;
  scan_insert_records(ins, {{0, 0, "hello"}}, fn, BASE_PREFIXES);
  EXPECT_EQ(calls, 0);
}

TEST(InsertScan, GridSearchMatchesFullScan) {
  // Texts spread over many cells, queries with radii from the minimum to
  // several cells: the indexed search must find the same text as a full scan.
  std::vector<PlacedText> texts;
  unsigned seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 100000) - 50000.0;
  };
  // With 400 texts each code occurs once, so equal codes prove that the same text was found.
  for (int i = 0; i < 400; ++i) texts.push_back({rnd(), rnd(), "SD" + std::to_string(i % 999 + 1)});
  for (int q = 0; q < 200; ++q) {
    InsertRecord r = insert("Q", rnd(), rnd());
    // Diagonals from 0 to 4000 give radii of 600, 1200, 2400, 3600 and 4800.
    const double d = (q % 5) * 1000.0;
    auto out = scan_insert_records({r}, texts, diag(d), BASE_PREFIXES);
    const double radius = std::max(1.2 * d, 600.0);
    std::optional<std::string> expect;
    double best = 1e300;
    for (const auto& t : texts) {
      double dist = std::hypot(t.x - r.x, t.y - r.y);
      // The strict comparison keeps the earlier text on equal distances, the same tie rule as the
      // scan.
      if (dist <= radius && dist < best) {
        best = dist;
        expect = normalize_fitting_code(t.content);
      }
    }
    if (!expect) {
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].code, expect);
    }
  }
}
