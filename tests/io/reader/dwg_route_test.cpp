// The DWG route against a shell script standing in for the converter.
#include "io/reader/dwg_route.h"

#include "support/converter_sandbox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class DwgRoute : public korvane::testing::ConverterSandbox {
 protected:
  void SetUp() override {
    ConverterSandbox::SetUp();
    drawings = root / "drawings";
    fs::create_directories(drawings);
  }

  // Behaves like the real converter: every DWG in the input folder that
  // matches the filter becomes a DXF of the same base name.
  std::string working_converter() {
    return converter("printf '%s\\n' \"$@\" > \"" + (root / "args").string() +
                     "\"\n"
                     "for f in \"$1\"/$7; do\n"
                     "  [ -f \"$f\" ] || continue\n"
                     "  n=$(basename \"$f\"); n=${n%.*}\n"
                     "  printf '  0\\nEOF\\n' > \"$2/$n.dxf\"\n"
                     "done");
  }
  fs::path drawing(const std::string& name) {
    const fs::path p = drawings / name;
    std::ofstream(p, std::ios::binary) << "AC1032 drawing " << name;
    return p;
  }
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(tmp)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  fs::path drawings;
};

TEST_F(DwgRoute, ConvertsIntoAFreshFolderUnderTheDrawingsName) {
  const std::string exe = working_converter();
  const fs::path dwg = drawing("Plan.DWG");
  const std::string dxf = _convert_dwg_to_dxf(dwg.string(), exe);
  const fs::path out(dxf);
  EXPECT_EQ(out.filename(), "Plan.dxf");
  EXPECT_THAT(out.parent_path().filename().string(), StartsWith("korvane_dwg_"));
  EXPECT_EQ(out.parent_path().parent_path(), tmp);
  EXPECT_EQ(read_text(out), "  0\nEOF\n");
  // Only the output folder is left; the input copy is gone.
  EXPECT_EQ(temp_entries(), std::vector<std::string>{out.parent_path().filename().string()});
  const std::string args = read_text(root / "args");
  EXPECT_THAT(args, HasSubstr("\nACAD2018\nDXF\n0\n1\ninput.dwg\n"));
  EXPECT_THAT(args, HasSubstr(out.parent_path().string() + "\n"));
  fs::remove_all(out.parent_path());
}

// A name with wildcard characters reaches neither the filter nor a shell:
// the neighbours that "a*" would match are not converted.
TEST_F(DwgRoute, WildcardNamesConvertOnlyThemselves) {
  const std::string exe = working_converter();
  drawing("ab.dwg");
  drawing("ac.dwg");
  const fs::path odd = drawing("a*[x]?;$(touch pwned).dwg");
  const fs::path out(_convert_dwg_to_dxf(odd.string(), exe));
  std::vector<std::string> produced;
  for (const auto& e : fs::directory_iterator(out.parent_path())) {
    produced.push_back(e.path().filename().string());
  }
  EXPECT_EQ(produced, std::vector<std::string>{"a_[x]_;$(touch pwned).dxf"});
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_EQ(std::distance(fs::directory_iterator(drawings), fs::directory_iterator()), 3);
  fs::remove_all(out.parent_path());
}

TEST_F(DwgRoute, FailuresLeaveNoTemporaryFolder) {
  struct Case {
    const char* name;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"non-zero exit", "echo broken >&2\nexit 3", "ODA File Converter が終了コード 3 で失敗しました"},
      {"hang", "exec sleep 30", "ODA File Converter が 0.3 秒以内に終わらなかったため停止しました"},
      {"no output", "exit 0", "DWG→DXF変換結果が見つかりません: "},
  };
  const fs::path dwg = drawing("plan.dwg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string exe = converter(c.script);
    try {
      _convert_dwg_to_dxf(dwg.string(), exe, std::chrono::milliseconds(300));
      ADD_FAILURE() << "no error";
    } catch (const DwgConversionError& e) {
      EXPECT_THAT(e.what(), StartsWith(c.message));
      if (std::string(c.name) == "non-zero exit") {
        EXPECT_EQ(e.details(), "broken\n");
      }
      if (std::string(c.name) == "no output") {
        EXPECT_THAT(e.what(), HasSubstr("korvane_dwg_"));
        EXPECT_THAT(e.what(), HasSubstr("input.dxf"));
      }
    }
    EXPECT_TRUE(temp_empty());
  }
  // A converter that cannot start and a DWG that cannot be read.
  EXPECT_THROW(_convert_dwg_to_dxf(dwg.string(), (bin / "missing").string()), DwgConversionError);
  EXPECT_THROW(_convert_dwg_to_dxf((drawings / "none.dwg").string(), working_converter()), DwgConversionError);
  EXPECT_TRUE(temp_empty());
}

TEST_F(DwgRoute, HostileConverterIsBoundedAndEndedWithItsChildren) {
  const fs::path dwg = drawing("plan.dwg");
  // Endless output: kept up to the cap, and the process still ends on time.
  std::string exe = converter("exec yes converter-output");
  try {
    _convert_dwg_to_dxf(dwg.string(), exe, std::chrono::milliseconds(500));
    ADD_FAILURE() << "no error";
  } catch (const DwgConversionError& e) {
    EXPECT_LE(e.details().size(), 2 * DWG_OUTPUT_CAP + 16);
    EXPECT_THAT(e.details(), StartsWith("converter-output\n"));
  }
  // A child left running in the background ends with the converter.
  const fs::path pid_file = root / "child.pid";
  exe = converter("sleep 60 &\necho $! > " + pid_file.string() + "\nwait");
  EXPECT_THROW(_convert_dwg_to_dxf(dwg.string(), exe, std::chrono::milliseconds(500)), DwgConversionError);
  std::ifstream in(pid_file);
  pid_t child = 0;
  ASSERT_TRUE(in >> child);
  // Reaped by init or a zombie at most: no longer running.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string pid, comm, state;
    gone = !(stat >> pid >> comm >> state) || state == "Z";
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(temp_empty());
}

TEST_F(DwgRoute, FindsTheConverter) {
  const fs::path fixed = root / "Program Files" / "ODA" / "ODAFileConverter";
  const fs::path versioned_root = root / "Program Files (x86)" / "ODA";
  const fs::path versioned = versioned_root / "ODAFileConverter 25.4.0";
  fs::create_directories(fixed);
  fs::create_directories(versioned);
  OdaInstallPlaces places;
  places.fixed_folders = {fixed.string()};
  places.versioned_roots = {versioned_root.string()};

  EXPECT_FALSE(_find_oda_converter(places).has_value());
  std::ofstream(versioned / "ODAFileConverter.exe") << "";
  EXPECT_EQ(_find_oda_converter(places), (versioned / "ODAFileConverter.exe").string());
  std::ofstream(fixed / "ODAFileConverter.exe") << "";
  EXPECT_EQ(_find_oda_converter(places), (fixed / "ODAFileConverter.exe").string());
  // The search path wins over an installed copy.
  const std::string on_path = working_converter();
  EXPECT_EQ(_find_oda_converter(places), on_path);
  // The usual places of a Windows machine hold nothing here.
  fs::remove(on_path);
  EXPECT_FALSE(_find_oda_converter().has_value());
}

}  // namespace
}  // namespace korvane
