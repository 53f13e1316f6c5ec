/*
 * Reads standard window and door sizes from a JSON file into a flat list of named width and height
 * pairs. Each test writes its own files into a TempDir and reads them back, either by path with
 * read_standard_specs() or by a list of folders with get_standard_specs(). Bad or missing input is
 * expected to shorten the list, not to raise an error.
 */
#include "core/geometry/standard_specs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

// A unique folder under the system temporary folder, removed on every path.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvane_specs_XXXXXX").string();
    // mkdtemp replaces the six X in the buffer itself, so the string must be writable and holds
    // the real folder name only after this call.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw for a file system error, which matters in a
    // destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path write(const fs::path& rel, const std::string& text) const {
    const fs::path p = path_ / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  fs::path path_;
};

}  // namespace

TEST(StandardSpecs, FlattensCategoriesInFileOrder) {
  TempDir dir;
  const auto file = dir.write(kStandardSymbolsFileName, R"json({
    "_metadata": {"version": {"typical_width": [1], "typical_height": [1]}},
    "window_symbols": {
      "sliding": {"typical_width": [1690, 1800], "typical_height": [1170, 1370, 0],
                  "keywords": ["AW"]},
      "fix": {"width_mm": 600, "height_mm": 900, "width": 1, "height": 1},
      "plain": {"width": 300, "height": 450},
      "empty_list_falls_back": {"typical_width": [], "width_mm": 700, "height": 800},
      "no_height": {"width_mm": 500},
      "negative": {"width_mm": -5, "height_mm": 100},
      "not_an_item": 12
    },
    "dimension_standards": {"module": {"width_mm": 910, "height_mm": 910}},
    "notes": "text",
    "door_symbols": {"single": {"typical_width": [780], "height_mm": 2000}}
  })json");
  // Each width is paired with each height, widths outermost: two widths and two usable heights
  // give four entries, the height of 0 being dropped. `fix` shows that the _mm keys win over the
  // plain ones. The module has valid sizes but its category is not taken up.
  const std::vector<StandardSize> expected{
      {"window_symbols.sliding", 1690, 1170}, {"window_symbols.sliding", 1690, 1370},
      {"window_symbols.sliding", 1800, 1170}, {"window_symbols.sliding", 1800, 1370},
      {"window_symbols.fix", 600, 900},       {"window_symbols.plain", 300, 450},
      {"window_symbols.empty_list_falls_back", 700, 800},
      {"door_symbols.single", 780, 2000},
  };
  EXPECT_EQ(read_standard_specs(file), expected);
}

TEST(StandardSpecs, FailuresGiveWhatWasReadBefore) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* json;
    std::size_t count;
  };
  // In the first row `x` is kept, `y` stops the reading and `z` is not reached although it is
  // valid, hence one entry and not two.
  const Case cases[] = {
      {"malformed width ends the reading",
       R"({"a": {"x": {"width_mm": 1, "height_mm": 2}, "y": {"typical_width": ["wide"],
          "height_mm": 3}, "z": {"width_mm": 4, "height_mm": 5}}})",
       1},
      {"broken JSON", R"({"a": {"x": {"width_mm": 1, )", 0},
      {"top level is a list", R"([1, 2])", 0},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_standard_specs(dir.write("case.json", c.json)).size(), c.count);
  }
  EXPECT_TRUE(read_standard_specs(dir.path() / "missing.json").empty());
}

TEST(StandardSpecs, FirstFolderHoldingTheFileWins) {
  TempDir dir;
  dir.write(fs::path("program") / kStandardSymbolsFileName,
            R"({"door_symbols": {"a": {"width_mm": 1, "height_mm": 2}}})");
  dir.write(fs::path("data") / kStandardSymbolsFileName,
            R"({"window_symbols": {"b": {"width_mm": 3, "height_mm": 4}}})");
  fs::create_directories(dir.path() / "empty");

  // Both folders hold the file, with different contents, so the result shows that the order of the
  // arguments decides and that the files are not merged.
  const auto both = get_standard_specs({dir.path() / "data", dir.path() / "program"});
  ASSERT_EQ(both.size(), 1u);
  EXPECT_EQ(both[0].name, "window_symbols.b");

  // A folder that exists but lacks the file is passed over.
  const auto fallback = get_standard_specs({dir.path() / "empty", dir.path() / "program"});
  ASSERT_EQ(fallback.size(), 1u);
  EXPECT_EQ(fallback[0].name, "door_symbols.a");

  EXPECT_TRUE(get_standard_specs({dir.path() / "empty"}).empty());
  EXPECT_TRUE(get_standard_specs({}).empty());
}
