// The DXF output in one step: the drawing, its measurement layers and the
// measurement entities reach the target together or not at all.
#include "io/dxf/dxf_document.h"
#include "io/platform/atomic_file.h"
#include "io/writeback/dxf_writeback.h"
#include "support/small_tmpfs.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they stand, so two files compare byte for byte. A file that
// cannot be opened reads as an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The temporary stream closes at the end of the statement, so the bytes are written before the
// next line reads the file. Existing content is replaced.
void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// A set makes the result independent of the directory's iteration order. Comparing it with the
// expected names also reveals a helper file left beside the output.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Ends after the TABLES section, without ENTITIES or EOF: each test appends what it needs. Layer 0
// is the only layer declared.
const std::string kHead =
    "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  0\nENDSEC\n"
    "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n1\n  0\nLAYER\n  2\n0\n 70\n0\n 62\n7\n  6\nCONTINUOUS\n"
    "  0\nENDTAB\n  0\nENDSEC\n";
const std::string kDrawing = kHead +
                             "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n1.0\n"
                             "  0\nENDSEC\n  0\nEOF\n";

TEST(DxfOutputOneStep, DrawingLayersAndEntitiesArriveTogether) {
  QTemporaryDir dir;
  const std::string in = dir.filePath("in.dxf").toStdString(), out = dir.filePath("out.dxf").toStdString();
  spit(in, kDrawing);
  auto kept = dxf::Document::read_file(in, {"cp932"});
  // AREA_CYAN is not in the drawing's layer table, so finding it later proves that the output step
  // added it.
  const std::string text = DXFWriter::make_dxf_line({0, 0}, {3, 4}, "AREA_CYAN", 4);
  const DxfOutputResult r = write_dxf_output({kept, in, "dxf", std::string("cp932"), false}, {}, {}, text, out);
  EXPECT_EQ(r.road, DxfOutputRoad::ByteCopy);
  const auto doc = dxf::Document::read_file(out, {"cp932"});
  EXPECT_NE(doc->layer("AREA_CYAN"), nullptr);
  // One LINE from the drawing plus one measurement line. The assertion stops the test before index
  // 1 is read from a shorter list.
  ASSERT_EQ(doc->modelspace().size(), 2u);
  EXPECT_EQ(doc->modelspace()[1]->layer(), "AREA_CYAN");
  EXPECT_EQ(names_in(dir.path().toStdString()), (std::set<std::string>{"in.dxf", "out.dxf"}));
}

// A note with a character beyond the Basic Multilingual Plane: a drawing
// before AutoCAD 2007 (code page) gets "?" and the output names the
// character; from AutoCAD 2007 on the text is UTF-8 and comes back whole.
TEST(DxfOutputOneStep, NotesBeyondTheBasicPlaneFollowTheDrawingsVersion) {
  QTemporaryDir dir;
  // The Japanese part fits cp932 and the last character does not, so one note shows both outcomes
  // in the code page case.
  const std::string note = DXFWriter::make_dxf_text("注記テスト 🏠", 0, 0, 100, "AREA_TEXT");
  struct Case {
    const char* drawing;  // in tests/data/dxf
    const char* encoding;
    const char* read_back;
    const char* unwritable;
  };
  for (const Case& c : {Case{"ASCII_R12.dxf", "cp932", "注記テスト ?", "🏠"},
                        Case{"dxf_unicode.dxf", "utf-8", "注記テスト 🏠", ""}}) {
    SCOPED_TRACE(c.drawing);
    // Both cases share the folder, so the drawing's name is part of each path; copy_file below
    // would throw on an existing target.
    const std::string in = dir.filePath(QString("in_%1").arg(c.drawing)).toStdString();
    const std::string out = dir.filePath(QString("out_%1").arg(c.drawing)).toStdString();
    fs::copy_file(std::string(KORVANE_TEST_DATA_DIR "/dxf/") + c.drawing, in);
    auto kept = dxf::Document::read_file(in, {c.encoding});
    const DxfOutputResult r = write_dxf_output({kept, in, "dxf", std::string(c.encoding), false}, {}, {}, note, out);
    EXPECT_EQ(r.encoding, c.encoding);
    EXPECT_EQ(r.unwritable, c.unwritable);
    const auto doc = dxf::Document::read_file(out, {c.encoding});
    std::string text;
    // The sample drawing may hold texts of its own, so only a TEXT on the measurement layer
    // counts.
    for (const dxf::Entity* e : doc->modelspace())
      if (e->type() == "TEXT" && e->layer() == "AREA_TEXT") text = e->get_string(1);
    EXPECT_EQ(text, c.read_back);
  }
}

TEST(DxfOutputOneStep, FailureOfTheSecondStepKeepsThePreviousOutput) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string in = folder + "/in.dxf", out = folder + "/out.dxf";
  // A drawing without ENTITIES section: its copy works, the measurement
  // entities have nowhere to go.
  spit(in, kHead + "  0\nEOF\n");
  // This is no DXF at all, so any write that reached the target would show in the comparison
  // below.
  spit(out, "the previous output");
  auto kept = dxf::Document::read_file(in, {"cp932"});
  EXPECT_THROW(write_dxf_output({kept, in, "dxf", std::string("cp932"), false}, {}, {},
                                DXFWriter::make_dxf_line({0, 0}, {1, 0}), out),
               std::runtime_error);
  EXPECT_EQ(slurp(out), "the previous output");
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"in.dxf", "out.dxf"}));
}

TEST(DxfOutputOneStep, FullDiskKeepsThePreviousOutput) {
  testing::SmallTmpfs disk("2m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  QTemporaryDir dir;
  // The input lies outside the small disk, so only the output has to fit into its 2 MB.
  const std::string in = dir.filePath("in.dxf").toStdString(), out = disk.path("out.dxf");
  // A drawing of about 3 MB.
  std::string lines;
  // The loop stops at the first size of at least 3 * 2^20 = 3145728 bytes, which exceeds the disk
  // whatever the previous output takes.
  for (int i = 0; lines.size() < (3u << 20); ++i) {
    lines += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(i) + ".0\n 20\n0.0\n 11\n" + std::to_string(i) +
             ".0\n 21\n1.0\n";
  }
  spit(in, kHead + "  0\nSECTION\n  2\nENTITIES\n" + lines + "  0\nENDSEC\n  0\nEOF\n");
  spit(out, kDrawing);
  auto kept = dxf::Document::read_file(in, {"cp932"});
  try {
    write_dxf_output({kept, in, "dxf", std::string("cp932"), false}, {}, {}, DXFWriter::make_dxf_line({0, 0}, {1, 0}),
                     out);
    // Reached only if the write reports no error; FAIL records the failure and returns from the
    // test.
    FAIL() << "3 MB fit on a 2 MB disk";
  } catch (const FileWriteError& e) {
    // The message has to name the lack of free space, not just any write error.
    EXPECT_NE(std::string(e.what()).find("ディスクの空き容量が足りません"), std::string::npos) << e.what();
  }
  EXPECT_EQ(slurp(out), kDrawing);
  // The partly written data must be gone too, or it would go on filling the disk.
  EXPECT_EQ(names_in(disk.root()), std::set<std::string>{"out.dxf"});
}

}  // namespace
}  // namespace korvane
