/*
 * Checks that comparing two drawings notices changes visible only in the source DXF records. Small
 * DXF files are written to a temporary folder, loaded with load_drawing, and passed to
 * diff_entities with and without a DxfCompareSource. The source looks up a loaded entity's record
 * for its definition points and closed flag, so the loaded results must stay alive while it is
 * used.
 */
#include "io/reader/dxf_compare_source.h"

#include "io/reader/drawing_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Builds a line, a dimension and a closed square. Just group 13 of the dimension depends on the
// argument, so two files differ in that one definition point and nowhere else.
std::string dimension_dxf(double defpoint2_x) {
  std::string d = "  0\nSECTION\n  2\nENTITIES\n";
  d += "  0\nLINE\n  5\n20\n  8\n0\n 10\n0\n 20\n-100\n 11\n900\n 21\n-100\n";
  d += "  0\nDIMENSION\n  5\n21\n  8\nDIM\n  2\n*D1\n 10\n1000\n 20\n500\n 11\n500\n 21\n520\n 70\n32\n";
  d += " 13\n" + std::to_string(defpoint2_x) + "\n 23\n0\n 14\n1000\n 24\n0\n";
  d += "  0\nLWPOLYLINE\n  5\n22\n  8\n0\n 90\n4\n 70\n1\n";
  d += " 10\n0\n 20\n0\n 10\n100\n 20\n0\n 10\n100\n 20\n100\n 10\n0\n 20\n100\n";
  d += "  0\nENDSEC\n  0\nEOF\n";
  return d;
}

class DxfCompareSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("korvane_cmp_src_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(DxfCompareSourceTest, MovedDefinitionPointMakesTheDimensionDiffer) {
  DxfLoadResult a = load_drawing(write("old.dxf", dimension_dxf(0)));
  DxfLoadResult b = load_drawing(write("new.dxf", dimension_dxf(50)));
  DxfLoadResult c = load_drawing(write("same.dxf", dimension_dxf(0)));
  DxfCompareSource src;
  drawing_compare::DiffOptions opt;
  // The options hold a plain pointer, so src has to outlive the comparisons.
  opt.source = &src;

  auto r = drawing_compare::diff_entities(a.entities, b.entities, opt);
  // A changed figure is reported as a pair: the old dimension as removed and the new one as added.
  ASSERT_EQ(r.removed.size(), 1u);
  ASSERT_EQ(r.added.size(), 1u);
  EXPECT_EQ(r.removed[0]->entity_type, "DIMENSION");
  EXPECT_EQ(r.added[0]->entity_type, "DIMENSION");
  EXPECT_GE(r.same, 1);  // the line at least

  // Without the source only the insertion point counts, and the move is missed.
  EXPECT_TRUE(drawing_compare::diff_entities(a.entities, b.entities).added.empty());

  auto same = drawing_compare::diff_entities(a.entities, c.entities, opt);
  EXPECT_TRUE(same.added.empty());
  EXPECT_TRUE(same.removed.empty());

  // The extras: the definition points present, then "type bits|override".
  for (const auto& e : a.entities) {
    if (e->entity_type != "DIMENSION") continue;
    auto ex = src.raw_extras(*e);
    ASSERT_EQ(ex.points.size(), 3u);
    // Groups 10 and 20 come first, then groups 13 and 23.
    EXPECT_EQ(ex.points[0], (PointF{1000, 500}));
    EXPECT_EQ(ex.points[1], (PointF{0, 0}));
    EXPECT_EQ(ex.text, "0|");
  }
  for (const auto& e : a.entities)
    if (e->entity_type == "LWPOLYLINE") EXPECT_EQ(src.source_closed(*e), std::optional<bool>(true));
  DrawingEntity orphan("LWPOLYLINE", 1);
  // An entity built by hand has no source record: the closed flag is then unknown rather than
  // false, and the extras are empty.
  EXPECT_FALSE(src.source_closed(orphan));
  EXPECT_TRUE(src.raw_extras(orphan).points.empty());
}

}  // namespace
}  // namespace korvane
