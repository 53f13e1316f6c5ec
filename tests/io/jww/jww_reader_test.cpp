// Reading JWW files into DXF documents of our DXF library.
#include "io/jww/jww_reader.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_writer.h"
#include "io/jww/jww_parser.h"
#include "io/jww/jww_styles.h"
#include "support/scoped_env.h"
#include "support/jww_archive_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <fstream>

namespace korvane::jww {
namespace {

using korvane::testing::JwwArchiveWriter;
using korvane::testing::ScopedEnv;

std::string data_file(const std::string& name) {
  return (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "jww" / name).string();
}

// Only the number of entities per type is kept, so comparing two results ignores order and
// geometry.
std::map<std::string, int> types_in(const std::vector<dxf::Entity*>& entities) {
  std::map<std::string, int> out;
  for (const dxf::Entity* e : entities) {
    ++out[e->type()];
  }
  return out;
}

// The first match is returned. The fallback text keeps an absent variable apart from one that
// exists with an empty value.
std::string custom_var(const dxf::Document& doc, const std::string& tag) {
  for (const auto& [t, v] : doc.custom_vars()) {
    if (t == tag) {
      return v;
    }
  }
  return "(missing)";
}

// Only counts that stand for entities in the drawing are added. Skipped hidden records and
// exploded references are left out, so the sum can be compared with the modelspace size.
long long drawn(const ConversionCounts& c) {
  return c.lines + c.arcs + c.circles + c.ellipses + c.points + c.texts + c.solids + c.inserts;
}

// Each sample drawing comes out whole and survives a write and a re-read.
TEST(ReadJww, SampleDrawingsRoundTrip) {
  for (const char* name : {"Test1.jww", "Test2.jww", "Test3.jww", "Test4.jww", "Test5.jww", "Test6.jww", "Test7.jww"}) {
    SCOPED_TRACE(name);
    // The two flags are exploding blocks and respecting visibility. With both false, references
    // stay and hidden records are read too, which the custom variable below reports as "read".
    const auto doc = read_jww(data_file(name), false, false);
    const auto stats = jww_stats(*doc);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->version, 600u);
    EXPECT_EQ(static_cast<long long>(doc->modelspace().size()), drawn(stats->converted));
    EXPECT_EQ(custom_var(*doc, "PELMORA_JWW_VERSION"), "600");
    EXPECT_EQ(custom_var(*doc, "KORVANE_JWW_HIDDEN"), "read");
    for (const dxf::Entity* e : doc->modelspace()) {
      // The layer group must be recoverable from the layer name, so a name that does not encode
      // one fails here.
      ASSERT_TRUE(glayer_of_layer_name(e->layer()).has_value()) << e->layer();
    }
    const auto back = dxf::Document::read_string(dxf::to_dxf_string(*doc));
    EXPECT_EQ(types_in(back->modelspace()), types_in(doc->modelspace()));
    // The record lives on the in-memory document only.
    EXPECT_FALSE(jww_stats(*back).has_value());
  }
}

// Coordinates are real-size millimetres with the paper's lower-left corner
// at the origin: the sample drawings lie on their paper times the main scale.
TEST(ReadJww, SampleDrawingsLieOnTheirPaper) {
  struct Case {
    const char* file;
    double main_scale;
    long long hidden;
  };
  const Case cases[] = {{"Test1.jww", 100, 0}, {"Test2.jww", 100, 0}, {"Test3.jww", 200, 0},
                        {"Test4.jww", 200, 0}, {"Test5.jww", 200, 0}, {"Test6.jww", 200, 1389}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Visibility is respected this time, so hidden records are skipped and counted. Test6.jww is
    // the only case with a number other than 0.
    const auto doc = read_jww(data_file(c.file), false, true);
    const JwwStats s = *jww_stats(*doc);
    EXPECT_EQ(s.main_scale, c.main_scale);
    EXPECT_EQ(s.converted.hidden_skipped, c.hidden);
    EXPECT_EQ(s.hidden.entities, c.hidden);
    // Paper size times main scale gives the extent in real millimetres: an A3 sheet at 1:100 would
    // be 42000 by 29700.
    const double w = s.paper.first * s.main_scale;
    const double h = s.paper.second * s.main_scale;
    int lines = 0;
    for (const dxf::Entity* e : doc->modelspace()) {
      if (e->type() == "LINE") {
        const dxf::Line l = dxf::line_of(*e);
        for (const dxf::Vec3& p : {l.start, l.end}) {
          EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x <= w && p.y <= h) << p.x << ", " << p.y;
        }
        ++lines;
      }
    }
    // Without this check a drawing that came out with no lines would pass the bounds test above.
    EXPECT_GT(lines, 0);
    // Written and read back, the header keeps units and line-type scale.
    const auto back = dxf::Document::read_string(dxf::to_dxf_string(*doc));
    EXPECT_EQ(back->header_double("$LTSCALE"), c.main_scale);
    // In DXF, unit code 4 means millimetres.
    EXPECT_EQ(back->header_double("$INSUNITS"), 4.0);
    // The cast matters: std::to_string on the double would give "100.000000" instead of "100".
    EXPECT_EQ(custom_var(*back, "KORVANE_JWW_MAIN_SCALE"), "1:" + std::to_string(static_cast<int>(c.main_scale)));
  }
}

// A line drawn in Jw_cad on A1 paper at 1/1 lands where Jw_cad's own DXF
// export puts it: the paper's lower-left corner is the origin.
TEST(ReadJww, LineLandsWhereJwCadsOwnExportPutsIt) {
  const auto exported = dxf::Document::read_file(
      (std::filesystem::path(KORVANE_TEST_DATA_DIR) / "dxf" / "q002rt.dxf").string(), {"cp932"});
  const auto exported_lines = exported->modelspace();
  ASSERT_EQ(exported_lines.size(), 1u);
  const dxf::Line want = dxf::line_of(*exported_lines[0]);

  QTemporaryDir dir;
  JwwArchiveWriter w(600);
  w.zumen = 1;  // A1
  // The name is set so that the resulting layer name can equal the one in the exported file.
  w.groups[0].lay_names[0] = "0";
  w.header();
  w.count(1);
  // JWW coordinates start at the middle of the sheet. A1 is 841 by 594, so at 1/1 the point (1, 2)
  // moves by 420.5 and 297 to (421.5, 299), and the other end to (441.5, 299).
  w.object(Sen{Base{}, 1, 2, 21, 2});
  w.count(0);
  const std::string path = (dir.path() + "/q002.jww").toStdString();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is read.
  std::ofstream(path, std::ios::binary) << w.bytes();

  const auto doc = read_jww(path, false, true);
  ASSERT_EQ(doc->modelspace().size(), 1u);
  const dxf::Entity& e = *doc->modelspace()[0];
  EXPECT_EQ(e.layer(), exported_lines[0]->layer());
  const dxf::Line got = dxf::line_of(e);
  EXPECT_NEAR(got.start.x, want.start.x, 1e-4);
  EXPECT_NEAR(got.start.y, want.start.y, 1e-4);
  EXPECT_NEAR(got.end.x, want.end.x, 1e-4);
  EXPECT_NEAR(got.end.y, want.end.y, 1e-4);
}

// The arcs of the sample drawings (rounded corners of site lines) meet the
// lines they round off: start angle, tilt and sweep are read the right way.
TEST(ReadJww, SampleArcsMeetTheirLines) {
  for (const char* name : {"Test1.jww", "Test2.jww", "Test3.jww", "Test4.jww"}) {
    SCOPED_TRACE(name);
    const auto doc = read_jww(data_file(name), false, true);
    std::vector<dxf::Vec3> ends;
    std::vector<dxf::Arc> arcs;
    for (const dxf::Entity* e : doc->modelspace()) {
      if (e->type() == "LINE") {
        const dxf::Line l = dxf::line_of(*e);
        ends.push_back(l.start);
        ends.push_back(l.end);
      } else if (e->type() == "ARC") {
        arcs.push_back(dxf::arc_of(*e));
      }
    }
    ASSERT_FALSE(arcs.empty());
    for (const dxf::Arc& a : arcs) {
      bool meets = false;
      // It is enough that one end of the arc lies within 1 mm of a line's end. DXF angles are in
      // degrees and are converted before the end point is computed.
      for (const double deg : {a.start_angle, a.end_angle}) {
        const double t = deg * std::numbers::pi / 180.0;
        const double x = a.center.x + a.radius * std::cos(t);
        const double y = a.center.y + a.radius * std::sin(t);
        for (const dxf::Vec3& p : ends) {
          meets = meets || std::hypot(p.x - x, p.y - y) < 1.0;
        }
      }
      EXPECT_TRUE(meets) << a.center.x << ", " << a.center.y << " r " << a.radius;
    }
  }
}

TEST(ReadJww, BlocksKeptOrExploded) {
  const auto kept = read_jww(data_file("blocks/2blocks.jww"), false, true);
  EXPECT_EQ(types_in(kept->modelspace())["INSERT"], 2);
  // A block's name is built from its number, padded to four digits, and its own name, so equal
  // names with different numbers stay distinct.
  ASSERT_NE(kept->block("JWW_0000_2lines"), nullptr);
  EXPECT_EQ(kept->block("JWW_0000_2lines")->live_entities().size(), 2u);
  ASSERT_NE(kept->block("JWW_0001_2circles"), nullptr);
  EXPECT_EQ(custom_var(*kept, "PELMORA_JWW_BLOCKS"), "kept");

  const auto exploded = read_jww(data_file("blocks/2blocks.jww"), true, true);
  const auto s = jww_stats(*exploded);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->converted.exploded, 2);
  EXPECT_EQ(types_in(exploded->modelspace()).count("INSERT"), 0u);
  // Two references go and two blocks of two entities each come in their place, hence minus 2 plus
  // 4.
  EXPECT_EQ(exploded->modelspace().size(), kept->modelspace().size() - 2 + 4);
  EXPECT_EQ(exploded->block("JWW_0000_2lines"), nullptr);
  EXPECT_EQ(custom_var(*exploded, "PELMORA_JWW_BLOCKS"), "exploded");
}

// 3blocks.jww is non_block.jww with its lines and circles gathered into one
// block: exploded, it gives the same geometry, so block contents in paper
// millimetres come out at the main scale like top-level records.
TEST(ReadJww, ExplodedBlockGivesTheSameGeometryAsTheDrawingWithoutIt) {
  // Entities are listed in drawing order and later compared index by index, so exploding must keep
  // the order of the block's contents. A circle fills its fourth place with 0 to fit the same
  // array.
  auto geometry = [](const std::string& file) {
    std::vector<std::array<double, 4>> out;
    const auto doc = read_jww(data_file(file), true, true);
    for (const dxf::Entity* e : doc->modelspace()) {
      if (e->type() == "LINE") {
        const dxf::Line l = dxf::line_of(*e);
        out.push_back({l.start.x, l.start.y, l.end.x, l.end.y});
      } else if (e->type() == "CIRCLE") {
        const dxf::Circle c = dxf::circle_of(*e);
        out.push_back({c.center.x, c.center.y, c.radius, 0.0});
      }
    }
    return out;
  };
  const auto plain = geometry("blocks/non_block.jww");
  const auto exploded = geometry("blocks/3blocks.jww");
  ASSERT_EQ(plain.size(), 6u);
  // Equal sizes are asserted first because the loop below indexes both lists with one counter.
  ASSERT_EQ(exploded.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(exploded[i][k], plain[i][k], 1e-6) << i << " " << k;
    }
  }
}

TEST(ReadJww, EnvironmentChoicesAreComparedExactly) {
  QTemporaryDir dir;
  JwwArchiveWriter w(600);
  // State 0 hides group 5. One of the two lines lies on it, so the modelspace size alone tells
  // whether hidden records were read.
  w.groups[5].state = 0;
  w.header();
  w.count(2);
  Base hidden;
  hidden.glayer = 5;
  w.object(Sen{hidden, 0, 0, 1, 1});
  w.object(Sen{Base{}, 0, 0, 2, 2});
  w.count(0);
  const std::string path = (dir.path() + "/hidden.jww").toStdString();
  std::ofstream(path, std::ios::binary) << w.bytes();

  ScopedEnv env;
  // Both variables are cleared so that values from the surrounding environment cannot decide the
  // default case.
  env.unset("KORVANE_JWW_READ_HIDDEN");
  env.unset("KORVANE_JWW_EXPLODE_BLOCKS");
  auto doc = read_jww(path);
  EXPECT_EQ(doc->modelspace().size(), 1u);
  EXPECT_TRUE(jww_stats(*doc)->respect_visibility);
  EXPECT_EQ(jww_stats(*doc)->hidden.groups, std::vector<int>{5});

  env.set("KORVANE_JWW_READ_HIDDEN", "yes");
  doc = read_jww(path);
  EXPECT_EQ(doc->modelspace().size(), 2u);
  EXPECT_FALSE(jww_stats(*doc)->respect_visibility);
  EXPECT_EQ(custom_var(*doc, "KORVANE_JWW_HIDDEN"), "read");
  // Read hidden, the hidden group's layer is switched off.
  const dxf::Entity* layer = doc->layer("_5-0_");
  ASSERT_NE(layer, nullptr);
  // DXF switches a layer off by a negative colour number in group code 62. The sign has to survive
  // writing and reading, while the visible layer stays positive.
  EXPECT_LT(layer->get_int(62), 0);
  const auto back = dxf::Document::read_string(dxf::to_dxf_string(*doc));
  ASSERT_NE(back->layer("_5-0_"), nullptr);
  EXPECT_LT(back->layer("_5-0_")->get_int(62), 0);
  EXPECT_GT(back->layer("_0-0_")->get_int(62), 0);
  // A choice of the caller wins over the variable.
  EXPECT_EQ(read_jww(path, std::nullopt, true)->modelspace().size(), 1u);

  // "TRUE" is not an accepted spelling, so the default applies and the hidden line is skipped. The
  // block variable behaves the same way: "TRUE" keeps blocks and "1" explodes them.
  env.set("KORVANE_JWW_READ_HIDDEN", "TRUE");
  EXPECT_EQ(read_jww(path)->modelspace().size(), 1u);

  env.set("KORVANE_JWW_EXPLODE_BLOCKS", "TRUE");
  EXPECT_EQ(custom_var(*read_jww(path), "PELMORA_JWW_BLOCKS"), "kept");
  env.set("KORVANE_JWW_EXPLODE_BLOCKS", "1");
  EXPECT_EQ(custom_var(*read_jww(path), "PELMORA_JWW_BLOCKS"), "exploded");
}

TEST(ReadJww, PenColoursAndErrors) {
  const auto doc = read_jww(data_file("Test2.jww"), false, true);
  const auto pens = jww_pen_aci(*doc);
  ASSERT_TRUE(pens.has_value());
  EXPECT_EQ(pens->size(), 9u);
  for (const auto& [pen, aci] : *pens) {
    // Colour 7 is shown black or white depending on the background, so no pen may be mapped to it.
    EXPECT_NE(aci, 7) << pen;
  }
  EXPECT_THROW(read_jww(data_file("missing.jww")), DrawingFileError);
  QTemporaryDir dir;
  const std::string bad = (dir.path() + "/bad.jww").toStdString();
  // The file holds the 8-byte signature and nothing more. It passes as JWW and then fails where
  // the header should continue, giving a JwwError and not the file error of a missing path.
  std::ofstream(bad) << "JwwData.";
  EXPECT_THROW(read_jww(bad), JwwError);
}

TEST(ReadJww, NearestAciLeavesOutSeven) {
  EXPECT_EQ(nearest_aci(Color{255, 0, 0}), 1);
  EXPECT_EQ(nearest_aci(Color{0, 0, 255}), 5);
  // White and black must each go to another index than 7, the one that would otherwise stand for
  // them.
  EXPECT_NE(nearest_aci(Color{255, 255, 255}), 7);
  EXPECT_NE(nearest_aci(Color{0, 0, 0}), 7);
  EXPECT_EQ(nearest_aci(Color{0, 0, 0}), nearest_aci(Color{0, 0, 0}));
}

}  // namespace
}  // namespace korvane::jww
