// The DXF reader's load: encoding detection, the ranked strict reads, the
// repair ladder and its report, the composition gate and both engines.
#include "io/reader/dxf_parser.h"

#include "core/conversion/entity_shapes.h"
#include "core/geometry/building_shape_analyzer.h"
#include "core/geometry/line_connector.h"
#include "core/geos/geos_api.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_tokenizer.h"
#include "io/geometry/geometry_engine.h"
#include "support/scoped_env.h"
#include "io/platform/settings_store.h"
#include "support/temp_settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// cp932 bytes of Japanese room names; every byte is defined in cp1252 too.
const std::string kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
// Two double-byte characters here and two in kGenkan, against three in kNihongo. Detection leaves
// a drawing with kNihongo alone undecided, while the seven of all three together are enough for
// cp932.
const std::string kHeya = "\x95\x94\x89\xAE";             // 部屋
const std::string kGenkan = "\x8C\xBA\x8A\xD6";           // 玄関

// `vars` lands between the version value and ENDSEC, so it must be whole code/value pairs and end
// in a newline; otherwise the closing "0" would stick to its last value.
std::string header(const std::string& vars = {}, const std::string& version = "AC1009") {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\n" + version + "\n" + vars + "0\nENDSEC\n";
}
std::string section(const std::string& name, const std::string& body) {
  return "0\nSECTION\n2\n" + name + "\n" + body + "0\nENDSEC\n";
}
std::string drawing(const std::string& entities, const std::string& vars = {}, const std::string& more = {}) {
  return header(vars) + more + section("ENTITIES", entities) + "0\nEOF\n";
}
// std::to_string writes six decimals, so a coordinate survives the trip through the file only if
// it needs no more than that: 0.01 becomes "0.010000", and anything finer would be rounded.
std::string line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
  return "0\nLINE\n8\n" + layer + "\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
         std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}
// The value goes in as raw bytes, which lets the caller choose the encoding of the file. It must
// not hold a newline, since that would shift the code/value pairs behind it.
std::string text(const std::string& value, double x = 0, double y = 0) {
  return "0\nTEXT\n8\n0\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n40\n250\n1\n" + value + "\n";
}
// The four sides run counterclockwise and each begins exactly where the one before ends, so the
// outline closes without any tolerance.
std::string box(double x0, double y0, double x1, double y1) {
  return line(x0, y0, x1, y0) + line(x1, y0, x1, y1) + line(x1, y1, x0, y1) + line(x0, y1, x0, y0);
}

// Gives each test two separate directories: inputs are written to `dir`, while TMPDIR points to
// `tmp`. Because the inputs never land in `tmp`, anything found there after a load was left by the
// reader, which is what temp_empty() relies on.
class DxfLoad : public ::testing::Test {
 protected:
  // Clearing the engine variable keeps a value set on the developer's machine from choosing the
  // engine; tests that want the topology engine set it themselves.
  void SetUp() override {
    env.set("TMPDIR", tmp.path().toStdString());
    env.unset("KORVANE_GEOMETRY_ENGINE");
  }
  // Binary mode keeps CRLF and cp932 bytes exactly as given. The stream is a temporary, so the
  // file is flushed and closed before the path is returned.
  std::string file(const std::string& name, const std::string& bytes) {
    const fs::path p = fs::path(dir.path().toStdString()) / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // True when the ladder left no temporary file behind.
  bool temp_empty() const { return fs::is_empty(tmp.path().toStdString()); }
  // The pointers are borrowed from `r.entities`, so the result must outlive the returned vector.
  static std::vector<const DrawingEntity*> composed(const DxfLoadResult& r) {
    std::vector<const DrawingEntity*> out;
    for (const auto& e : r.entities) {
      if (e->is_composed) out.push_back(e.get());
    }
    return out;
  }
  // Returns the first match in entity order, or null when the type is absent, which is why tests
  // assert on the pointer before reading through it.
  static const DrawingEntity* first_of(const DxfLoadResult& r, const std::string& type) {
    for (const auto& e : r.entities) {
      if (e->entity_type == type) return e.get();
    }
    return nullptr;
  }

  korvane::testing::TempSettingsHome settings;
  korvane::testing::ScopedEnv env;
  QTemporaryDir dir;
  QTemporaryDir tmp;  // the ladder's temporary files land here
};

// ---- encoding detection

TEST_F(DxfLoad, DetectsTheEncodingFromBytesAndDeclaration) {
  const std::string cp932_texts = text(kNihongo) + text(kHeya) + text(kGenkan);
  // One byte short of 1 MiB (1,048,576). The first of the three UTF-8 bytes of 日 is then the last
  // byte of the first chunk and the other two open the next one.
  const std::string big_ascii(1'048'575, 'A');
  // The rows pin the order of evidence. A byte-order mark beats the cp932 bytes behind it, and a
  // recognised declaration beats the byte pairs: the same texts give cp1252 when ANSI_1252 is
  // declared, but cp932 when the declared value is not a listed one. An empty expectation means
  // undecided. The last row puts its bad byte at offset 1,500,000, so a check of the first chunk
  // alone would wrongly say UTF-8.
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"bom_then_cp932", "\xEF\xBB\xBF" + drawing(cp932_texts), "utf-8"},
      {"ascii", drawing(text("ROOM")), "utf-8"},
      {"utf8_kanji", drawing(text("日本語の部屋")), "utf-8"},
      {"declared_932", drawing(cp932_texts, "9\n$DWGCODEPAGE\n3\nANSI_932\n"), "cp932"},
      {"declared_1252", drawing(cp932_texts, "9\n$DWGCODEPAGE\n3\nANSI_1252\n"), "cp1252"},
      {"declared_1251_crlf", "  9\r\n$DWGCODEPAGE\r\n  3\r\n  ansi_1251\r\n" + cp932_texts, "cp1251"},
      {"declared_sjis", drawing(cp932_texts, "9\n$DWGCODEPAGE\n3\nSJIS\n"), "cp932"},
      {"unlisted_value_counts_pairs", drawing(cp932_texts, "9\n$DWGCODEPAGE\n3\nDOS932\n"), "cp932"},
      {"too_few_pairs", drawing(text(kNihongo)), std::nullopt},
      // A character split by the 1 MiB chunk boundary is still one character.
      {"utf8_across_chunks", big_ascii + "日本語" + std::string(1000, 'B'), "utf-8"},
      {"invalid_after_the_head", std::string(1'500'000, 'A') + "\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Detection has two entries, one taking a path and one taking bytes already in memory; each
    // row must give the same answer through both.
    EXPECT_EQ(DXFParser::_detect_encoding(file(std::string(c.name) + ".dxf", c.bytes)), c.expected);
    EXPECT_EQ(DXFParser::_detect_encoding_of(c.bytes), c.expected);
  }
  // Binary files declare their code page in binary form (one-byte group
  // codes in R12, two bytes later).
  for (const char* f : {"bin_dxf_r12.dxf", "bin_dxf_r2000.dxf"}) {
    SCOPED_TRACE(f);
    const std::string path = std::string(KORVANE_TEST_DATA_DIR) + "/dxf/" + f;
    EXPECT_EQ(DXFParser::_detect_encoding(path), "cp1252");
    EXPECT_EQ(DXFParser::_detect_encoding_of(dxf::read_file_bytes(path)), "cp1252");
  }
  // A file that cannot be opened is undecided, not an exception.
  EXPECT_EQ(DXFParser::_detect_encoding((fs::path(dir.path().toStdString()) / "missing.dxf").string()), std::nullopt);
}

// ---- strict reads

TEST_F(DxfLoad, TextsDecideBetweenCandidateEncodings) {
  // cp932 bytes in a file that declares the Western code page: its texts
  // read as mojibake there, so the Japanese read wins on its score.
  const std::string path = file("declares_1252.dxf", drawing(text(kNihongo) + text(kHeya, 0, 500) + text(kGenkan, 0, 1000),
                                                             "9\n$DWGCODEPAGE\n3\nANSI_1252\n"));
  ASSERT_NO_THROW(dxf::Document::read_file(path, {"cp1252"})) << "the Western read must succeed to be outscored";
  const DxfLoadResult r = DXFParser::load(path);
  EXPECT_EQ(r.encoding, "cp932");
  ASSERT_NE(first_of(r, "TEXT"), nullptr);
  EXPECT_EQ(first_of(r, "TEXT")->text().text_content, "日本語");
  // Choosing another encoding by score is still a strict read, so nothing may be reported as
  // repaired.
  EXPECT_TRUE(DXFParser::_last_repair_info().empty());
  EXPECT_TRUE(DXFParser::_last_repair_detail().empty());

  // A byte-order mark makes UTF-8 the first read.
  const DxfLoadResult bom = DXFParser::load(file("bom.dxf", "\xEF\xBB\xBF" + drawing(text("日本語"))));
  EXPECT_EQ(bom.encoding, "utf-8");
  EXPECT_EQ(first_of(bom, "TEXT")->text().text_content, "日本語");

  // Every read scores 50 (an empty text is no plausible text): on a tie the
  // earlier candidate stays, although all of them are tried.
  const DxfLoadResult tie = DXFParser::load(file("tie.dxf", drawing(text("ROOM") + text(""))));
  EXPECT_EQ(DXFParser::_text_quality_score(*tie.doc), 50);
  EXPECT_EQ(tie.encoding, "utf-8");

  // Without texts the first read that works is taken: an ASCII file is
  // UTF-8 whatever it declares.
  const DxfLoadResult plain = DXFParser::load(file("lines.dxf", drawing(line(0, 0, 10, 0), "9\n$DWGCODEPAGE\n3\nANSI_1252\n")));
  EXPECT_EQ(plain.encoding, "utf-8");
  ASSERT_EQ(plain.entities.size(), 1u);
  // Ids of entities from the file count from 0; composed regions start at 900000, apart from them.
  EXPECT_EQ(plain.entities[0]->entity_id, 0);
  ASSERT_TRUE(plain.doc);
}

// A binary R12 drawing with one TEXT, its header declaring `codepage`.
std::string binary_r12(const std::string& codepage, const std::string& text_bytes) {
  // The length is given because the signature ends in a NUL. Built from the bare literal, the
  // string would stop there and hold 21 bytes instead of 22.
  std::string b("AutoCAD Binary DXF\r\n\x1a\0", 22);
  // Strings are a one-byte group code, the bytes, then a terminating NUL. The cast to char is
  // enough here because no code used below is above 40.
  auto tag = [&](int code, const std::string& value) {
    b.push_back(static_cast<char>(code));
    b += value;
    b.push_back('\0');
  };
  // Reals are the eight raw bytes of the double with no terminator. append() needs the explicit
  // length because those bytes may be zero: 0.0 is eight NULs.
  auto real = [&](int code, double v) {
    b.push_back(static_cast<char>(code));
    char raw[8];
    std::memcpy(raw, &v, 8);
    b.append(raw, 8);
  };
  tag(0, "SECTION");
  tag(2, "HEADER");
  tag(9, "$ACADVER");
  tag(1, "AC1009");
  tag(9, "$DWGCODEPAGE");
  tag(3, codepage);
  tag(0, "ENDSEC");
  tag(0, "SECTION");
  tag(2, "ENTITIES");
  tag(0, "TEXT");
  tag(8, "0");
  real(10, 0.0);
  real(20, 0.0);
  real(30, 0.0);
  real(40, 2.5);
  tag(1, text_bytes);
  tag(0, "ENDSEC");
  tag(0, "EOF");
  return b;
}

TEST_F(DxfLoad, BinaryFilesReadInTheirDeclaredCodePage) {
  struct Case {
    const char* name;
    std::string codepage;
    std::string bytes;
    const char* text;
    const char* encoding;
  };
  // Each drawing holds a single short text, and kHeya is only two double-byte characters, so the
  // declaration has to decide the encoding rather than a count of pairs.
  const Case cases[] = {
      {"Western", "ANSI_1252", "108\xB0", "108°", "cp1252"},
      {"Japanese", "ANSI_932", kHeya, "部屋", "cp932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DxfLoadResult r = DXFParser::load(file(std::string(c.name) + ".dxf", binary_r12(c.codepage, c.bytes)));
    EXPECT_EQ(r.encoding, c.encoding);
    ASSERT_NE(first_of(r, "TEXT"), nullptr);
    EXPECT_EQ(first_of(r, "TEXT")->text().text_content, c.text);
    EXPECT_TRUE(DXFParser::_last_repair_info().empty());
    // Saved, the texts stay in the declared code page.
    EXPECT_EQ(r.doc->output_encoding(), c.encoding);
  }
}

// Western accented capitals are half-width katakana in cp932: when both
// reads score alike, the one without kana inside Latin words wins; a
// Japanese drawing with half-width kana of its own stays cp932.
TEST_F(DxfLoad, HalfWidthKanaInLatinWordsLoseTies) {
  struct Case {
    const char* name;
    std::string texts;
    const char* first_text;
    const char* encoding;
  };
  // The literal is split before "E" because a hex escape takes every hex digit that follows, and
  // \xDFE would be one escape. In cp932 the bytes DF, C4 and DC are half-width kana, so STRAßE
  // would read with a kana mark between Latin letters. In the second row the kana form words of
  // their own, and a space separates them from W900.
  const Case cases[] = {
      {"German capitals", text("STRA\xDF" "E") + text("\xC4RGER B\xDCRO", 0, 500), "STRAßE", "latin-1"},
      {"half-width kana words", text("\xC4\xDE\xB1 W900") + text("\xB7\xAF\xC1\xDD", 0, 500), "ﾄﾞｱ W900", "cp932"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DxfLoadResult r = DXFParser::load(file(std::string(c.name) + ".dxf", drawing(c.texts)));
    EXPECT_EQ(r.encoding, c.encoding);
    ASSERT_NE(first_of(r, "TEXT"), nullptr);
    EXPECT_EQ(first_of(r, "TEXT")->text().text_content, c.first_text);
  }
}

TEST_F(DxfLoad, CompositionStopsAboveFifteenHundredLines) {
  // 1500 is the largest count still composed and 1501 the first one left out, so the pair catches
  // a limit that is off by one.
  for (std::size_t n : {std::size_t{1500}, std::size_t{1501}}) {
    SCOPED_TRACE(n);
    std::string ents = box(0, 0, 1000, 1000);
    // Counting starts at 4 because the box already supplies four lines. The rest are 500 long on a
    // 2000 grid starting at x = 2000, so they touch neither each other nor the box, and the box
    // stays the only possible region.
    for (std::size_t i = 4; i < n; ++i) {
      const double x = 2000.0 + static_cast<double>(i % 40) * 2000.0, y = static_cast<double>(i / 40) * 2000.0;
      ents += line(x, y, x + 500, y);
    }
    const DxfLoadResult r = DXFParser::load(file("lines_" + std::to_string(n) + ".dxf", drawing(ents)));
    const auto info = DXFParser::_last_topology_info();
    if (n == 1500) {
      EXPECT_EQ(composed(r).size(), 1u);
      EXPECT_FALSE(info) << "the line connector ran by choice";
    } else {
      EXPECT_TRUE(composed(r).empty());
      // Leaving the composition out is reported even though no topology run was asked for;
      // `topology` stays empty because no engine ran.
      ASSERT_TRUE(info);
      EXPECT_TRUE(info->skipped_large);
      EXPECT_EQ(info->n_lines, 1501);
      EXPECT_FALSE(info->topology);
    }
  }
}

TEST_F(DxfLoad, EachLoadStartsWithAnEmptyReport) {
  // A repaired load comes first so that there is a report to clear. Without it the checks after
  // the second load would pass even if load() reset nothing.
  DXFParser::load(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/duplicate_handles.dxf");
  EXPECT_EQ(DXFParser::_last_repair_info(), "形式上の不整合を復旧して読み込みました");
  EXPECT_EQ(DXFParser::_last_repair_detail().kind, "recover");
  set_skipped_layers_info("レイヤ 2 件をスキップしました");  // as the composition worker leaves it

  DXFParser::load(file("clean.dxf", drawing(box(0, 0, 100, 100))));
  EXPECT_TRUE(DXFParser::_last_repair_info().empty());
  EXPECT_TRUE(DXFParser::_last_repair_detail().empty());
  EXPECT_TRUE(DXFParser::_skipped_layers_info().empty());
  EXPECT_FALSE(DXFParser::_last_topology_info());
}

TEST_F(DxfLoad, EntitiesThatCannotBeConvertedAreReportedByType) {
  // The INSERT names a block that the drawing never defines. The load must go on without it and
  // keep the LINE, naming the skipped type and its count in the notes.
  const std::string missing_block = "0\nINSERT\n8\n0\n2\nNOSUCHBLOCK\n10\n0\n20\n0\n";
  const DxfLoadResult r = DXFParser::load(file("gap.dxf", drawing(line(0, 0, 10, 0) + missing_block)));
  EXPECT_EQ(r.conversion_notes, "変換できなかった図形: INSERT 1件");
  ASSERT_EQ(r.entities.size(), 1u);
  EXPECT_EQ(r.entities[0]->entity_type, "LINE");

  // The notes belong to one result and are an empty string when everything converts.
  EXPECT_EQ(DXFParser::load(file("clean.dxf", drawing(box(0, 0, 100, 100)))).conversion_notes, "");
}

TEST_F(DxfLoad, PointsThatAllCoincideAreNoDrawingExtent) {
  // Both lines have zero length at (5, 5), so the drawing is 0 wide and 0 high. They still count
  // as two entities, but no region may come out of them.
  const DxfLoadResult r = DXFParser::load(file("dot.dxf", drawing(line(5, 5, 5, 5) + line(5, 5, 5, 5))));
  EXPECT_EQ(r.entities.size(), 2u);
  EXPECT_TRUE(composed(r).empty());
}

TEST_F(DxfLoad, FiguresKeepTheFilesCoordinates) {
  // Ends that meet are made to meet only in what the composition sees; the
  // figures the canvas draws and edits compare against are the file's own.
  const DxfLoadResult r = DXFParser::load(file("exact.dxf", drawing(line(0.01, 0.03, 1000.024, 0.026) +
                                                                   "0\nARC\n8\n0\n10\n500.01\n20\n500.01\n40\n100\n50\n0\n51\n90\n")));
  const DrawingEntity* l = first_of(r, "LINE");
  ASSERT_NE(l, nullptr);
  EXPECT_DOUBLE_EQ(l->points[0].x, 0.01);
  EXPECT_DOUBLE_EQ(l->points[0].y, 0.03);
  EXPECT_DOUBLE_EQ(l->points[1].x, 1000.024);
  const DrawingEntity* a = first_of(r, "ARC");
  ASSERT_NE(a, nullptr);
  EXPECT_DOUBLE_EQ(a->arc().arc_cx, 500.01);
  // The arc starts at angle 0, so its first point is 500.01 + 100 = 600.01, with nothing rounded
  // on the way.
  EXPECT_DOUBLE_EQ(a->points.front().x, 600.01);
}

// Arcs and circles keep only their recipe through the load of a large
// drawing (composition left out); their points, read one by one or made on
// first read of the whole list, are those the eager walk gives.
TEST_F(DxfLoad, ArcsAndCirclesAreMadeOnFirstReadWithTheEagerPoints) {
  // The angle pairs cover an ordinary quarter, a sweep across 0° (350 to 10), equal start and end
  // (12.5 to 12.5) and an end smaller than the start (90 to 45).
  struct ArcCase {
    double cx, cy, r, sa, ea;
  } arcs[] = {{500, 500, 100, 0, 90}, {0, 0, 2.5, 350, 10}, {-1000, 250, 12345.5, 12.5, 12.5}, {7, 7, 900, 90, 45}};
  struct CircleCase {
    double cx, cy, r;
  } circles[] = {{100, -100, 50}, {0.5, 0.25, 0.125}};
  std::string body;
  for (const ArcCase& a : arcs) {
    body += "0\nARC\n8\n0\n10\n" + std::to_string(a.cx) + "\n20\n" + std::to_string(a.cy) + "\n40\n" +
            std::to_string(a.r) + "\n50\n" + std::to_string(a.sa) + "\n51\n" + std::to_string(a.ea) + "\n";
  }
  for (const CircleCase& c : circles) {
    body += "0\nCIRCLE\n8\n0\n10\n" + std::to_string(c.cx) + "\n20\n" + std::to_string(c.cy) + "\n40\n" +
            std::to_string(c.r) + "\n";
  }
  // 1600 lines exceed the 1500 limit, so composition is skipped. Composing reads the points, and
  // the unmade() check below needs them untouched after the load.
  for (int i = 0; i < 1600; ++i) body += line(i * 10.0, 1e5, i * 10.0 + 5, 1e5);
  const DxfLoadResult r = DXFParser::load(file("arcs.dxf", drawing(body)));
  std::vector<PointList> expected;
  for (const ArcCase& a : arcs) expected.push_back(arc_points(a.cx, a.cy, a.r, a.sa, a.ea));
  for (const CircleCase& c : circles) expected.push_back(circle_points(c.cx, c.cy, c.r));
  std::size_t k = 0;
  for (const EntityPtr& e : r.entities) {
    if (e->entity_type != "ARC" && e->entity_type != "CIRCLE") continue;
    ASSERT_LT(k, expected.size());
    // The order of these checks matters: unmade() has to come before any read, then size() and
    // point(i) are compared one by one, and list() comes last because it makes the whole list.
    EXPECT_TRUE(e->points.unmade()) << k;
    ASSERT_EQ(e->points.size(), expected[k].size()) << k;
    for (std::size_t i = 0; i < expected[k].size(); ++i) EXPECT_EQ(e->points.point(i), expected[k][i]) << k;
    EXPECT_EQ(e->points.list(), expected[k]) << k;
    ++k;
  }
  // ASSERT_LT above catches surplus arcs and circles; this catches ones that were lost, for which
  // the loop would simply not run.
  EXPECT_EQ(k, expected.size());
}

TEST_F(DxfLoad, LargeModelspaceKeepsItsOrderAndIds) {
  // Enough entities to be converted on several threads, with block
  // references in between that are expanded in their place.
  const std::string blocks = section("BLOCKS", "0\nBLOCK\n8\n0\n2\nPAIR\n70\n0\n10\n0\n20\n0\n3\nPAIR\n" +
                                                   line(0, 0, 0, 1) + line(0, 1, 0, 2) + "0\nENDBLK\n8\n0\n");
  std::string ents;
  for (int i = 0; i < 40000; ++i) {
    ents += line(i, 0, i, 1);
    if (i % 1000 == 999) ents += "0\nINSERT\n8\n0\n2\nPAIR\n10\n" + std::to_string(i) + ".5\n20\n5\n";
  }
  const DxfLoadResult r = DXFParser::load(file("large.dxf", header() + blocks + section("ENTITIES", ents) + "0\nEOF\n"));
  // 40 references, one per 1000 lines, each expand to the two lines of PAIR, giving 40,080
  // entities.
  ASSERT_EQ(r.entities.size(), 40000u + 2 * 40);
  double last_x = -1.0;
  for (std::size_t k = 0; k < r.entities.size(); ++k) {
    const DrawingEntity& e = *r.entities[k];
    // Ids are running positions after expansion, so the lines that come from blocks take numbers
    // as well and shift those behind them.
    ASSERT_EQ(e.entity_id, static_cast<long long>(k));
    ASSERT_GE(e.points[0].x, last_x) << "entity " << k << " out of modelspace order";
    last_x = e.points[0].x;
  }
  // Entities 0 to 999 are plain lines, so 1000 and 1001 are the two lines of the first PAIR. The
  // second starts at y = 1 in the block and is inserted at y = 5, hence 6.
  EXPECT_DOUBLE_EQ(r.entities[1000]->points[0].x, 999.5);
  EXPECT_DOUBLE_EQ(r.entities[1001]->points[0].y, 6.0);
}

// ---- the topology engine at load

TEST_F(DxfLoad, TopologyEngineAndItsFallback) {
  // Blanks around the value and mixed case must not matter.
  env.set("KORVANE_GEOMETRY_ENGINE", " Topology ");
  std::string grid;
  // Three horizontal and three vertical lines of length 2000 make a 2 by 2 grid of four faces. At
  // (1000, 1000) two lines cross where neither ends, so the faces are found only if lines are
  // split at their crossings.
  for (double v : {0.0, 1000.0, 2000.0}) grid += line(0, v, 2000, v) + line(v, 0, v, 2000);
  const DxfLoadResult r = DXFParser::load(file("grid.dxf", drawing(grid)));
  ASSERT_EQ(composed(r).size(), 4u);
  EXPECT_EQ(composed(r)[0]->entity_type, "POLYGON(位相結合)");
  EXPECT_EQ(composed(r)[0]->entity_id, 900000);
  auto info = DXFParser::_last_topology_info();
  ASSERT_TRUE(info && info->topology);
  EXPECT_EQ(info->topology->n_faces, 4u);
  EXPECT_FALSE(info->topology->fallback_legacy);

  // Stays in force to the end of the test, so it must come after the grid load, which needs GEOS,
  // and it covers both loads below.
  geos::ScopedGeosOff off;
  // Five lines: the line connector stands in and its regions are filtered.
  const DxfLoadResult five = DXFParser::load(file("five.dxf", drawing(box(0, 0, 1000, 1000) + line(5000, 5000, 6000, 5000))));
  ASSERT_EQ(composed(five).size(), 1u);
  EXPECT_EQ(composed(five)[0]->entity_type, "POLYGON(LINE結合)");
  info = DXFParser::_last_topology_info();
  ASSERT_TRUE(info && info->topology);
  EXPECT_TRUE(info->topology->error);
  EXPECT_TRUE(info->topology->fallback_legacy);
  // Three lines: no stand-in.
  const DxfLoadResult tri = DXFParser::load(file("tri.dxf", drawing(line(0, 0, 1000, 0) + line(1000, 0, 0, 1000) + line(0, 1000, 0, 0))));
  EXPECT_TRUE(composed(tri).empty());
  info = DXFParser::_last_topology_info();
  ASSERT_TRUE(info && info->topology);
  EXPECT_TRUE(info->topology->error);
  EXPECT_FALSE(info->topology->fallback_legacy);
}

TEST_F(DxfLoad, EngineSwitchReadsEnvironmentThenSettings) {
  // An empty `env_engine` means the variable is unset, and an invalid QVariant means the key is
  // removed, so "nothing" tests the built-in default.
  struct Case {
    const char* name;
    std::optional<std::string> env_engine;
    QVariant setting;
    std::string expected;
  } cases[] = {
      {"nothing", std::nullopt, {}, "legacy"},
      {"env_any_case", "  TOPOLOGY ", {}, "topology"},
      {"env_wins", "legacy", QStringLiteral("topology"), "legacy"},
      {"bad_env_falls_to_setting", "geos", QStringLiteral(" Topology"), "topology"},
      {"bad_setting", std::nullopt, QStringLiteral("fast"), "legacy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsStore store(SettingsScope::Program);
    // Each row either writes or removes the key, and does the same with the variable below; a
    // value left by the row before would otherwise decide this one.
    if (c.setting.isValid()) store.set_value(QStringLiteral("geometry_engine"), c.setting);
    else store.remove(QStringLiteral("geometry_engine"));
    // geometry_engine() is not handed this store, so the value has to be written out before it is
    // asked.
    store.sync();
    if (c.env_engine) env.set("KORVANE_GEOMETRY_ENGINE", *c.env_engine);
    else env.unset("KORVANE_GEOMETRY_ENGINE");
    // An unknown value counts as no value and the next source is asked: "geos" in the environment
    // falls through to the setting, and "fast" in the setting falls through to legacy.
    EXPECT_EQ(geometry_engine(), c.expected);
  }

  // The environment wins when it says a clear yes or no; "maybe" leaves the choice to the setting.
  // The setting may be a bool or a text, and a text it does not know, such as "enabled", counts as
  // off.
  struct PruneCase {
    const char* name;
    std::optional<std::string> env_prune;
    QVariant setting;
    bool expected;
  } prune_cases[] = {
      {"default_off", std::nullopt, {}, false},
      {"env_on", " Yes", {}, true},
      {"env_off_beats_setting", "off", true, false},
      {"env_other_falls_to_setting", "maybe", true, true},
      {"setting_text", std::nullopt, QStringLiteral("on"), true},
      {"setting_other_text", std::nullopt, QStringLiteral("enabled"), false},
  };
  for (const auto& c : prune_cases) {
    SCOPED_TRACE(c.name);
    SettingsStore store(SettingsScope::Program);
    if (c.setting.isValid()) store.set_value(QStringLiteral("topology_prune"), c.setting);
    else store.remove(QStringLiteral("topology_prune"));
    store.sync();
    // SetUp does not clear this variable, so every row must set or unset it.
    if (c.env_prune) env.set("KORVANE_TOPOLOGY_PRUNE", *c.env_prune);
    else env.unset("KORVANE_TOPOLOGY_PRUNE");
    EXPECT_EQ(prune_enabled(), c.expected);
  }
}

// ---- filter of the line connector's regions

EntityPtr region(const std::string& type, PointList pts, double area) {
  // Builds a region as the line connector would deliver it. The area is taken as given and not
  // computed from the points, so each caller has to pass one that fits its outline.
  auto e = std::make_shared<DrawingEntity>(type, 900000);
  e->points = std::move(pts);
  e->area = area;
  e->is_composed = true;
  return e;
}

// One point per degree with both ends included: 45 to 90 gives 46 points. The small tolerance
// keeps rounding in the loop variable from dropping the last one.
PointList arc_run(double cx, double cy, double r, double a0, double a1) {
  PointList out;
  for (double a = a0; a <= a1 + 1e-9; a += 1.0) {
    out.push_back({cx + r * std::cos(a * std::numbers::pi / 180), cy + r * std::sin(a * std::numbers::pi / 180)});
  }
  return out;
}

TEST(DxfLoadFilter, KeepsRoomLikeRegionsOnly) {
  // The extent area that region sizes are measured against. The 12e6 rectangle is 1.2 % of it and
  // kept; the "too_large" region, at 3e8, is 30 % and dropped.
  const double bounds = 1e9;
  // A 4000 × 3000 room whose corner at (4000, 3000) is rounded with r 500,
  // its outline beginning on the arc.
  PointList fillet = arc_run(3500, 2500, 500, 45, 90);
  // The outline runs counterclockwise: up the arc from 45° to (3500, 3000), round the three square
  // corners, then from (4000, 2500) back up the arc to 44°. Its first points therefore all lie on
  // the curve.
  for (const PointF& p : PointList{{0, 3000}, {0, 0}, {4000, 0}}) fillet.push_back(p);
  for (const PointF& p : arc_run(3500, 2500, 500, 0, 44)) fillet.push_back(p);
  // A rounded corner loses its r by r square less a quarter disc: 250,000 × (1 − π/4) is about
  // 53,650, which leaves about 11,946,350 of the 12,000,000.
  const double fillet_area = 4000.0 * 3000.0 - 500.0 * 500.0 * (1 - std::numbers::pi / 4);
  // A quarter-circle door swing: hinge, leaf, arc.
  PointList swing{{0, 0}, {900, 0}};
  // Starts at 1° because (900, 0), the end of the leaf, is already the arc's point at 0°.
  for (const PointF& p : arc_run(0, 0, 900, 1, 90)) swing.push_back(p);
  // Filling the bounding box is not the whole test: the L shape covers 10e6 of 12e6 and is
  // dropped, while the triangle covers half of its box and is kept. The sliver has sides of about
  // 5000 but is only some 8 wide, with an area of 4000 × 10 / 2 = 20,000.
  struct Case {
    const char* name;
    EntityPtr r;
    bool kept;
  } cases[] = {
      {"rectangle", region("POLYGON(LINE結合)", {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}, {0, 0}}, 12e6), true},
      {"l_shape", region("POLYGON(LINE結合)", {{0, 0}, {4000, 0}, {4000, 2000}, {2000, 2000}, {2000, 3000}, {0, 3000}}, 10e6),
       false},
      {"triangle", region("POLYGON(LINE結合)", {{0, 0}, {4000, 0}, {0, 3000}}, 6e6), true},
      {"rounded_room_from_its_arc", region("POLYGON(LINE+ARC結合)", fillet, fillet_area), true},
      {"door_swing", region("POLYGON(LINE+ARC結合)", swing, 900.0 * 900.0 * std::numbers::pi / 4), false},
      {"sliver", region("POLYGON(LINE結合)", {{0, 0}, {4000, 3000}, {4000, 3010}}, 20000), false},
      {"too_large", region("POLYGON(LINE結合)", {{0, 0}, {1e5, 0}, {1e5, 3e3}, {0, 3e3}}, 3e8), false},
      {"two_points", region("POLYGON(LINE結合)", {{0, 0}, {1, 1}}, 0.0), false},
  };
  // Guards the test data: if this score reached 0.5, the rounded room would no longer show that
  // the filter looks beyond the first points of an outline.
  ASSERT_LT(BuildingShapeAnalyzer::rect_quality_score(fillet, fillet_area), 0.5) << "the first four points alone fail the room";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each region is filtered on its own, so the size is a plain yes or no and no other region can
    // influence it.
    EXPECT_EQ(DXFParser::_filter_composed({c.r}, bounds).size(), c.kept ? 1u : 0u);
  }
}


// ---- repair reads

// A LINE whose x does not parse: no strict read takes it, the recover read does.
// A fault that strict reads reject and the recover read mends without
// losing a value: two lines with the same handle.
std::string damaged(const std::string& texts) {
  // Every coordinate here parses. The only clash is handle 1F on both lines, which run from the
  // origin to (100, 0) and to (0, 100), so a repaired read can be expected to keep all values.
  return drawing("0\nLINE\n5\n1F\n8\n0\n10\n0\n20\n0\n11\n100\n21\n0\n"
                 "0\nLINE\n5\n1F\n8\n0\n10\n0\n20\n0\n11\n0\n21\n100\n" +
                 texts);
}

// Stands in for the recover read when the ladder is called directly. By refusing every file it
// pushes the ladder on to the names and lines rungs, which a working recover read would keep from
// being reached.
dxf::RecoverResult failing_recover(const std::string&, const dxf::ReadOptions&) {
  throw dxf::ReadError(dxf::ReadFailure::Structure, "recover read refused");
}

TEST_F(DxfLoad, CodePageInjectionIsTheFirstRung) {
  const std::string path = file("no_codepage.dxf", damaged(text(kNihongo) + text(kHeya, 0, 500) + text(kGenkan, 0, 900)));
  // The rung needs an encoding to declare, so the test first makes sure that the bytes alone point
  // to cp932.
  ASSERT_EQ(DXFParser::_detect_encoding(path), "cp932");
  const DxfLoadResult r = DXFParser::load(path);
  EXPECT_EQ(r.encoding, "cp932");
  EXPECT_EQ(first_of(r, "TEXT")->text().text_content, "日本語");
  EXPECT_EQ(DXFParser::_last_repair_info(), "エンコーディング宣言($DWGCODEPAGE)の無いDXFを cp932 として修復読込しました");
  const RepairDetail d = DXFParser::_last_repair_detail();
  EXPECT_EQ(d.kind, "encoding");
  EXPECT_EQ(d.severity, "info");
  ASSERT_GE(d.items.size(), 2u);
  EXPECT_EQ(d.items[0], "文字コードの宣言（$DWGCODEPAGE）が無いため cp932 として読み込み");
  // The count is taken from the report itself, so the test checks that text and number agree
  // without fixing how many repairs the audit makes. The promise that no data is lost goes with
  // the zero errors checked next.
  EXPECT_EQ(d.items[1], "形式上の不整合を自動復旧（要素IDの重複など " + std::to_string(d.audit_fixes) + " 件・データは失われません）");
  EXPECT_EQ(d.audit_errors, 0);
  EXPECT_TRUE(temp_empty()) << "the copy with the declaration is removed";

  // The same fault in a UTF-8 file: no copy, the recover read of the file
  // itself, in the detected encoding.
  const DxfLoadResult u = DXFParser::load(file("utf8_damaged.dxf", damaged(text("日本語の部屋"))));
  EXPECT_EQ(u.encoding, "utf-8");
  EXPECT_EQ(first_of(u, "TEXT")->text().text_content, "日本語の部屋");
  EXPECT_EQ(DXFParser::_last_repair_info(), "形式上の不整合を復旧して読み込みました");
  EXPECT_EQ(DXFParser::_last_repair_detail().kind, "recover");
  EXPECT_EQ(DXFParser::_last_repair_detail().items[0], "厳密な読み込みで弾かれた形式上の不整合を復旧読込");
  EXPECT_TRUE(temp_empty());
}

TEST_F(DxfLoad, CodePageDeclarationGoesAfterTheVersion) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string enc;
    // The new pair goes straight after the version value and takes over the line ending of the
    // file; the encoding name is matched in any case, so "CP1251" becomes ANSI_1251. No copy is
    // made for UTF-8, for a file that already declares a code page, or when there is no $ACADVER
    // to insert after.
    std::optional<std::string> expected;
  } cases[] = {
      {"lf", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n", "cp932",
       "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n  9\n$DWGCODEPAGE\n  3\nANSI_932\n0\nENDSEC\n"},
      {"crlf", "  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n  0\r\n", "CP1251",
       "  9\r\n$ACADVER\r\n  1\r\nAC1015\r\n  9\r\n$DWGCODEPAGE\r\n  3\r\nANSI_1251\r\n  0\r\n"},
      {"utf8_has_none", header(), "utf-8", std::nullopt},
      {"declared_already", header("9\n$DWGCODEPAGE\n3\nANSI_1252\n"), "cp932", std::nullopt},
      {"no_version", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", "cp932", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copy = DXFParser::_inject_dwgcodepage(file(std::string(c.name) + ".dxf", c.bytes), c.enc);
    ASSERT_EQ(copy.has_value(), c.expected.has_value());
    if (!copy) continue;
    EXPECT_TRUE(copy->ends_with(".dxf"));
    EXPECT_EQ(dxf::read_file_bytes(*copy), *c.expected);
    // The caller owns the copy and has to delete it.
    fs::remove(*copy);
  }
}

TEST(DxfRepairDetail, AuditLinesAndSeverity) {
  dxf::Audit audit;
  for (int i = 0; i < 3; ++i) audit.fix(dxf::AuditCode::DuplicateHandle, "handle");
  audit.error(dxf::AuditCode::InvalidName, "name");
  // The audit's lines are appended to the items passed in, and the one remaining error raises the
  // severity to "warning" although none was given.
  DXFParser::_set_repair_detail("recover", {"厳密な読み込みで弾かれた形式上の不整合を復旧読込"}, &audit);
  // The last two members are errors, then fixes: 1 and 3.
  EXPECT_EQ(DXFParser::_last_repair_detail(),
            (RepairDetail{"recover",
                          "warning",
                          {"厳密な読み込みで弾かれた形式上の不整合を復旧読込",
                           // Beside an error left, the fixes claim no loss-free read.
                           "形式上の不整合を自動復旧（要素IDの重複など 3 件）",
                           "復旧できない不正データが 1 件（該当要素を読み飛ばした可能性）"},
                          1,
                          3}));
  // Without an audit both counts are 0 and the severity is the one passed. Nothing of the call
  // before may remain.
  DXFParser::_set_repair_detail("lines", {"x"}, nullptr, "warning");
  EXPECT_EQ(DXFParser::_last_repair_detail(), (RepairDetail{"lines", "warning", {"x"}, 0, 0}));
}

// Forbidden names in a block, a layer and a text style, with references
// from entities and a layer name the plain replacement would collide with.
std::string forbidden_names(const std::string& text_value) {
  // Layer A/B has colour 1 and A_B colour 2. Replacing the slash by an underscore would give two
  // layers called A_B, and the colours tell afterwards which one was renamed.
  const std::string tables = section(
      "TABLES", "0\nTABLE\n2\nLAYER\n70\n2\n0\nLAYER\n2\nA/B\n70\n0\n62\n1\n6\nCONTINUOUS\n"
                "0\nLAYER\n2\nA_B\n70\n0\n62\n2\n6\nCONTINUOUS\n0\nENDTAB\n"
                "0\nTABLE\n2\nSTYLE\n70\n1\n0\nSTYLE\n2\nS:1\n70\n0\n3\ntxt\n0\nENDTAB\n");
  // The line inside STEEL*A lies on layer A/B, so references within blocks need renaming too. *U12
  // starts with an asterisk and has flag 1, the form of an anonymous block, and must be left
  // alone.
  const std::string blocks = section(
      "BLOCKS", "0\nBLOCK\n8\n0\n2\nSTEEL*A\n70\n0\n10\n0\n20\n0\n3\nSTEEL*A\n" + line(0, 0, 10, 0, "A/B") +
                    "0\nENDBLK\n8\n0\n0\nBLOCK\n8\n0\n2\n*U12\n70\n1\n10\n0\n20\n0\n3\n*U12\n" +
                    line(0, 0, 0, 10) + "0\nENDBLK\n8\n0\n");
  // The TEXT and MTEXT values hold the same forbidden characters as the names. Only the group code
  // tells them apart: 2, 7 and 8 refer to names here, while 1 and 3 are content.
  const std::string ents = "0\nINSERT\n8\nA/B\n2\nSTEEL*A\n10\n100\n20\n100\n0\nINSERT\n8\n0\n2\n*U12\n10\n0\n20\n0\n"
                           "0\nTEXT\n8\nA/B\n10\n0\n20\n0\n40\n250\n1\n" + text_value + "\n7\nS:1\n"
                           "0\nMTEXT\n8\n0\n10\n0\n20\n0\n40\n250\n3\np|q=1;\n1\nx*y/2\n7\nS:1\n";
  return header() + tables + blocks + section("ENTITIES", ents) + "0\nEOF\n";
}

TEST_F(DxfLoad, NamesRungRenamesDefinitionsAndReferencesAlike) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"utf8", forbidden_names("a/b*c 日本語"), "a/b*c 日本語"},
      {"cp932", forbidden_names("a/b*c " + kNihongo), "a/b*c 日本語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string(c.name) + ".dxf", c.bytes);
    // Shows that a strict read refuses the file, so that the ladder really has something to mend.
    EXPECT_THROW(dxf::Document::read_file(path, {"utf-8"}), dxf::ReadError);
    const auto [doc, enc] = DXFParser::_repair_ladder(path, DXFParser::_detect_encoding(path), failing_recover);
    ASSERT_TRUE(doc);
    // The cp932 row ends as UTF-8 as well while its text still reads correctly, so this rung hands
    // back UTF-8 whatever the source bytes were.
    EXPECT_EQ(enc, "utf-8");
    // Three definitions are counted: layer A/B, style S:1 and block STEEL*A. The entities that
    // refer to them do not add to the number.
    EXPECT_EQ(DXFParser::_last_repair_info(), "不正な名前(ブロック名等)を修復して読み込みました(3件)");
    EXPECT_EQ(DXFParser::_last_repair_detail(),
              (RepairDetail{"names", "info", {"DXF で使えない文字を含む名前（ブロック名等）を置換（3 件・参照は保持）"}, 0, 0}));
    EXPECT_TRUE(temp_empty());

    ASSERT_NE(doc->block("STEEL_A"), nullptr);
    // A block carries its name under group 2 and again under group 3, and both must change
    // together.
    EXPECT_EQ(doc->block("STEEL_A")->block->get_string(3), "STEEL_A");
    EXPECT_EQ(doc->block("STEEL*A"), nullptr);
    EXPECT_NE(doc->block("*U12"), nullptr) << "an anonymous block keeps its asterisk";
    EXPECT_NE(doc->layer("A_B"), nullptr);
    ASSERT_NE(doc->layer("A_B_2"), nullptr) << "the renamed layer must not merge into the existing A_B";
    // Colour 1 proves that this is the former A/B and not the layer that was called A_B from the
    // start.
    EXPECT_EQ(doc->layer("A_B_2")->color(), 1);
    EXPECT_NE(doc->text_style("S_1"), nullptr);
    const auto& ms = doc->modelspace();
    ASSERT_EQ(ms.size(), 4u);
    EXPECT_EQ(ms[0]->get_string(2), "STEEL_A");
    EXPECT_EQ(ms[0]->layer(), "A_B_2");
    EXPECT_EQ(doc->block("STEEL_A")->entities.at(0)->layer(), "A_B_2");
    EXPECT_EQ(ms[2]->get_string(1), c.text) << "text content is never renamed";
    EXPECT_EQ(ms[2]->get_string(7), "S_1");
    EXPECT_EQ(ms[3]->get_string(3), "p|q=1;");
    EXPECT_EQ(ms[3]->get_string(1), "x*y/2");
    EXPECT_EQ(ms[3]->get_string(7), "S_1");
  }
  // Valid UTF-8 without forbidden names: nothing to rename, at once.
  const auto none = DXFParser::_read_with_name_sanitize(file("clean.dxf", drawing(line(0, 0, 1, 1))));
  EXPECT_FALSE(none.doc);
  EXPECT_EQ(none.renamed, 0);
}

TEST_F(DxfLoad, LinesRungKeepsTheFilesOwnEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string enc;
    std::string text;
  } cases[] = {
      {"utf8", drawing(line(0, 0, 10, 0) + "this line is damaged\n" + text("日本語の部屋")), "utf-8", "日本語の部屋"},
      {"cp932", drawing(line(0, 0, 10, 0) + "this line is damaged\n" + text(kNihongo + kHeya + kGenkan)), "cp932",
       "日本語部屋玄関"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(std::string(c.name) + ".dxf", c.bytes);
    // The recover read refuses and there are no forbidden names to replace, so the ladder goes on
    // to removing lines.
    const auto [doc, enc] = DXFParser::_repair_ladder(path, DXFParser::_detect_encoding(path), failing_recover);
    ASSERT_TRUE(doc);
    EXPECT_EQ(enc, c.enc);
    EXPECT_EQ(DXFParser::_last_repair_info(), "不正な行を除去して読み込みました");
    EXPECT_EQ(DXFParser::_last_repair_detail(),
              (RepairDetail{"lines", "warning", {"解釈できない行を除去して読み込み（該当要素は失われている可能性）"}, 0, 0}));
    // Both entities survive here, yet the report stays a warning, because dropping lines can cost
    // data in general.
    ASSERT_EQ(doc->modelspace().size(), 2u);
    EXPECT_EQ(doc->modelspace()[1]->get_string(1), c.text);
    EXPECT_TRUE(temp_empty());
  }
}

// Old writers put a point's coordinates apart: the recover rung gathers them
// and reports a lossless repair; only a coordinate made up is a loss.
TEST_F(DxfLoad, RecoverRungGathersCoordinatesAndReportsOnlyRealLosses) {
  struct Case {
    const char* name;
    std::string entity;
    PointF end;
    int errors;
    const char* severity;
  };
  // The first row pairs 10 with 20 and 11 with 21 although they stand apart: (0, 1000) to (4000,
  // 3000). In the second, group 21 is absent, so the end's y is filled with 0 and counts as one
  // audit error, which turns the severity to "warning".
  const Case cases[] = {
      {"x x y y", "0\nLINE\n8\n0\n10\n0\n11\n4000\n20\n1000\n21\n3000\n", {4000, 3000}, 0, "info"},
      {"y missing", "0\nLINE\n8\n0\n10\n0\n11\n4000\n20\n1000\n", {4000, 0}, 1, "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DxfLoadResult r = DXFParser::load(file(std::string(c.name) + ".dxf", drawing(c.entity)));
    const RepairDetail d = DXFParser::_last_repair_detail();
    EXPECT_EQ(d.kind, "recover");
    EXPECT_EQ(d.audit_errors, c.errors);
    // The repair must show up in the audit as a fix or as an error; gathering coordinates without
    // a trace would hide that the file was changed.
    EXPECT_GT(d.audit_fixes + d.audit_errors, 0);
    EXPECT_EQ(d.severity, c.severity);
    const DrawingEntity* l = first_of(r, "LINE");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->points.size(), 2u);
    EXPECT_EQ(l->points[0], (PointF{0, 1000}));
    EXPECT_EQ(l->points[1], c.end);
  }
}

// Files that are no DXF fail with the ladder's final message (so the caller
// keeps its drawing): prose without a group code, and a text file whose
// lines pair up as group codes and values but which has no section, which
// must not become an empty drawing.
TEST_F(DxfLoad, FileWithoutGroupCodesFailsWithBothPhrases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string phrase;
  };
  // Neither line of the prose is a group code, so nothing is left once bad lines are removed. In
  // the second file the lines after "EXTENTS,1" form four valid pairs, so only the check for a
  // SECTION stops it.
  const Case cases[] = {
      {"prose.dxf", "これは図面ではありません\nただの文章です\n", "\n\n修復も失敗:\n修復後のデータが空です"},
      {"extents.dxf", "EXTENTS,1\n0\n12\n10\n5\n20\n7\n8\nA\n", "DXF のセクション構造（SECTION）が見つかりません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name, c.bytes);
    try {
      DXFParser::load(path);
      FAIL() << "no error";
    } catch (const DxfLoadError& e) {
      const std::string msg = e.what();
      // The message opens with the failure of the plain read and then gives that of the repair, so
      // the user sees both reasons.
      EXPECT_TRUE(msg.starts_with("DXFファイルを読み込めません:\n")) << msg;
      EXPECT_THAT(msg, HasSubstr("\n\n修復も失敗:\n"));
      EXPECT_THAT(msg, HasSubstr(c.phrase));
    }
    // A load that fails must not leave a report claiming a successful repair.
    EXPECT_TRUE(DXFParser::_last_repair_info().empty());
    EXPECT_TRUE(temp_empty());
    // A path that does not exist gives the same exception type, so callers need a single handler.
    EXPECT_THROW(DXFParser::load(path + ".missing"), DxfLoadError);
  }
}

}  // namespace
}  // namespace korvane
