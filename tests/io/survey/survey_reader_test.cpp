/*
 * Survey files are written byte for byte into a temporary folder and read back as parcels. The
 * format may show in the extension or in the content, and the encoding may be cp932 or UTF-8 with
 * a byte order mark. The areas are simple enough to check by hand, and unreadable paths must
 * throw.
 */
#include "io/survey/survey_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace korvane;
namespace fs = std::filesystem;

namespace {

class SurveyReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "korvane_survey_XXXXXX").string();
    // mkdtemp writes the final name over the X characters, so it needs the mutable buffer, and
    // dir_ can be set only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  fs::path dir_;
};

}  // namespace

TEST_F(SurveyReaderTest, Cp932SimaByExtension) {
  // "敷地" as the parcel name and point names in cp932 bytes.
  const std::string sjis_site = "\x95\x7E\x92\x6E";
  // The four points are the corners of a 10 by 10 square, hence the area of 100.
  const std::string bytes = "Z00,x\r\nA01,1,K1,0,0\r\nA01,2,K2,10,0\r\nA01,3,K3,10,10\r\nA01,4,K4,0,10\r\n"
                            "D00,1," + sjis_site + "\r\nB01,1\r\nB01,2\r\nB01,3\r\nB01,4\r\nD99\r\n";
  auto parcels = read_survey_file(write("site.SIM", bytes));
  ASSERT_EQ(parcels.size(), 1u);
  EXPECT_EQ(parcels[0].name, "敷地");
  EXPECT_DOUBLE_EQ(parcels[0].area_m2(), 100.0);
}

TEST_F(SurveyReaderTest, SimaBySignatureAndCsvWithBom) {
  // The extension says nothing here, so the A01 records must give the format away. The triangle is
  // half of a 10 by 10 square.
  auto sima = read_survey_file(write("coords.txt", "A01,1,a,0,0\nA01,2,b,0,10\nA01,3,c,10,10\n"));
  ASSERT_EQ(sima.size(), 1u);
  EXPECT_DOUBLE_EQ(sima[0].area_m2(), 50.0);

  auto csv = read_survey_file(write("pts.csv", "\xEF\xBB\xBF点名\tX\tY\nA\t0\t0\nB\t10\t0\nC\t10\t10\nD\t0\t10\n"));
  ASSERT_EQ(csv.size(), 1u);
  // The heading row must not become a point, even with the byte order mark in front of it.
  EXPECT_EQ(csv[0].point_names.front(), "A");
  EXPECT_DOUBLE_EQ(csv[0].area_m2(), 100.0);

  // An empty file is no error; it just holds no parcels.
  EXPECT_TRUE(read_survey_file(write("empty.csv", "")).empty());
}

TEST_F(SurveyReaderTest, MissingFileOrFolderRaises) {
  EXPECT_THROW(read_survey_file(dir_ / "nope.csv"), SurveyReadError);
  EXPECT_THROW(read_survey_file(dir_), SurveyReadError);
}
