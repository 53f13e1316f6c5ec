/*
 * Checks how fitting codes are found for the block references of a DXF drawing, and how the list
 * of code prefixes is loaded. The helpers put together DXF group code and value pairs as text, and
 * fixture() joins them into a document parsed from memory. scan_inserts then runs on it with and
 * without uncoded references, and results are compared by position, so the order of the inserts in
 * the fixture matters. A drawing from the test data and a directory of JSON files cover the rest.
 */
#include "io/fittings/fitting_code_scan.h"

#include "io/dxf/dxf_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

// The single line from the origin to (w, h) gives the block its extents, and so the diagonal that
// the text search depends on. Flag 1 marks an anonymous block.
std::string block(const std::string& name, double w, double h, int flags = 0) {
  return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n" + std::to_string(flags) + "\n10\n0\n20\n0\n30\n0\n3\n" + name +
         "\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n" + std::to_string(w) + "\n21\n" + std::to_string(h) +
         "\n31\n0\n0\nENDBLK\n8\n0\n";
}

// `extra` is appended inside the INSERT and must consist of whole code and value lines, such as
// "50\n90\n" for a rotation of 90 degrees.
std::string insert(const std::string& name, double x, double y, const std::string& extra = "") {
  return "0\nINSERT\n8\n建具\n2\n" + name + "\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n30\n0\n" +
         extra;
}

std::string text(const std::string& s, double x, double y) {
  return "0\nTEXT\n8\n0\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n30\n0\n40\n2.5\n1\n" + s + "\n";
}

// A door block placed twice, one reference with an attribute, blocks found
// by nearby texts (TEXT and MTEXT), an anonymous block and a wall code.
std::shared_ptr<dxf::Document> fixture() {
  // The 60 × 80 blocks have a diagonal of 100, and 1.2 × 100 = 120 would not reach a text 500
  // away. That SD5 is found and SD6 at 700 is not shows a minimum radius between the two.
  std::string blocks = block("SD-3", 60, 80) + block("SD2", 60, 80) + block("X", 60, 80) + block("BIG", 3000, 4000) +
                       block("*U1", 10, 10, 1) + block("WA10", 10, 10);
  // Group 66 announces the attribute that follows, and SEQEND closes it. BIG is mirrored by an x
  // scale of -1, which must leave its diagonal at 5000.
  std::string ents = insert("SD-3", 0, 0) + insert("SD-3", 5000, 0, "50\n90\n") +
                     insert("SD2", 0, 3000, "66\n1\n") +
                     "0\nATTRIB\n8\n0\n10\n0\n20\n0\n30\n0\n40\n2.5\n1\nAW01 \n2\nCODE\n70\n0\n0\nSEQEND\n8\n0\n" +
                     insert("X", 10000, 0) + text(" SD5 ", 10500, 0) +  // 500 away: found
                     insert("X", 20000, 0) + text("SD6", 20700, 0) +    // 700 away: not found
                     insert("BIG", 40000, 0, "41\n-1\n42\n1\n") +        // diagonal 5000: radius 6000
                     "0\nMTEXT\n8\n0\n10\n45500\n20\n0\n30\n0\n40\n2.5\n1\n{\\fArial|b0;aw-7}\n" +
                     insert("*U1", 0, 0) + insert("WA10", 60000, 0) + text("WA10", 60000, 10);
  std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
                    "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + ents + "0\nENDSEC\n0\nEOF\n";
  dxf::ReadOptions opts;
  // The header declares AC1009, a version whose text is normally in a code page, so UTF-8 is named
  // explicitly for the layer 建具.
  opts.encoding = "utf-8";
  return dxf::Document::read_string(dxf, opts);
}

}  // namespace

TEST(FittingCodeScan, ReadsInsertsAttribsAndNearbyTexts) {
  auto doc = fixture();
  auto out = scan_inserts(*doc, BASE_PREFIXES);
  // Of eight references, three drop out: the X whose text is too far off, the anonymous block, and
  // WA10.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0].code, "SD3");
  EXPECT_EQ(out[0].source, FittingSource::block_name);
  EXPECT_DOUBLE_EQ(out[0].confidence, 0.7);
  EXPECT_EQ(out[0].layer, "建具");
  EXPECT_EQ(out[1].code, "SD3");
  EXPECT_DOUBLE_EQ(out[1].x, 5000.0);
  EXPECT_DOUBLE_EQ(out[1].rotation_deg, 90.0);
  // The attribute wins over the block's own name, SD2. The code loses its leading zero, while
  // code_raw loses just the trailing space.
  EXPECT_EQ(out[2].code, "AW1");
  EXPECT_EQ(out[2].code_raw, "AW01");
  EXPECT_EQ(out[2].source, FittingSource::attrib);
  EXPECT_DOUBLE_EQ(out[2].confidence, 0.9);
  EXPECT_EQ(out[3].code, "SD5");
  EXPECT_EQ(out[3].source, FittingSource::near_text);
  // The position is that of the block reference, not of the text at 10500 that supplied the code.
  EXPECT_DOUBLE_EQ(out[3].x, 10000.0);
  EXPECT_EQ(out[4].block_name, "BIG");
  EXPECT_EQ(out[4].code, "AW7");  // MTEXT plain text, 5500 away inside 1.2 × 5000
  EXPECT_EQ(out[4].code_raw, "aw-7");

  auto all = scan_inserts(*doc, BASE_PREFIXES, /*include_uncoded=*/true);
  // Uncoded references now keep their place in drawing order, but the anonymous block is still
  // left out: eight less one. WA10 stays without a code although a text of the same name lies 10
  // away.
  ASSERT_EQ(all.size(), 7u);
  EXPECT_EQ(all[4].block_name, "X");
  EXPECT_FALSE(all[4].code.has_value());
  EXPECT_EQ(all[6].block_name, "WA10");
  EXPECT_FALSE(all[6].code.has_value());
}

TEST(FittingCodeScan, RealFileWithMinsertAndAttribs) {
  auto doc = dxf::Document::read_file(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/multi_insert_with_attribs.dxf");
  EXPECT_TRUE(scan_inserts(*doc, BASE_PREFIXES).empty());
  auto all = scan_inserts(*doc, BASE_PREFIXES, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].block_name, "FLAG");
  EXPECT_EQ(all[0].layer, "FLAGS");
  EXPECT_DOUBLE_EQ(all[0].rotation_deg, 15.0);
  // The gathered input holds the attribute values even though none of them produced a code above.
  auto input = gather_insert_scan_input(*doc);
  ASSERT_EQ(input.inserts.size(), 1u);
  EXPECT_EQ(input.inserts[0].attrib_values, (std::vector<std::string>{"Flag", "x = 0.000", "y = 0.000"}));
}

TEST(FittingCodeScan, PrefixFilesInOrder) {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which
  // afterwards holds the real directory name.
  std::string tmpl = (fs::temp_directory_path() / "korvane_prefix_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  auto write = [&](const std::string& name, const std::string& body) {
    std::ofstream(dir / name) << body;
    return dir / name;
  };
  // Entry "a" is well formed and "b" is a number where an object belongs, so reading fails after
  // QA has been taken.
  const fs::path broken = write("broken.json", R"({"door_symbols": {"a": {"keywords": ["QA"]}, "b": 3}})");
  const fs::path good = write("good.json", R"({"door_symbols": {"a": {"keywords": ["ＳＤ", "sd", "QB"]}}})");
  const fs::path later = write("later.json", R"({"window_symbols": {"a": {"keywords": ["QC"]}}})");

  auto p = load_fitting_prefixes_from({dir / "missing.json", broken, good, later});
  EXPECT_TRUE(p.count("QA"));   // kept from the broken file
  EXPECT_TRUE(p.count("QB"));   // the first file read in full
  EXPECT_FALSE(p.count("QC"));  // not read after it
  // No file here mentions FIX; it comes from the built-in prefixes, which the files extend and do
  // not replace.
  EXPECT_TRUE(p.count("FIX"));
  EXPECT_EQ(load_fitting_prefixes_from({}), BASE_PREFIXES);
  // The explicit file comes first; then the program's own files follow.
  EXPECT_TRUE(load_fitting_prefixes(later).count("QC"));
  fs::remove_all(dir);
}
