/*
 * Checks how a drawing's format is decided and how a temporary file gets its name. The main table
 * writes bytes to a file in a QTemporaryDir and asks drawing_kind twice, once by path and once
 * with the bytes handed in, and both answers must agree. Recognised content beats the extension,
 * the extension comes next, and dxf is the last resort. A separate table feeds kinds and recorded
 * paths to temp_name_for, which keeps the base name and swaps the extension.
 */
#include "io/reader/drawing_kind.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& p, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk when the
  // function returns. Binary mode keeps \r\n and \x1a as given.
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(DrawingKind, ContentFirstThenExtensionThenDxf) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const fs::path dir = tmp.path().toStdString();
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    const char* kind;
  };
  // 4100 spaces push SECTION past the part that is sniffed, so far.jww falls back to its extension
  // and far.txt to dxf.
  const std::string far_section = std::string(4100, ' ') + "SECTION";
  // AC10 needs a digit behind it to count as DWG: AC101 is enough, while AC10X2 is left to the
  // extension.
  const Case cases[] = {
      {"jwc content under .jww", "old.jww", "jw_cad(c)data....", "jwc"},
      {"jww content under .dxf", "embedded.dxf", "JwwData.\x58\x02", "jww"},
      {"dwg version digits", "x.bin", "AC1032\x00\x00", "dwg"},
      {"dwg with one digit left", "x.bin", "AC10" "1", "dwg"},
      {"AC10 and a letter", "x.bin", "AC10X2 no dwg", "dxf"},
      {"AC10 and a letter under .dwg", "x.dwg", "AC10X2", "dwg"},
      {"binary dxf", "x.dwg", "AutoCAD Binary DXF\r\n\x1a", "dxf"},
      {"section within the sniff", "x.jww", "  0\nSECTION\n", "dxf"},
      {"section beyond the sniff, extension decides", "far.jww", far_section, "jww"},
      {"section beyond the sniff, no extension", "far.txt", far_section, "dxf"},
      {"empty dwg", "empty.dwg", "", "dwg"},
      {"empty txt", "empty.txt", "", "dxf"},
      {"upper-case extension", "PLAN.JWC", "nothing", "jwc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir / c.file;
    // Several cases share a name such as x.bin; opening the stream truncates the old content.
    write_file(p, c.bytes);
    EXPECT_EQ(drawing_kind(p.string()), c.kind);
    EXPECT_EQ(drawing_kind(p.string(), c.bytes), c.kind) << "from the given bytes";
  }
}

TEST(DrawingKind, GivenBytesAndPathsThatCannotBeRead) {
  // Empty data: the file is not read even where it would say otherwise.
  EXPECT_EQ(drawing_kind("/no/such/a.JWW", std::string_view()), "jww");
  EXPECT_EQ(drawing_kind("/no/such/a.dwg"), "dwg");
  EXPECT_EQ(drawing_kind(std::nullopt, std::string_view("JwwData.")), "jww");
  EXPECT_EQ(drawing_kind(std::nullopt), "dxf");
  QTemporaryDir tmp;
  const fs::path folder = fs::path(tmp.path().toStdString()) / "folder.jww";
  fs::create_directory(folder);
  // The path exists but is a folder, so no bytes can be read and the extension decides.
  EXPECT_EQ(drawing_kind(folder.string()), "jww");
  EXPECT_FALSE(kind_from_bytes("").has_value());
  EXPECT_FALSE(kind_from_bytes("hello").has_value());
  EXPECT_FALSE(kind_from_ext("").has_value());
  // The dot belongs to a folder name, not to the file.
  EXPECT_FALSE(kind_from_ext("dir.jww/readme").has_value());
  EXPECT_FALSE(kind_from_ext(".jww").has_value());
  EXPECT_EQ(kind_from_ext("C:\\work\\plan.DwG"), "dwg");
}

TEST(DrawingKind, TempNameFollowsTheContent) {
  struct Case {
    const char* kind;
    std::optional<std::string_view> path;
    const char* name;
  };
  // An unknown kind such as pdf becomes dxf. Just the last suffix is replaced, so room.v2.dwg
  // keeps its .v2, and each refused character turns into one underscore.
  const Case cases[] = {
      {"dwg", std::nullopt, "embedded.dwg"},
      {"jww", "C:/work/plan.dxf", "plan.jww"},
      {"jwc", "plan.dxf", "plan.jwc"},
      {"pdf", "plan.pdf", "plan.dxf"},
      {"dxf", "C:\\work\\room.v2.dwg", "room.v2.dxf"},
      {"dxf", "", "embedded.dxf"},
      {"dxf", "C:/work/", "embedded.dxf"},
      // The recorded path comes from a project file: it must not reach out of
      // the temporary folder or carry names the file system refuses.
      {"dxf", "..", "embedded.dxf"},
      {"dxf", "/work/.", "embedded.dxf"},
      {"dxf", "../../etc/passwd", "passwd.dxf"},
      {"dxf", "C:\\a\\..\\b*?:<>|\".dwg", "b_______.dxf"},
      {"dxf", "plan...", "plan.dxf"},
      {"jww", "図面 1.jww", "図面 1.jww"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.value_or("(none)")));
    EXPECT_EQ(temp_name_for(c.kind, c.path), c.name);
  }
  // The third argument replaces "embedded" as the base name used when no path is known.
  EXPECT_EQ(temp_name_for("jww", std::nullopt, "old"), "old.jww");
}

}  // namespace
}  // namespace korvane
