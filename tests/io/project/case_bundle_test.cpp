// Cases of saved projects: the case file, and group totals recomputed from
// project files written by hand, with areas known by construction.
#include "io/project/case_bundle.h"

#include "io/platform/atomic_file.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using json = CaseJson;

// A region of w × h drawing units at (x, y).
json region(double x, double y, double w, double h, int group = 0, bool excluded = false) {
  // The area is written as given by w × h and is not worked out from the points later, so the
  // expected totals can be done by hand: region(0, 0, 1000, 1005) stores 1,005,000 square units,
  // which is 1.005 m² in a project without scale zones.
  return {{"points", json::array({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}})},
          {"area", w * h},
          {"cx", x + w / 2},
          {"cy", y + h / 2},
          {"measure_group", group},
          {"subtract", excluded}};
}

// gtest builds a new fixture for each test, so every test gets an empty folder and no test sees
// the files of another. The folder goes when the fixture is destroyed.
class CaseTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Members are set up in the order of their declaration, and this one reads `dir`, so it has to
  // stay below it.
  fs::path folder{dir.path().toStdString()};
  std::string project(const std::string& name, json body) {
    // A version is filled in only where the body has none. The version changes how regions are
    // counted, so a test of an old project passes its own and keeps it.
    if (!body.contains("app_version")) body["app_version"] = "6.2.15";
    const fs::path p = folder / name;
    // A name may hold a folder, as "sub/…" or "a/A.dxfprj" do; without this line the stream below
    // would fail to open and write nothing, with no error.
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before its path is returned.
    std::ofstream(p) << body.dump();
    return p.string();
  }
  std::string raw(const std::string& name, const std::string& bytes) {
    const fs::path p = folder / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Turns a call into its message, so that a test can compare the whole text. An exception that is
  // not a CaseError passes through and fails the test, which also checks the type of the error.
  std::string error_of(const std::function<void()>& f) {
    try {
      f();
    } catch (const CaseError& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(CaseTest, PathsAreStoredRelativeAndComeBackAbsolute) {
  const std::string p = project("sub/一階.dxfprj", {{"measure_groups", json::array({{{"name", "居室"}}})}});
  json c = new_case("東棟");
  EXPECT_TRUE(add_project(c, p));
  // The "/./" makes the two strings differ while the file is the same, so comparing plain strings
  // would let the project in twice.
  EXPECT_FALSE(add_project(c, (folder / "sub" / "." / "一階.dxfprj").string())) << "the same file twice";
  const std::string case_path = save_case((folder / "東棟.kvcase").string(), c);
  // The file is parsed directly and not through load_case, because load_case gives absolute paths
  // back and would hide what was stored.
  std::ifstream in(case_path);
  const json stored = json::parse(in);
  EXPECT_EQ(stored["projects"][0]["path"], "sub/一階.dxfprj");
  const fs::path old = fs::current_path();
  // From "/" a path resolved against the working directory would come out as "/sub/一階.dxfprj".
  // Only resolving against the folder of the case file gives `p`. The old directory is put back
  // before the checks, since it is shared by the whole process.
  fs::current_path("/");
  const json loaded = load_case(case_path);
  fs::current_path(old);
  EXPECT_EQ(loaded["projects"][0]["path"], p);
  EXPECT_EQ(loaded["name"], "東棟");

  // Two spellings of one file, written by hand, count as one project on loading too, not only in
  // add_project.
  raw("twice.kvcase", R"({"format": "Korvane-case", "version": 1, "projects": [{"path": "sub/一階.dxfprj"}, {"path": "./sub/一階.dxfprj"}]})");
  EXPECT_EQ(load_case((folder / "twice.kvcase").string())["projects"].size(), 1u);
  // The case holds one project, so index 5 is out of range. The removal below returns the entry,
  // and its path is still absolute: saving stored the relative form without changing the case in
  // memory.
  EXPECT_THROW(remove_project(c, 5), CaseIndexError);
  EXPECT_EQ(remove_project(c, 0)["path"], p);
}

TEST_F(CaseTest, BrokenCaseFilesSayWhatIsWrong) {
  // The byte order mark is passed over. The text has neither a name nor projects, and that is no
  // error either.
  const std::string bom = raw("bom.kvcase", "\xEF\xBB\xBF{\"format\": \"Korvane-case\", \"version\": 1}");
  EXPECT_EQ(error_of([&] { load_case(bom); }), "(no error)");
  // A file of nothing but white space is reported as empty, not as broken JSON.
  const std::string empty = raw("empty.kvcase", "  \n");
  EXPECT_EQ(error_of([&] { load_case(empty); }), "案件ファイルが空です（書き込みが途中で止まった可能性があります）: " + empty);
  // The position counts from 1. In the third line two spaces, the nine characters of "version" in
  // its quotes and one space make 12, so the 1 found in place of a colon is character 13.
  const std::string broken = raw("broken.kvcase", "{\n  \"format\": \"Korvane-case\",\n  \"version\" 1\n}");
  EXPECT_EQ(error_of([&] { load_case(broken); }), "案件ファイルの形式が読めません（3 行目 13 文字目）: " + broken);
  const std::string newer = raw("newer.kvcase", R"({"format": "Korvane-case", "version": 2})");
  EXPECT_EQ(error_of([&] { load_case(newer); }),
            "新しい版の Korvane で作られた案件ファイルです（版 2）。Korvane を更新してから開いてください（newer.kvcase）");
  EXPECT_THROW(load_case((folder / "none.kvcase").string()), CaseFileNotFound);
}

// Deep nesting and numbers out of range are broken files with a Japanese
// reason, in the case reader and in the summaries of the projects it names.
TEST_F(CaseTest, DeepNestingAndHugeNumbersAreBrokenFiles) {
  // One level per bracket: a reader that called itself for each level without a limit could use up
  // the stack here and end the process instead of throwing.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string case_deep = raw("deep.kvcase", deep);
  // 1e999 is well-formed JSON, but a double ends near 1.8e308, so the number cannot be held.
  const std::string case_huge =
      raw("huge.kvcase", R"({"format":"Korvane-case","version":1,"projects":[],"name":"x","note":1e999})");
  for (const std::string& p : {case_deep, case_huge}) {
    SCOPED_TRACE(p);
    const std::string e = error_of([&] { load_case(p); });
    EXPECT_NE(e.find("案件ファイルの形式が読めません"), std::string::npos) << e;
    // The library starts its own messages with "[json.exception", so this text in the error would
    // mean that an untranslated message reached the user.
    EXPECT_EQ(e.find("json.exception"), std::string::npos) << e;
  }
  const std::string prj_deep = raw("deep.dxfprj", "{\"measured_regions\":" + deep + "}");
  const std::string prj_huge = raw("huge.dxfprj", R"({"version":3,"base_scale":1e999})");
  for (const std::string& p : {prj_deep, prj_huge}) {
    SCOPED_TRACE(p);
    const std::string e = error_of([&] { summarize_project(p); });
    EXPECT_NE(e.find("プロジェクトファイルを読めません: "), std::string::npos) << e;
    EXPECT_EQ(e.find("json.exception"), std::string::npos) << e;
  }
  json c = new_case("深い");
  // Adding a project succeeds although its content is broken. The damage comes out in the summary,
  // as one entry in "errors" and not as an exception that would stop the whole case.
  ASSERT_TRUE(add_project(c, prj_deep));
  const json s = summarize_case(c);
  ASSERT_EQ(s["errors"].size(), 1u);
}

TEST_F(CaseTest, AFailedSaveLeavesThePreviousCaseFile) {
  const std::string target = (folder / "c.kvcase").string();
  save_case(target, new_case("old"));
  std::ifstream in(target);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The hook is asked at each step of the write: 0 lets the step go on, an errno value makes it
  // fail. Failing at the rename means that the new content was already written to the temporary
  // file, the latest point at which the old file must still be whole.
  AtomicFile::set_fault_hook([](AtomicFile::Step s, const std::string&) { return s == AtomicFile::Step::Rename ? EIO : 0; });
  EXPECT_THROW(save_case(target, new_case("new")), FileWriteError);
  // The hook is static and outlasts the test, so it has to be cleared, or later saves in this
  // process would fail as well.
  AtomicFile::set_fault_hook(nullptr);
  std::ifstream again(target);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
  // rfind with position 0 only tests the start of the name, so the loop finds a temporary file
  // left behind by the failed save.
  for (const auto& f : fs::directory_iterator(folder)) EXPECT_NE(f.path().filename().string().rfind(".kvcase_save_", 0), 0u);
}

TEST_F(CaseTest, RoundingComesFromTheProjectUnlessGiven) {
  // 1.005 m² lies between two hundredths, so the modes can be told apart: truncating gives 1.00,
  // rounding up 1.01.
  const json regions = json::array({region(0, 0, 1000, 1005)});  // 1.005 m²
  const std::string ceil_p = project("ceil.dxfprj", {{"measured_regions", regions}, {"rounding", {{"mode", "ceil"}, {"sekisan_std", "manual"}}}});
  const std::string mlit_p = project("mlit.dxfprj", {{"measured_regions", regions}, {"rounding", {{"mode", "truncate"}, {"sekisan_std", "mlit"}}}});
  EXPECT_EQ(summarize_project(ceil_p)["rounding_mode"], "ceil");
  EXPECT_EQ(summarize_project(ceil_p)["total_m2"], 1.01);
  // The file says "truncate", but a standard other than "manual" sets the mode itself, and for
  // "mlit" that is "round".
  EXPECT_EQ(summarize_project(mlit_p)["rounding_mode"], "round");
  EXPECT_EQ(summarize_project(mlit_p, std::string("truncate"))["total_m2"], 1.0) << "an explicit mode wins";
  // An unknown mode is refused with the list of the allowed ones; it does not fall back to the
  // mode of the project.
  EXPECT_EQ(error_of([&] { summarize_project(ceil_p, std::string("banker")); }),
            "端数処理の指定が違います（banker）。truncate／ceil／round のどれかです");
}

// A group's ×N counts as in the window: its rows once (8,000.00 +
// 16,000.01 under 切捨て), times 3; the total follows.
TEST_F(CaseTest, GroupRepetitionMultipliesTheListedGroup) {
  // 2000 × 4,000,000 is 8,000.00 m² and 4000 × 4,000,002.5 is 16,000.01 m², both in group 0. The
  // third region is 1.00 m² in group 1.
  const json regions = json::array({region(0, 0, 2000, 4000000), region(3000, 0, 4000, 4000002.5),
                                    region(9000, 0, 1000, 1000, 1)});
  const std::string p = project("repeat.dxfprj", {{"measured_regions", regions},
                                                  {"measure_groups", json::array({{{"name", "基準階"}, {"repeat", 3}},
                                                                                  {{"name", "1階"}}})}});
  const json s = summarize_project(p);
  ASSERT_EQ(s["groups"].size(), 2u);
  EXPECT_EQ(s["groups"][0]["repeat"], 3);
  EXPECT_DOUBLE_EQ(s["groups"][0]["once_m2"].get<double>(), 24000.01);
  EXPECT_DOUBLE_EQ(s["groups"][0]["area_m2"].get<double>(), 72000.03);
  EXPECT_EQ(s["groups"][1]["repeat"], 1);
  // The figure for one repetition is listed only where it differs from the area, so a group
  // counted once has no such key.
  EXPECT_FALSE(s["groups"][1].contains("once_m2"));
  // The repeated group enters the total multiplied, the other one once: 72,000.03 + 1.00.
  EXPECT_DOUBLE_EQ(s["total_m2"].get<double>(), 72001.03);
}

TEST_F(CaseTest, ZoneFactorsFollowTheCanvasRule) {
  // A rect holds two corners, not a corner and a size: the second zone covers x from 5000 to 6000,
  // so x = 5500 lies in it and x = 7000 outside.
  const json zones = json::array({{{"rect", {0, 0, 5000, 5000}}, {"scale", 100}},
                                  {{"rect", {5000, 0, 6000, 5000}}, {"scale", 200}}});
  // Wholly in the 1/100 zone with base 50: factor 2, 2,000,000 × 4 units² → 8.0 m².
  const std::string whole = project("whole.dxfprj", {{"base_scale", 50}, {"scale_zones", zones},
                                                     {"measured_regions", json::array({region(1000, 1000, 2000, 1000)})}});
  EXPECT_EQ(summarize_project(whole)["total_m2"], 8.0);
  // Two vertices in 1/100, one in 1/200, one outside: 2 × 2/4 + 4 × 1/4 + 1 × 1/4 = 2.25.
  json mixed = {{"points", json::array({{1000, 1000}, {4000, 1000}, {5500, 4000}, {7000, 4000}})},
                {"area", 1'000'000}, {"cx", 100}, {"cy", 100}, {"measure_group", 0}};
  const std::string spread = project("spread.dxfprj", {{"base_scale", 50}, {"scale_zones", zones},
                                                       {"measured_regions", json::array({mixed})}});
  // The factor works on lengths, so the area of 1 m² grows by its square: 2.25 × 2.25 = 5.0625.
  // Four decimals are asked for because two would cut the result.
  EXPECT_DOUBLE_EQ(summarize_project(spread, std::nullopt, 4)["total_m2"].get<double>(), 5.0625);
  // Three vertices in one zone and one outside: the factor at the centroid (outside: 1).
  json one_zone = {{"points", json::array({{1000, 1000}, {2000, 1000}, {2000, 2000}, {9000, 2000}})},
                   {"area", 1'000'000}, {"cx", 9000}, {"cy", 9000}, {"measure_group", 0}};
  const std::string centroid = project("centroid.dxfprj", {{"base_scale", 50}, {"scale_zones", zones},
                                                           {"measured_regions", json::array({one_zone})}});
  // A mean over the vertices would give 2 × 3/4 + 1 × 1/4 = 1.75 and an area of about 3.06 m², so
  // 1.0 shows that the centroid decided.
  EXPECT_EQ(summarize_project(centroid)["total_m2"], 1.0);
  // A base scale of 0 leaves zoned figures unresolved; without zones it does nothing.
  const std::string zero = project("zero.dxfprj", {{"base_scale", 0}, {"scale_zones", zones},
                                                   {"measured_regions", json::array({region(1000, 1000, 1000, 1000), region(20000, 0, 1000, 1000)})}});
  // The first region lies in the 1/100 zone and its factor would be 100 / 0, so it is listed and
  // left out of the total. The second lies in no zone and counts as 1 m².
  const json s = summarize_project(zero);
  EXPECT_EQ(s["unresolved"].size(), 1u);
  EXPECT_EQ(s["total_m2"], 1.0);
  const std::string zero_plain = project("zero_plain.dxfprj", {{"base_scale", 0}, {"measured_regions", json::array({region(0, 0, 1000, 1000)})}});
  EXPECT_EQ(summarize_project(zero_plain)["total_m2"], 1.0);
}

TEST_F(CaseTest, OldProjectsListWhatOnlyTheDrawingCanDecide) {
  // Three kinds of region: 2 m² with an outline, 1 m² marked as excluded, and 0.5 m² that has a
  // centroid but no points.
  const json regions = json::array({region(0, 0, 1000, 2000), region(0, 0, 1000, 1000, 0, true),
                                    {{"points", json::array()}, {"area", 500000}, {"cx", 5}, {"cy", 5}}});
  // The body brings its own older version, so project() does not fill in the usual one.
  const std::string old = project("old.dxfprj", {{"app_version", "6.1.1"}, {"measured_regions", regions}});
  const json s = summarize_project(old);
  ASSERT_EQ(s["unresolved"].size(), 1u);
  EXPECT_EQ(s["unresolved"][0]["reference_m2"], 2.0);
  EXPECT_EQ(s["total_m2"], 0.5) << "the excluded region and the centroid-only one are rows";
  EXPECT_EQ(s["groups"][0]["excluded_count"], 1);

  // The oldest form names only the ids of entities and holds no area at all, so both entries stay
  // unresolved and the total is 0. Entity 5 has group 1, which is "B".
  const std::string legacy = project("legacy.dxfprj", {{"selected_entities", json::array({{{"id", 4}}, {{"id", 5}, {"measure_group", 1}}})},
                                                       {"measure_groups", json::array({{{"name", "A"}}, {{"name", "B"}}})}});
  const json l = summarize_project(legacy);
  EXPECT_EQ(l["unresolved"].size(), 2u);
  EXPECT_EQ(l["unresolved"][1]["group"], "B");
  EXPECT_EQ(l["total_m2"], 0.0);
}

TEST_F(CaseTest, CaseMergesGroupsByKindNameAndDeduct) {
  // Both files are called A.dxfprj in different folders, so the label taken from the file name has
  // to be told apart by a number.
  const std::string a = project("a/A.dxfprj", {{"measure_groups", json::array({{{"name", "外構"}, {"deduct", true}}})},
                                               {"measured_regions", json::array({region(0, 0, 1000, 1000)})}});
  // The group has the same name but no deduct flag, so it must not merge with the one above. The
  // triangle adds 1000 × 1000 / 2, which is 0.5 m².
  const std::string b = project("b/A.dxfprj", {{"measure_groups", json::array({{{"name", "外構"}}})},
                                               {"measured_regions", json::array({region(0, 0, 2000, 1000)})},
                                               {"manual_shapes", json::array({{{"vertices", json::array({{0, 0}, {1000, 0}, {1000, 1000}})}, {"closed", true}}})}});
  json c = new_case("案件");
  add_project(c, a);
  add_project(c, b);
  // A path that does not exist can be added; whether the file is there is looked at when the case
  // is summarized.
  add_project(c, (folder / "gone.dxfprj").string(), "A");
  ::mkfifo((folder / "pipe.dxfprj").c_str(), 0600);
  // Opening a pipe for reading waits for a writer, and none ever comes. The summary has to look at
  // the kind of file before opening it, or this test would hang.
  add_project(c, (folder / "pipe.dxfprj").string());
  const json s = summarize_case(c);
  ASSERT_EQ(s["projects"].size(), 2u);
  EXPECT_EQ(s["projects"][1]["label"], "A (2)");
  EXPECT_EQ(s["missing"].size(), 2u) << "a missing file and a pipe, which is no regular file";
  ASSERT_EQ(s["by_group"].size(), 3u);
  EXPECT_EQ(s["by_group"][0]["deduct"], true);
  EXPECT_EQ(s["by_group"][1]["deduct"], false);
  EXPECT_EQ(s["by_group"][2]["kind"], "manual");
  EXPECT_EQ(s["by_group"][2]["area_m2"], 0.5);
  EXPECT_EQ(s["total_m2"], 1.5) << "−1 + 2 + 0.5";
  // Row 0 is the header, rows 1 to 3 are the three groups and row 4 is the total. Columns 3 and 4
  // belong to the two projects, column 5 to their sum.
  const TableRows rows = case_rows_for_export(s);
  EXPECT_EQ(std::get<std::string>(rows[0][3]), "A(m²)");
  EXPECT_EQ(std::get<std::string>(rows[0][4]), "A (2)(m²)");
  EXPECT_EQ(std::get<std::string>(rows[1][2]), "差引(−)");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rows[1][4])) << "the second project lacks the deduct group";
  EXPECT_EQ(std::get<std::string>(rows[4][0]), "合計");
  EXPECT_EQ(std::get<double>(rows[4][5]), 1.5);

  // With no projects there are no project columns either, so the sum moves to column 3, and only
  // the header and the total remain.
  const TableRows empty = case_rows_for_export(summarize_case(new_case()));
  ASSERT_EQ(empty.size(), 2u);
  EXPECT_EQ(std::get<double>(empty[1][3]), 0.0);
}

}  // namespace
}  // namespace korvane
