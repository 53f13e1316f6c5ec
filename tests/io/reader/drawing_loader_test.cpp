// The headless loader's routing and its temporary folders, mostly with a
// stand-in DXF reader that records what it was asked to read.
#include "io/reader/drawing_loader.h"
#include "io/reader/drawing_file_check.h"

#include "io/dxf/dxf_document.h"
#include "io/jww/jww_error.h"
#include "support/converter_sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fixture that swaps the loader's DXF reader for a recorder. Every call appends to read_paths,
// tols and existed at the same index, so a test can ask afterwards what was read, with which
// tolerance, and whether the file was there at that moment.
class DrawingLoader : public korvane::testing::ConverterSandbox {
 protected:
  void SetUp() override {
    // GoogleTest calls just this override, so the sandbox has to be set up from here.
    ConverterSandbox::SetUp();
    // The lambda keeps a pointer to the fixture; that holds because options is a member and dies
    // with it.
    options.load = [this](const std::string& path, double tol) {
      read_paths.push_back(path);
      tols.push_back(tol);
      // This has to be asked during the call: once load_drawing returns, a temporary DXF is
      // already gone.
      existed.push_back(fs::exists(path));
      // The failure comes after the recording, so a failed read still leaves its entries.
      if (fail_load) {
        throw std::runtime_error("DXFファイルを読み込めません: test");
      }
      return DxfLoadResult{{}, nullptr, "cp932"};
    };
  }

  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = root / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // Returns the message of a DrawingLoadError, or a marker text when nothing was thrown. An
  // exception of an unrelated type escapes and fails the test.
  std::string load_error(const std::string& path) {
    try {
      load_drawing(path, options);
    } catch (const DrawingLoadError& e) {
      return e.what();
    }
    return "(no DrawingLoadError)";
  }

  DrawingLoadOptions options;
  std::vector<std::string> read_paths;
  std::vector<double> tols;
  std::vector<bool> existed;
  bool fail_load = false;
};

TEST_F(DrawingLoader, DxfAndUnknownFilesGoStraightToTheReader) {
  options.tol = 2.5;
  const fs::path dxf = file("plan.dxf", "  0\nSECTION\n");
  const fs::path unknown = file("notes.txt", "nothing here");
  load_drawing(dxf.string(), options);
  load_drawing(unknown.string(), options);
  EXPECT_EQ(read_paths, (std::vector<std::string>{dxf.string(), unknown.string()}));
  EXPECT_EQ(tols, (std::vector<double>{2.5, 2.5}));
  EXPECT_TRUE(temp_empty());
}

TEST_F(DrawingLoader, JwcIsRefusedWithoutATemporaryFolder) {
  // The signature in the content decides, so the two renamed files are refused just like old.jwc,
  // before the DXF reader is called.
  for (const char* name : {"old.jwc", "renamed.jww", "renamed.dxf"}) {
    SCOPED_TRACE(name);
    const fs::path p = file(name, "jw_cad(c)data rest of an old drawing");
    EXPECT_EQ(load_error(p.string()),
              "旧 Jw_cad（JWC 形式）は読めません。Jw_cad で JWW か DXF に保存し直してください: " + p.string());
  }
  EXPECT_TRUE(read_paths.empty());
  EXPECT_TRUE(temp_empty());
}

TEST_F(DrawingLoader, JwcNamedFileThatIsNoJwwNamesTheReadersReason) {
  // The bytes match no known format, so the .jwc extension decides. The loader then tries the JWW
  // reader and reports its reason, instead of the refusal given when the old signature is really
  // there.
  const fs::path p = file("plan.jwc", "neither kind of drawing");
  try {
    load_drawing(p.string(), options);
    FAIL() << "no error";
  } catch (const DrawingLoadError& e) {
    EXPECT_STREQ(e.what(), "JWW を読めません: JWW ファイルではありません (先頭が JwwData. ではない)");
    // The reader's error stays attached as the cause.
    try {
      // Throws when a cause is attached, so the next line is reached only without one.
      std::rethrow_if_nested(e);
      ADD_FAILURE() << "no nested cause";
    } catch (const jww::JwwError& cause) {
      EXPECT_STREQ(cause.what(), "JWW ファイルではありません (先頭が JwwData. ではない)");
    }
  }
  EXPECT_TRUE(temp_empty());
  // A JWW that cannot be opened is the file check's error, unwrapped.
  EXPECT_THROW(load_drawing((root / "missing.jww").string(), options), DrawingFileError);
  EXPECT_TRUE(temp_empty());
}

TEST_F(DrawingLoader, DwgWithoutConverterIsRefused) {
  // No converter script is installed in this test, so the search comes back empty.
  const fs::path p = file("plan.dwg", "AC1032");
  EXPECT_EQ(load_error(p.string()),
            "DWG を読むには ODA File Converter が必要です（この機械には見つかりません）: " + p.string());
  EXPECT_TRUE(read_paths.empty());
  EXPECT_TRUE(temp_empty());
}

TEST_F(DrawingLoader, DwgFoldersAreRemovedAfterSuccessAndFailure) {
  // The script writes input.dxf into its second argument, the output folder, because the drawing
  // is passed on as input.dwg. The reader must still see the drawing's own name, Plan.dxf.
  converter("printf '  0\\nEOF\\n' > \"$2/input.dxf\"");
  const fs::path p = file("Plan.dwg", "AC1032");
  load_drawing(p.string(), options);
  ASSERT_EQ(read_paths.size(), 1u);
  EXPECT_TRUE(existed[0]);
  EXPECT_EQ(fs::path(read_paths[0]).filename(), "Plan.dxf");
  EXPECT_THAT(fs::path(read_paths[0]).parent_path().filename().string(), StartsWith("korvane_dwg_"));
  EXPECT_TRUE(temp_empty());

  // Same drawing and converter, but now the reader throws, so the folder has to go while the
  // exception passes through.
  fail_load = true;
  EXPECT_THROW(load_drawing(p.string(), options), std::runtime_error);
  EXPECT_TRUE(temp_empty());

  // A conversion failure passes through unchanged.
  converter("exit 2");
  EXPECT_THROW(load_drawing(p.string(), options), DwgConversionError);
  EXPECT_TRUE(temp_empty());
}

// A JWW goes through a temporary DXF that the reader gets to read and that
// is gone afterwards, whether the read succeeded or failed.
TEST_F(DrawingLoader, JwwTemporaryFolderIsRemovedAfterSuccessAndFailure) {
  const fs::path jww = root / "Test2.jww";
  fs::copy_file(fs::path(KORVANE_TEST_DATA_DIR) / "jww" / "Test2.jww", jww);
  std::size_t entities = 0;
  std::string hidden;
  // A copy of the recorder, taken before options.load is replaced; calling options.load from
  // inside the wrapper would recurse without end.
  const DxfLoadFunction inner = options.load;
  options.load = [&](const std::string& path, double tol) {
    // The temporary DXF has to be examined here, while it still exists.
    const auto doc = dxf::Document::read_file(path);
    entities = doc->modelspace().size();
    for (const auto& [tag, value] : doc->custom_vars()) {
      if (tag == "KORVANE_JWW_HIDDEN") {
        hidden = value;
      }
    }
    return inner(path, tol);
  };
  // Cleared so that a value from the surrounding environment cannot sway the hidden setting
  // checked below.
  env.unset("KORVANE_JWW_READ_HIDDEN");
  load_drawing(jww.string(), options);
  ASSERT_EQ(read_paths.size(), 1u);
  EXPECT_TRUE(existed[0]);
  EXPECT_EQ(fs::path(read_paths[0]).filename(), "Test2.dxf");
  EXPECT_THAT(fs::path(read_paths[0]).parent_path().filename().string(), StartsWith("korvane_jww_"));
  EXPECT_GT(entities, 50u);
  EXPECT_EQ(hidden, "skipped");
  EXPECT_TRUE(temp_empty());

  options.respect_hidden = false;
  fail_load = true;
  EXPECT_THROW(load_drawing(jww.string(), options), std::runtime_error);
  // The wrapper sets hidden before it calls inner, so the value is there even though inner then
  // throws.
  EXPECT_EQ(hidden, "read");
  EXPECT_TRUE(temp_empty());
}

// Without a reader of its own the loader uses the program's DXF reader, for
// a DXF directly and for the temporary DXF of a JWW drawing.
TEST_F(DrawingLoader, ProgramReaderReadsDxfAndJww) {
  options.load = nullptr;
  const fs::path dxf = root / "q032rt.dxf";
  fs::copy_file(fs::path(KORVANE_TEST_DATA_DIR) / "dxf" / "q032rt.dxf", dxf);
  const DxfLoadResult text = load_drawing(dxf.string(), options);
  EXPECT_EQ(text.encoding, "cp932");
  ASSERT_EQ(text.entities.size(), 1u);
  EXPECT_EQ(text.entities[0]->text().text_content, "日本語");

  const fs::path jww = root / "Test2.jww";
  fs::copy_file(fs::path(KORVANE_TEST_DATA_DIR) / "jww" / "Test2.jww", jww);
  const DxfLoadResult drawing = load_drawing(jww.string(), options);
  EXPECT_GT(drawing.entities.size(), 50u);
  // The recorder returns a null document, so a document here shows that the real reader ran.
  ASSERT_TRUE(drawing.doc);
  EXPECT_TRUE(temp_empty());
}

}  // namespace
}  // namespace korvane
