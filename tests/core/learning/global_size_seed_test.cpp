// The size seed beside the program, read from temporary folders.
#include "core/learning/global_size_seed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Gives each test its own randomly named tree with six seed folders. Folder list and seed cache
// belong to the process, not to the fixture, so both are set before and put back after each test.
// The tests pick folders by index: 0 is bundle, 2 is exe, 4 is data.
struct Seed : ::testing::Test {
  fs::path root;
  std::vector<fs::path> folders;
  void SetUp() override {
    root = fs::temp_directory_path() / ("korvane_seed_" + std::to_string(std::random_device{}()));
    for (const char* name : {"bundle", "bundle_internal", "exe", "exe_internal", "data", "root"}) {
      folders.push_back(root / name);
      fs::create_directories(folders.back());
    }
    set_seed_folders(folders);
    // A result cached by an earlier test would otherwise hide the files written here.
    reset_seed_cache();
  }
  void TearDown() override {
    // Defaults come back before the tree is removed, so that later tests neither look in deleted
    // folders nor see this test's cached areas.
    set_seed_folders(std::nullopt);
    reset_seed_cache();
    fs::remove_all(root);
  }
  static void write(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
  }
  static nlohmann::json seed(std::vector<double> glass) {
    return nlohmann::json{{"sizes_mm2", {{"glass", glass}, {"sash", {1.0, 2.0}}, {"door", {9.0}}}}};
  }
};

// The packed file holds 1.0 and the plain one 2.0, so the returned area tells which was read. In
// the second case the packed file wins from folder 4 although a plain one lies in folder 0: the
// kind of file outranks the folder order.
TEST_F(Seed, PackedBeforePlainAnywhere) {
  struct Case {
    const char* name;
    int packed_dir;  // -1: none
    int plain_dir;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"both in the executable's folder", 2, 2, {1.0}},
      {"plain in the bundle, packed in data", 4, 0, {1.0}},
      {"plain only", -1, 3, {2.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Files of the previous case must go, or a leftover packed file would win in the "plain only"
    // case.
    for (const fs::path& d : folders) fs::remove_all(d), fs::create_directories(d);
    if (k.packed_dir >= 0) write(folders[k.packed_dir] / "global_size_seed.bin", pack_seed_blob(seed({1.0})));
    if (k.plain_dir >= 0) write(folders[k.plain_dir] / "global_size_seed.json", seed({2.0}).dump());
    reset_seed_cache();
    EXPECT_EQ(get_seed_areas("glass"), k.expected);
    EXPECT_TRUE(seed_available());
  }
}

// Each of the first five folders holds a file that fails in another way: undecodable text, a
// packed list, a plain list, no sizes_mm2, and sizes_mm2 that is not an object. The search must go
// on past all of them to the last folder.
TEST_F(Seed, BrokenOrForeignFilesArePassedOver) {
  write(folders[0] / "global_size_seed.bin", "not base64 at all!");
  write(folders[1] / "global_size_seed.bin", pack_seed_blob(nlohmann::json::array({1, 2})));
  write(folders[2] / "global_size_seed.json", "[1, 2, 3]");
  write(folders[3] / "global_size_seed.json", R"({"other": {}})");
  write(folders[4] / "global_size_seed.json", R"({"sizes_mm2": [1]})");
  write(folders[5] / "global_size_seed.json", seed({3.0, 4.0}).dump());
  EXPECT_EQ(get_seed_areas("glass"), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(get_seed_areas("sash"), (std::vector<double>{1.0, 2.0}));
  // Empty although the accepted file lists 9.0 for door; structure is not in the file at all.
  EXPECT_TRUE(get_seed_areas("door").empty());
  EXPECT_TRUE(get_seed_areas("structure").empty());
}

TEST_F(Seed, ElementsAndPurposes) {
  write(folders[2] / "global_size_seed.json",
        R"({"sizes_mm2": {"glass": [0, -5, null, "12.5", 7, ""], "sash": [1, "x", 2]}})");
  // Zero, negative, null and empty elements are dropped singly, and numeric text is converted.
  // File order is kept: 12.5 stays before 7.
  EXPECT_EQ(get_seed_areas("glass"), (std::vector<double>{12.5, 7.0}));
  EXPECT_TRUE(get_seed_areas("sash").empty());  // one element is not a number
}

// A failed search is remembered like a successful one, so the file written in between stays unseen
// until the cache is reset.
TEST_F(Seed, MissIsCachedUntilReset) {
  EXPECT_TRUE(get_seed_areas("glass").empty());
  EXPECT_FALSE(seed_available());
  write(folders[2] / "global_size_seed.json", seed({5.0}).dump());
  EXPECT_TRUE(get_seed_areas("glass").empty());  // not before the next start
  reset_seed_cache();
  EXPECT_EQ(get_seed_areas("glass"), (std::vector<double>{5.0}));
}

TEST_F(Seed, PackRoundTripAndForm) {
  // The non-ASCII key and value check that text survives packing unchanged, while the blob itself
  // stays within the base64 alphabet.
  const nlohmann::json s = {{"sizes_mm2", {{"glass", {1.5, 2}}}}, {"名前", "窓"}};
  const std::string blob = pack_seed_blob(s);
  EXPECT_EQ(blob.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(unpack_seed_blob(blob), s);
  // This text uses allowed characters only, so the error must come from what it decodes to.
  EXPECT_THROW(unpack_seed_blob("AAAA"), std::exception);
}

TEST(SeedFolders, ExecutableFolderFirstThenTheSourceTree) {
  const std::vector<fs::path> f = default_seed_folders();
  // Asserted, not expected, because the indexing below needs these entries to exist.
  ASSERT_GE(f.size(), 5u);
  EXPECT_EQ(f[1], f[0] / "_internal");
  EXPECT_EQ(f[2], f[0] / "data");
  EXPECT_EQ(f[3], fs::path(KORVANE_SOURCE_DIR) / "data");
}

}  // namespace
}  // namespace korvane
