// Counting block references and texts on small drawings built in code.
#include "io/tools/symbol_count.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using dxf::Vec3;

class SymbolCountTest : public ::testing::Test {
 protected:
  // A test may replace this document, as the grid test does for each case. The helpers below work
  // on whichever one is current.
  std::shared_ptr<dxf::Document> doc = dxf::create_document();

  dxf::Block& block(const std::string& name) {
    dxf::Block* b = dxf::add_block(*doc, name);
    // Every block holds a line so it is a real drawing piece.
    dxf::add_entity_to_block(*doc, *b, dxf::make_line(*doc, {0, 0, 0}, {10, 0, 0}));
    return *b;
  }
  // The layer name is only written on the reference; no layer entry is made for it. The block need
  // not exist either, which lets a test place a dangling reference.
  dxf::Entity* place(const std::string& name, double x, double y, const std::string& layer = "0") {
    dxf::EntityAttribs a;
    a.layer = layer;
    return dxf::add_entity(*doc, dxf::make_insert(*doc, name, {x, y, 0}, 1, 1, 0, a));
  }
  dxf::Entity* place_in(dxf::Block& parent, const std::string& name, double x, double y,
                        const std::string& layer = "0") {
    dxf::EntityAttribs a;
    a.layer = layer;
    return dxf::add_entity_to_block(*doc, parent, dxf::make_insert(*doc, name, {x, y, 0}, 1, 1, 0, a));
  }
  // Marks an anonymous block as an instance of the dynamic block `source`.
  void link_dynamic(dxf::Block& anon, const dxf::Block& source) {
    // The link sits on the block record, not on the block itself: extended data under the
    // application name, ending with the handle of the source block's record.
    dxf::Entity* record = doc->by_handle(anon.record_handle);
    // A failed ASSERT in a helper leaves only the helper, so the calling test would still run on.
    ASSERT_TRUE(record);
    auto tags = record->tags();
    tags.push_back({1001, "AcDbBlockRepBTag"});
    tags.push_back({1070, "1"});
    tags.push_back({1005, dxf::format_handle(source.record_handle)});
    record->replace_tags(tags);
  }
  // The result points into the given rows, so they must outlive it. It is null when the block has
  // no row, which the tests use to show that something was not counted.
  const SymbolBlockRow* row(const std::vector<SymbolBlockRow>& rows, const std::string& name) {
    for (const auto& r : rows)
      if (r.name == name) return &r;
    return nullptr;
  }
};

TEST_F(SymbolCountTest, AnonymousBlocksCountOnlyAsInstancesOfTheirDynamicBlock) {
  dxf::Block& door = block("DOOR");
  dxf::Block& u12 = block("*U12");
  dxf::Block& u13 = block("*U13");
  block("*U14");  // no link
  link_dynamic(u12, door);
  link_dynamic(u13, door);
  place("*U12", 0, 0);
  place("*U13", 10, 0);
  place("*U14", 20, 0);
  const auto rows = count_inserts(doc.get());
  // Both linked blocks end up in one row under the name of their source. *U14 has no link and gets
  // no row, not even under its own name.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "DOOR");
  EXPECT_EQ(rows[0].category, "ドア");
  EXPECT_EQ(rows[0].count, 2);
  EXPECT_EQ(rows[0].points, (std::vector<PointF>{{0, 0}, {10, 0}}));
  // Nested counting was not asked for, so the field has no value, which is different from a nested
  // count of 0.
  EXPECT_FALSE(rows[0].nested);
}

// What the canvas shows is counted: the canvas draws layers the file turned
// off or froze, so they count; layers hidden on the canvas do not, and the
// count says how many it left out on which layers.
TEST_F(SymbolCountTest, CountsWhatTheCanvasShowsAndTellsWhatItLeftOut) {
  block("SW");
  dxf::Block& xref = block("XREF_PLAN");
  // Bit 4 of the block flags marks an external reference, and such a block gets no row.
  xref.block->set_int(70, 4);
  dxf::add_layer(*doc, "OFFLAYER", 7, "Continuous", /*on=*/false);
  // Bit 1 of the layer flags means frozen.
  dxf::add_layer(*doc, "FROZEN")->set_int(70, 1);
  dxf::add_layer(*doc, "Electric");
  place("SW", 0, 0);
  place("SW", 1, 0, "OFFLAYER");
  place("SW", 2, 0, "FROZEN");
  place("SW", 3, 0, "Electric");
  place("SW", 4, 0, "electric");  // same layer in other letter case
  // No block of this name is defined, so the reference is passed over.
  place("NOWHERE", 5, 0);
  place("XREF_PLAN", 6, 0);
  SymbolLeftOut left;
  const auto all = count_inserts(doc.get(), std::nullopt, {}, false, &left);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].count, 5);
  // The layers are listed as each reference spells them, so the two spellings of one layer stay
  // apart here even though hiding treats them alike.
  EXPECT_EQ(all[0].layers, (std::map<std::string, long long>{
                               {"0", 1}, {"OFFLAYER", 1}, {"FROZEN", 1}, {"Electric", 1}, {"electric", 1}}));
  EXPECT_TRUE(left.hidden_layers.empty());
  const auto hidden = count_inserts(doc.get(), std::nullopt, {"ELECTRIC"}, false, &left);
  ASSERT_EQ(hidden.size(), 1u);
  // Of the five references, the two on the electric layer drop out.
  EXPECT_EQ(hidden[0].count, 3) << "a layer hidden in other letter case is hidden";
  EXPECT_EQ(left.hidden_layers, (std::map<std::string, long long>{{"Electric", 1}, {"electric", 1}}));
  // A region leaves out only the hidden references inside it.
  count_inserts(doc.get(), std::vector<PointF>{{2.5, -1}, {3.5, -1}, {3.5, 1}, {2.5, 1}}, {"ELECTRIC"}, false, &left);
  // Only the reference at x = 3 lies between 2.5 and 3.5; the one at x = 4 is outside. The same
  // struct was filled by the call before, so this also shows that each call starts the tally
  // afresh.
  EXPECT_EQ(left.hidden_layers, (std::map<std::string, long long>{{"Electric", 1}}));
}

TEST_F(SymbolCountTest, MultipleInsertsCountOncePerDistinctGridPosition) {
  block("WIN");
  struct Case {
    double col_spacing, row_spacing;
    long long expected;
  };
  // The grid has 2 columns and 3 rows. With both spacings set there are 6 positions; with a row
  // spacing of 0 the three rows fall together and leave 2; with no spacing at all just 1 is left.
  for (const Case c : {Case{100, 50, 6}, Case{100, 0, 2}, Case{0, 0, 1}}) {
    // A new document for each case keeps the references of earlier cases out of the count, and the
    // block has to be defined in it again.
    doc = dxf::create_document();
    block("WIN");
    dxf::Entity* e = place("WIN", 0, 0);
    e->set_int(70, 2);  // columns
    e->set_int(71, 3);  // rows
    e->set_double(44, c.col_spacing);
    e->set_double(45, c.row_spacing);
    const auto rows = count_inserts(doc.get());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, c.expected) << c.col_spacing << " " << c.row_spacing;
  }
}

TEST_F(SymbolCountTest, GridOffsetsTurnWithTheReferenceButAreNeverScaled) {
  block("WIN");
  dxf::Entity* e = dxf::add_entity(*doc, dxf::make_insert(*doc, "WIN", {10, 0, 0}, 5, 5, 90));
  e->set_int(70, 2);
  e->set_double(44, 100);
  // The column offset of 100 turned by 90 degrees points along y, so the second position is (10,
  // 100). Multiplied by the block scale of 5 it would land at y = 500.
  const auto rows = count_inserts(doc.get());
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].points.size(), 2u);
  EXPECT_NEAR(rows[0].points[1].x, 10, 1e-9);
  EXPECT_NEAR(rows[0].points[1].y, 100, 1e-9);
}

TEST_F(SymbolCountTest, AMirroredExtrusionCountsAtTheMirroredX) {
  block("DOOR");
  dxf::Entity* e = place("DOOR", 30, 5);
  // With the extrusion along -Z the entity's own x axis runs against the world's, so x = 30 is at
  // -30 in the drawing while y stays the same.
  e->set_point(210, {0, 0, -1});
  const auto rows = count_inserts(doc.get());
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].points.size(), 1u);
  EXPECT_NEAR(rows[0].points[0].x, -30, 1e-9);
  EXPECT_NEAR(rows[0].points[0].y, 5, 1e-9);
}

TEST_F(SymbolCountTest, RegionCountsOnItsEdgesAndVerticesWithOrWithoutClosingPoint) {
  block("DOOR");
  place("DOOR", 50, 50);   // inside
  place("DOOR", 100, 30);  // on the right edge
  place("DOOR", 0, 0);     // on a vertex
  place("DOOR", 150, 50);  // outside
  const std::vector<PointF> room{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  std::vector<PointF> closed = room;
  closed.push_back(room[0]);
  for (const auto& region : {room, closed}) {
    const auto rows = count_inserts(doc.get(), region);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].count, 3);
  }
  // Two points enclose no area, so nothing is counted, although the references at (0, 0) and (50,
  // 50) lie on the line between them.
  EXPECT_TRUE(count_inserts(doc.get(), std::vector<PointF>{{0, 0}, {100, 100}}).empty());
}

TEST_F(SymbolCountTest, NestedCountingWalksUnitsWithLayersAndWithoutCycles) {
  dxf::add_layer(*doc, "HIDDEN");
  block("DOOR");
  block("SINK");
  block("BED");
  dxf::Block& unit = block("UNIT");
  place_in(unit, "DOOR", 1, 0);
  place_in(unit, "DOOR", 2, 0);
  place_in(unit, "DOOR", 3, 0);
  // The hidden layer is on the reference inside the unit, not on the unit itself, so the walk has
  // to check layers at each level.
  place_in(unit, "SINK", 0, 5, "HIDDEN");  // skipped with what it holds
  dxf::Block& loop = block("LOOP");
  place_in(loop, "LOOP", 0, 0);  // contains itself
  place_in(loop, "BED", 0, 0);
  dxf::Block& hidden_parent = block("STORE");
  place_in(hidden_parent, "BED", 0, 0);  // on "0": takes the parent's hidden layer
  place("UNIT", 100, 0);
  place("UNIT", 200, 0);
  place("LOOP", 0, 500);
  place("STORE", 0, 900, "HIDDEN");

  const auto flat = count_inserts(doc.get());
  EXPECT_FALSE(row(flat, "DOOR")) << "without nested counting doors inside units are not seen";

  // HIDDEN is hidden on the canvas.
  const auto rows = count_inserts(doc.get(), std::nullopt, {"HIDDEN"}, true);
  const SymbolBlockRow* door = row(rows, "DOOR");
  ASSERT_TRUE(door);
  EXPECT_EQ(door->count, 0);
  // Two units with three doors each make 6. None was placed directly in modelspace, so the plain
  // count stays 0 and the row exists for its nested doors alone.
  EXPECT_EQ(door->nested.value_or(-1), 6);
  ASSERT_EQ(door->nested_points.size(), 6u);
  // Nested positions are given in drawing coordinates: 100 + 1 for the first door of the first
  // unit and 200 + 3 for the last door of the second.
  EXPECT_EQ(door->nested_points[0], (PointF{101, 0}));
  EXPECT_EQ(door->nested_points[5], (PointF{203, 0}));
  EXPECT_FALSE(row(rows, "SINK"));
  const SymbolBlockRow* loop_row = row(rows, "LOOP");
  ASSERT_TRUE(loop_row);
  EXPECT_EQ(loop_row->count, 1);
  EXPECT_EQ(loop_row->nested.value_or(-1), 0) << "a block inside itself is neither counted nor entered";
  const SymbolBlockRow* bed = row(rows, "BED");
  ASSERT_TRUE(bed);
  EXPECT_EQ(bed->nested.value_or(-1), 1) << "only the bed inside LOOP; STORE's is on the hidden layer";
  // The order follows the direct count: UNIT with 2 stands before DOOR, whose 6 are all nested.
  EXPECT_EQ(rows[0].name, "UNIT") << "most counted first";
}

TEST_F(SymbolCountTest, NestedWalkStopsBelowEightLevels) {
  for (int i = 0; i <= 10; ++i) block("L" + std::to_string(i));
  // Each block holds the next one, so the chain goes from L0 in modelspace down to L10.
  for (int i = 0; i < 10; ++i) place_in(*doc->block("L" + std::to_string(i)), "L" + std::to_string(i + 1), 0, 0);
  place("L0", 0, 0);
  const auto rows = count_inserts(doc.get(), std::nullopt, {}, true);
  long long nested = 0;
  for (const auto& r : rows) nested += r.nested.value_or(0);
  // L1 to L8 are counted once each. L0 is a direct reference, and L9 and L10 lie below the limit.
  EXPECT_EQ(nested, 8);
  EXPECT_FALSE(row(rows, "L9"));
}

TEST_F(SymbolCountTest, TextPatternsMatchWholeTextsExactlyOrAsExpressions) {
  auto text = [&](const std::string& s, double x, double y) { dxf::add_entity(*doc, dxf::make_text(*doc, {x, y, 0}, s)); };
  text("SW", 0, 0);
  text("ＳＷ", 1, 0);
  text("sw", 2, 0);
  text("SW1", 3, 0);
  text("SW12", 4, 0);
  text("◎", 5, 0);
  text("SW(", 6, 0);
  // The insertion point (7, 0) and the alignment point (70, 1) are far apart, so the reported
  // position shows which of them was used.
  dxf::add_entity(*doc, dxf::make_text(*doc, {7, 0, 0}, "SW", {.halign = 1, .align_point = Vec3{70, 1, 0}}));
  const auto rows = count_texts(doc.get(), {"SW", "SW[0-9]*", "SW(", "◎", "ZZ"});
  // There is one row for each pattern, in the order given, and a pattern without a match keeps its
  // row.
  ASSERT_EQ(rows.size(), 5u);
  // Full-width letters equal the normal ones, but lower case does not equal upper case, so "sw" is
  // left out.
  EXPECT_EQ(rows[0].count, 3);  // SW, ＳＷ, the aligned SW
  EXPECT_EQ(rows[0].points.back(), (PointF{70, 1})) << "an aligned TEXT stands at its second point";
  // The expression has to cover the whole text, so "SW(" does not match: its bracket is left over.
  EXPECT_EQ(rows[1].count, 5);  // SW, ＳＷ, SW1, SW12, aligned SW
  EXPECT_EQ(rows[2].count, 1) << "an invalid expression counts only equal texts";
  EXPECT_EQ(rows[3].count, 1);
  EXPECT_EQ(rows[4].count, 0);
  EXPECT_EQ(rows[4].pattern, "ZZ");
  const auto in_region = count_texts(doc.get(), {"SW"}, std::vector<PointF>{{-1, -1}, {1.5, -1}, {1.5, 1}, {-1, 1}});
  // Only the texts at x = 0 and x = 1 are inside; the aligned one counts at x = 70.
  EXPECT_EQ(in_region[0].count, 2);
}

TEST_F(SymbolCountTest, NoDocumentGivesNothingAndZeroRows) {
  EXPECT_TRUE(count_inserts(nullptr).empty());
  // Callers can rely on one row per pattern even without a document.
  const auto rows = count_texts(nullptr, {"SW"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count, 0);
}

}  // namespace
}  // namespace korvane
