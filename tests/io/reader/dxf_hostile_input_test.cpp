// Broken and hostile input on the load road: a drawing cut short is
// reported with what was lost, what is no regular file or no DXF text is
// refused before it is read, and block expansion stays within its memory
// budget.
#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/jww/jww_error.h"
#include "io/jww/jww_reader.h"
#include "io/reader/drawing_file_check.h"
#include "io/reader/drawing_loader.h"
#include "io/reader/dxf_parser.h"
#include "support/hostile_drawings.h"
#include "support/scoped_env.h"
#include "support/small_tmpfs.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numbers>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void spit(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string lwpolyline_room(double x, double y, double w, double h) {
  auto n = [](double v) { return std::to_string(v); };
  return "0\nLWPOLYLINE\n5\n" + std::to_string(static_cast<int>(100 + x / 10)) +
         "\n100\nAcDbEntity\n8\nROOM\n100\nAcDbPolyline\n90\n4\n70\n1\n10\n" + n(x) + "\n20\n" + n(y) + "\n10\n" +
         n(x + w) + "\n20\n" + n(y) + "\n10\n" + n(x + w) + "\n20\n" + n(y + h) + "\n10\n" + n(x) + "\n20\n" +
         n(y + h) + "\n";
}

// Ten rooms of 3 m x 4 m side by side, as closed polylines.
std::string ten_rooms() {
  std::string rooms;
  for (int i = 0; i < 10; ++i) rooms += lwpolyline_room(i * 4000.0, 0.0, 3000.0, 4000.0);
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + rooms +
         "0\nENDSEC\n0\nEOF\n";
}

std::size_t rooms_in(const DxfLoadResult& r) {
  std::size_t n = 0;
  for (const EntityPtr& e : r.entities) {
    if (e->entity_type == "LWPOLYLINE" && e->points.size() >= 4 && std::abs(e->area - 12e6) < 1e-3) ++n;
  }
  return n;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override { env.set("TMPDIR", tmp.path().toStdString()); }
  std::string path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  QTemporaryDir dir, tmp;
  testing::ScopedEnv env;
};

TEST_F(HostileInput, DrawingCutShortIsAWarningWithWhatWasDropped) {
  const std::string whole = ten_rooms();
  const std::string full = path("rooms.dxf");
  spit(full, whole);
  EXPECT_EQ(rooms_in(DXFParser::load(full)), 10u);
  // Whole, the file needs at most a repair that loses nothing (its tables
  // are made anew).
  EXPECT_NE(DXFParser::_last_repair_detail().severity, "warning");

  const std::string cut = path("rooms_cut.dxf");
  spit(cut, whole.substr(0, whole.size() * 3 / 10));
  const DxfLoadResult r = DXFParser::load(cut);
  EXPECT_LT(rooms_in(r), 10u);
  const RepairDetail d = DXFParser::_last_repair_detail();
  EXPECT_EQ(d.severity, "warning");
  EXPECT_GE(d.audit_errors, 1);
  bool dropped_line = false;
  for (const std::string& item : d.items) {
    EXPECT_THAT(item, Not(HasSubstr("データは失われません")));
    dropped_line |= item == "復旧できない不正データが " + std::to_string(d.audit_errors) + " 件（該当要素を読み飛ばした可能性）";
  }
  EXPECT_TRUE(dropped_line);
}

TEST_F(HostileInput, GuessedValuesAreNoLosslessRepair) {
  // A coordinate that does not parse is read as its numeric part: a guess.
  const std::string p = path("guessed.dxf");
  spit(p, "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
          "0\nLINE\n8\n0\n10\n12abc\n20\n0\n11\n100\n21\n0\n0\nENDSEC\n0\nEOF\n");
  DXFParser::load(p);
  const RepairDetail d = DXFParser::_last_repair_detail();
  EXPECT_EQ(d.kind, "recover");
  EXPECT_EQ(d.severity, "warning");
  EXPECT_EQ(d.audit_errors, 1);
}

TEST_F(HostileInput, WhatIsNoRegularFileOrNoTextIsRefusedUnread) {
  // A named pipe would block the open; a folder reads as a file of absurd
  // size; a 2 GB file of zeros would be read whole several times.
  const std::string pipe = path("pipe.dxf");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = path("folder.dxf");
  std::filesystem::create_directory(folder);
  const std::string sparse = path("sparse.dxf");
  spit(sparse, "");
  ASSERT_EQ(::truncate(sparse.c_str(), 2LL << 30), 0);

  struct Case {
    std::string file;
    std::string phrase;
  };
  for (const Case& c : {Case{pipe, "」は通常のファイルではありません"}, Case{folder, "」はフォルダです。"},
                        Case{path("none.dxf"), "」が見つかりません。"},
                        Case{sparse, "」は DXF ファイルではありません"}}) {
    SCOPED_TRACE(c.file);
    try {
      DXFParser::load(c.file);
      FAIL() << "loaded";
    } catch (const DxfLoadError& e) {
      EXPECT_THAT(e.what(), HasSubstr("「" + c.file + c.phrase));
    }
  }
  // The JWW reader looks at the signature before reading the file whole.
  const std::string jww = path("sparse.jww");
  spit(jww, "");
  ASSERT_EQ(::truncate(jww.c_str(), 2LL << 30), 0);
  EXPECT_THROW(jww::read_jww(jww), jww::JwwError);
  const std::string jww_pipe = path("pipe.jww");
  ASSERT_EQ(::mkfifo(jww_pipe.c_str(), 0600), 0);
  EXPECT_THROW(jww::read_jww(jww_pipe), DrawingFileError);
}

TEST_F(HostileInput, FiguresOutOfRangeAreNoFigures) {
  const std::string p = path("huge_circle.dxf");
  spit(p, "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
          "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n1e308\n"
          "0\nCIRCLE\n8\n0\n10\n0\n20\n0\n40\n2\n0\nENDSEC\n0\nEOF\n");
  const DxfLoadResult r = DXFParser::load(p);
  ASSERT_EQ(r.entities.size(), 1u);
  EXPECT_DOUBLE_EQ(r.entities[0]->area, std::numbers::pi * 4.0);
  EXPECT_EQ(r.conversion_notes, "変換できなかった図形: CIRCLE 1件");
}

TEST_F(HostileInput, FullTemporaryFolderIsNamedWithItsReason) {
  testing::SmallTmpfs disk("16k");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  env.set("TMPDIR", disk.root());
  try {
    load_drawing(std::string(KORVANE_TEST_DATA_DIR) + "/jww/Test1.jww");
    FAIL() << "the drawing fit into 16 KB";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("ファイル「" + disk.root() + "/korvane_jww_"));
    EXPECT_THAT(e.what(), HasSubstr("」を書き込めませんでした。ディスクの空き容量が足りません。"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(disk.root()));
}

TEST_F(HostileInput, BlockExpansionStaysWithinItsBudget) {
  // Eight levels of ten: 10^8 lines if expanded whole.
  const std::string nested = path("nested.dxf");
  spit(nested, testing::nested_inserts(8));
  const DxfLoadResult n = DXFParser::load(nested);
  EXPECT_GT(n.entities.size(), 1000u);
  EXPECT_LT(n.entities.size(), 100'000'000u);
  EXPECT_THAT(n.conversion_notes, HasSubstr("ブロックの展開が大きすぎるため "));
  EXPECT_THAT(n.conversion_notes, HasSubstr(" 図形で打ち切りました"));

  // A MINSERT grid of 30,000 x 30,000.
  const std::string grid = path("minsert.dxf");
  spit(grid, testing::minsert_grid(30000, 30000));
  const DxfLoadResult g = DXFParser::load(grid);
  EXPECT_GT(g.entities.size(), 1000u);
  EXPECT_LT(g.entities.size(), 900'000'000u);
  EXPECT_THAT(g.conversion_notes, HasSubstr("図形で打ち切りました"));
}

TEST_F(HostileInput, NestedBlockExtentsAreWorkedOutOncePerBlock) {
  auto doc = dxf::Document::read_string(testing::nested_inserts(8));
  const dxf::Block* top = doc->block("L8");
  ASSERT_NE(top, nullptr);
  dxf::BlockExtentCache cache;
  const auto ext = dxf::block_extents(*doc, *top, &cache);
  ASSERT_TRUE(ext.has_value());
  // Each level shifts ten copies by 0, 2, ..., 18: the extent is the sum of
  // the shifts of all levels plus the line.
  EXPECT_DOUBLE_EQ(ext->min.x, 0.0);
  EXPECT_DOUBLE_EQ(ext->max.x, 18.0 * 8 + 1.0);
  EXPECT_DOUBLE_EQ(ext->min.y, 0.0);
  EXPECT_DOUBLE_EQ(ext->max.y, 1.0);
}

}  // namespace
}  // namespace korvane
