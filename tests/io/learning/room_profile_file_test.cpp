/*
 * Checks the room profile's JSON file and the scale given to a project's training samples. The
 * file tests work in a temporary folder: export_room_profile writes a profile,
 * read_bundled_profile returns its sample count and metadata, and read_room_profile gives an empty
 * result for input it cannot use. Failures differ by direction: a failed export throws, a failed
 * read falls back to defaults. The sample test touches no file and passes parsed JSON straight to
 * learning_samples_from_project.
 */
#include "io/learning/learning_samples.h"
#include "io/learning/room_profile_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <iterator>

namespace korvane {
namespace {

// A file that cannot be opened gives an empty string, which then fails the text checks.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RoomProfileFile, ExportWritesOnlyTheGivenPathAndReadsBack) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  EXPECT_EQ(export_room_profile({}, dir / "profile.json"), dir / "profile.json");
  std::vector<std::string> names;
  // Listing the folder shows that no temporary or backup file is left beside the profile.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"profile.json"}));
  const std::string text = read_all(dir / "profile.json");
  // rfind with position 0 tests for a prefix. It fixes the key order, with _metadata first, and
  // the two-space indent.
  EXPECT_EQ(text.rfind("{\n  \"_metadata\": {\n    \"version\": \"v5.23.0\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"contributors\": \"Abrinto（Phase 1: 社内データのみ）\""), std::string::npos);  // not escaped
  EXPECT_NE(text.find("\"data_points\": 0"), std::string::npos);
  const BundledProfileInfo info = read_bundled_profile(dir / "profile.json");
  EXPECT_EQ(info.metadata["phase"], "Phase 1 (local aggregation)");
  EXPECT_EQ(info.n_samples, 0);  // nothing learned: no n_samples key

  // Learned rows carry their count; the caller's metadata lies over the defaults.
  export_room_profile({{10e6, 4, 0.9}, {20e6, 4, 0.9}}, dir / "profile.json", {{"version", "v9"}});
  // The second export replaced the first file. The caller's version wins, while data_points, which
  // the caller did not give, still holds the computed 2.
  const BundledProfileInfo learned = read_bundled_profile(dir / "profile.json");
  EXPECT_EQ(learned.n_samples, 2);
  EXPECT_EQ(learned.metadata["version"], "v9");
  EXPECT_EQ(learned.metadata["data_points"], 2);

  // A write that cannot be made reaches the caller.
  EXPECT_THROW(export_room_profile({}, dir / "missing" / "profile.json"), std::exception);
}

TEST(RoomProfileFile, MissingOrBrokenFilesGiveDefaults) {
  QTemporaryDir tmp;
  const std::filesystem::path dir = tmp.path().toStdString();
  EXPECT_EQ(read_bundled_profile(dir / "none.json").n_samples, 0);
  EXPECT_FALSE(read_room_profile(dir / "none.json"));
  EXPECT_FALSE(read_room_profile(dir));  // a folder
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(dir / "broken.json") << "{\"n_samples\": 5,";
  EXPECT_FALSE(read_room_profile(dir / "broken.json"));
  std::ofstream(dir / "bare.json") << "{\"n_samples\": 500}";
  // Valid JSON without _metadata is no error: the count is kept and the metadata stays empty.
  const BundledProfileInfo bare = read_bundled_profile(dir / "bare.json");
  EXPECT_EQ(bare.n_samples, 500);
  EXPECT_TRUE(bare.metadata.empty());
}

TEST(ProjectLearningSamples, EachSampleTakesTheScaleAtItsVertexMean) {
  // Base 1:50; a 1:100 zone holds x 1000…2000 and a smaller 1:200 zone
  // inside it x 1500…1600.
  const nlohmann::json project = nlohmann::json::parse(R"({
    "base_scale": 50,
    "scale_zones": [
      {"rect": [1000, 0, 2000, 1000], "scale": 100},
      {"rect": [1500, 0, 1600, 100], "scale": 200},
      {"rect": [0, 0], "scale": 7},
      {"rect": [0, 0, 10, 10], "scale": 0}
    ],
    "training_data": [
      {"source": "composed", "vertices": [[0, 0], [20, 0], [20, 30], [0, 30]], "area_mm2": 600, "n_vertices": 4},
      {"source": "composed", "vertices": [[1100, 0], [1120, 0], [1120, 30], [1100, 30]], "area_mm2": 600},
      {"source": "manual", "vertices": [[1500, 0], [1520, 0], [1520, 30], [1500, 30]], "area_mm2": 600}
    ]
  })");
  // The vertex means are (10, 15), (1110, 15) and (1510, 15). The first lies in no usable zone and
  // takes the base scale; the third lies in both zones and takes 200 from the smaller. The
  // malformed rectangle and the zero scale do not disturb the result.
  const std::vector<LearningSample> s = learning_samples_from_project(project);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_DOUBLE_EQ(s[0].scale, 50.0);
  EXPECT_DOUBLE_EQ(s[1].scale, 100.0);
  EXPECT_DOUBLE_EQ(s[2].scale, 200.0);

  // Without a base scale the default 50 holds; no training data, no samples.
  const nlohmann::json bare = {{"training_data", project["training_data"]}, {"base_scale", 0}};
  // A base scale of 0 counts as missing. This project has no zones either, so the sample that had
  // 200 above now gets 50.
  EXPECT_DOUBLE_EQ(learning_samples_from_project(bare).at(2).scale, 50.0);
  EXPECT_TRUE(learning_samples_from_project(nlohmann::json::object()).empty());
  EXPECT_TRUE(learning_samples_from_project(nlohmann::json::array()).empty());
}

}  // namespace
}  // namespace korvane
