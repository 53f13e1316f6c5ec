/*
 * Runs Converter on small drawings built in memory and checks what reaches the sink: entities,
 * layers, styles, blocks and header values. A test fills a JwwDrawing, run() converts it into a
 * RecordingSink, and the assertions read the recorded calls in the order they were made, together
 * with the counters in stats(). The main scale, voted for by the records of the groups, multiplies
 * top-level coordinates after they are moved from the paper centre to its lower left corner.
 * Helpers for scales, names, fonts and statistics are also called directly.
 */
#include "io/jww/jww_convert.h"

#include "io/jww/jww_stats.h"
#include "io/jww/jww_styles.h"
#include "io/jww/recording_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace korvane::jww {
namespace {

using testing::Call;
using testing::RecordingSink;
using ::testing::ElementsAre;
using ::testing::Pair;

constexpr double kPi = std::numbers::pi;

// Pen style 1 maps to no line type of its own, so a record made with the defaults carries none.
Base on(std::uint16_t glayer, std::uint16_t layer = 0, std::uint16_t pen = 1, std::uint8_t style = 1) {
  Base b;
  b.glayer = glayer;
  b.layer = layer;
  b.pen_color = pen;
  b.pen_style = style;
  return b;
}

Sen line_on(std::uint16_t glayer, std::uint16_t layer = 0) { return Sen{on(glayer, layer), 0, 0, 1, 1}; }

// A1 paper: 841 × 594.
JwwDrawing a1(double scale0 = 1.0) {
  // Paper number 1 puts the centre at (420.5, 297), which is the shift for top-level points. The
  // scale goes to group 0; tests that draw on another group set its scale themselves.
  JwwDrawing d;
  d.version = 600;
  d.zumen = 1;
  d.groups[0].scale = scale0;
  return d;
}

// The converter writes to the sink held beside it. Members are destroyed in reverse order, so the
// converter goes before the sink it refers to.
struct Run {
  RecordingSink sink;
  std::unique_ptr<Converter> conv;
};

std::unique_ptr<Run> run(const JwwDrawing& d, bool respect_visibility = true, bool explode = false) {
  // Held on the heap so that the sink keeps its address when the result is returned.
  auto r = std::make_unique<Run>();
  r->conv = std::make_unique<Converter>(d, r->sink, "C:/jw/plan.jww", respect_visibility);
  r->conv->convert(explode);
  return r;
}

void expect_near(Point2 got, Point2 want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(JwwConvert, PaperCentreMovesToTheLowerLeftAtTheMainScale) {
  JwwDrawing d = a1(20.0);
  d.entities = {Sen{on(0), 0, 0, -420.5, -297}};
  const auto r = run(d);
  EXPECT_EQ(r->conv->main_scale(), 20.0);
  ASSERT_EQ(r->sink.calls.size(), 1u);
  // The stored origin is the paper centre, so it lands at (420.5, 297) × 20 = (8,410, 5,940), and
  // the stored corner (−420.5, −297) lands on (0, 0). The shift comes before the scaling.
  expect_near(r->sink.calls[0].pts[0], {8410, 5940});
  expect_near(r->sink.calls[0].pts[1], {0, 0});
  // 4 is the DXF code for millimetres. $LTSCALE carries the main scale so that line patterns grow
  // with the drawing. DXF multiplies it by $CELTSCALE, which therefore stays 1.
  EXPECT_EQ(r->sink.header.at("$INSUNITS"), "4");
  EXPECT_EQ(std::stod(r->sink.header.at("$LTSCALE")), 20.0);
  EXPECT_EQ(std::stod(r->sink.header.at("$CELTSCALE")), 1.0);
  EXPECT_EQ(r->sink.header.at("$PSLTSCALE"), "0");
}

TEST(JwwConvert, MainScaleVote) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, int>> groups;  // scale, records
    std::vector<double> order;
    double main;
  };
  // More records put a scale first; on equal counts the smaller one leads, except that 1/1 goes
  // last. The main scale is then the first entry other than 1/1, even where 1/1 has the majority
  // (600 to 400), and 1/1 itself when it stands alone.
  const std::vector<Case> cases = {
      {"only 1/1", {{1.0, 5}}, {1.0}, 1.0},
      {"1/1 majority", {{1.0, 600}, {100.0, 400}}, {1.0, 100.0}, 100.0},
      {"equal counts, smaller first", {{100.0, 3}, {50.0, 3}}, {50.0, 100.0}, 50.0},
      {"equal with 1/1, 1/1 last", {{1.0, 3}, {200.0, 3}}, {200.0, 1.0}, 200.0},
      {"majority wins", {{50.0, 2}, {200.0, 5}}, {200.0, 50.0}, 200.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JwwDrawing d = a1();
    for (std::size_t g = 0; g < c.groups.size(); ++g) {
      // Counting starts at group 1. Group 0 has no records here, so its scale of 1.0 does not
      // enter the expected order.
      d.groups[g + 1].scale = c.groups[g].first;
      for (int i = 0; i < c.groups[g].second; ++i) {
        d.entities.push_back(line_on(static_cast<std::uint16_t>(g + 1)));
      }
    }
    EXPECT_EQ(ordered_scales(d, true), c.order);
    EXPECT_EQ(main_scale_of(c.order), c.main);
  }
  // Without records: the write group's scale alone.
  JwwDrawing empty = a1();
  empty.write_glay = 3;
  empty.groups[3].scale = 30.0;
  EXPECT_EQ(ordered_scales(empty, true), std::vector<double>{30.0});
  // Hidden records do not vote when they are skipped.
  JwwDrawing hidden = a1();
  hidden.groups[1].scale = 100.0;
  hidden.groups[1].state = 0;
  hidden.groups[2].scale = 50.0;
  hidden.entities = {line_on(1), line_on(1), line_on(2)};
  // Group 1 leads by two lines to one, but its state of 0 takes both out of the vote. Counted
  // again, they put 100 in front.
  EXPECT_EQ(ordered_scales(hidden, true), std::vector<double>{50.0});
  EXPECT_EQ(ordered_scales(hidden, false), (std::vector<double>{100.0, 50.0}));
}

TEST(JwwConvert, OnlyFullSizeGroupsShiftPoints) {
  JwwDrawing d = a1();
  d.entities = {Ten{on(0), 10, 20, 0}};
  const auto r = run(d);
  EXPECT_EQ(r->conv->main_scale(), 1.0);
  // At scale 1 the paper shift still applies: 10 + 420.5 and 20 + 297.
  expect_near(r->sink.calls.at(0).pts[0], {430.5, 317});
  // The order matters to other tests, which pick these properties by index: 2 and 5 for the
  // scales, 3 for the blocks, 4 for the hidden layers.
  EXPECT_THAT(r->sink.custom, ElementsAre(Pair("PELMORA_JWW_SRC", "C:/jw/plan.jww"), Pair("PELMORA_JWW_VERSION", "600"),
                                          Pair("PELMORA_JWW_SCALE", "1:1"), Pair("PELMORA_JWW_BLOCKS", "kept"),
                                          Pair("KORVANE_JWW_HIDDEN", "skipped"),
                                          Pair("KORVANE_JWW_MAIN_SCALE", "1:1")));
}

TEST(JwwConvert, Texts) {
  JwwDrawing d = a1(100.0);
  // Here size_x is 0 and size_y is 5, so the height is 5 × 100 = 500 before the conversion factor.
  // The variants below change a field or two of this record.
  Moji m{on(0), 0, 0, 0, 0, 0, 0, 5, 0, 30, "ＭＳ ゴシック", "面積 12m^u2\r\n2行目"};
  Moji zero = m;
  zero.size_y = 0;
  // With no height the width stands in for it: 3 × 100 = 300.
  zero.size_x = 3;
  Moji wide = m;
  // The width factor is held between 0.05 and 10. This text would get 50 / 2 = 25 and is cut to
  // 10; the narrow one would get 0.01 / 2 = 0.005 and is raised to 0.05.
  wide.size_x = 50;
  wide.size_y = 2;
  Moji narrow = m;
  narrow.size_x = 0.01;
  narrow.size_y = 2;
  Moji image = m;
  // A text with this start stands for a picture: it makes no call and is counted as skipped.
  image.text = "^@BM image.bmp";
  d.entities = {m, zero, wide, narrow, image};
  const auto r = run(d);
  const auto& calls = r->sink.calls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_DOUBLE_EQ(calls[0].nums[0], 500 * JW_TEXT_HEIGHT_TO_DXF);
  EXPECT_EQ(calls[0].nums[1], 30.0);
  EXPECT_EQ(calls[0].nums[2], 1.0);  // size_x 0: width factor 1
  // The mark ^u2 after the m gives the single character ㎡, and the two-character line break
  // becomes one blank, since a TEXT entity holds one line.
  EXPECT_EQ(calls[0].text, "面積 12㎡ 2行目");
  EXPECT_EQ(calls[0].style, "JWW_ＭＳ_ゴシック");
  EXPECT_DOUBLE_EQ(calls[1].nums[0], 300 * JW_TEXT_HEIGHT_TO_DXF);
  EXPECT_EQ(calls[1].nums[2], 1.0);
  EXPECT_EQ(calls[2].nums[2], 10.0);
  EXPECT_EQ(calls[3].nums[2], 0.05);
  EXPECT_EQ(r->conv->stats().texts, 4);
  EXPECT_EQ(r->conv->stats().skipped, 1);
  // Four texts share one font, so one style is made.
  EXPECT_EQ(r->sink.styles.size(), 1u);
  EXPECT_EQ(r->sink.styles.at("JWW_ＭＳ_ゴシック"), "msgothic.ttc");
}

TEST(JwwConvert, CirclesArcsAndEllipses) {
  JwwDrawing d = a1();
  d.zumen = 4;  // A4, 297 × 210: centre at (148.5, 105)
  const Base b = on(0);
  // After the centre come radius, start angle, sweep, tilt, flatness and the full-circle flag,
  // with angles in radians.
  d.entities = {
      Enko{b, 0, 0, 10, 0, 2 * kPi, 0, 1, 0},         // full sweep: circle
      Enko{b, 0, 0, 10, 0, 1, 0, 0, 1},               // full flag, ratio 0: circle
      Enko{b, 0, 0, 10, 0, -kPi / 2, 0, 1, 0},        // clockwise arc
      Enko{b, 0, 0, 10, kPi / 4, kPi / 2, kPi / 4, 1, 0},
      Enko{b, 0, 0, 10, 0, 0, 0, 2, 1},               // tall ellipse
      Enko{b, 0, 0, 10, 0.5, -1.0, 0, 0.5, 0},        // clockwise elliptic arc
      Enko{b, 0, 0, 0, 0, 0, 0, 1, 1},                // zero radius
  };
  const auto r = run(d);
  const auto& c = r->sink.calls;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].kind, "CIRCLE");
  expect_near(c[0].pts[0], {148.5, 105});
  EXPECT_EQ(c[1].kind, "CIRCLE");
  EXPECT_EQ(c[2].kind, "ARC");
  // DXF arcs run counter-clockwise, so a clockwise sweep from 0 to −90° is written with its ends
  // exchanged.
  EXPECT_DOUBLE_EQ(c[2].nums[1], -90.0);
  EXPECT_DOUBLE_EQ(c[2].nums[2], 0.0);
  // The tilt is added to the start: 45° + 45° = 90°, and the sweep of 90° ends at 180°.
  EXPECT_DOUBLE_EQ(c[3].nums[1], 90.0);
  EXPECT_DOUBLE_EQ(c[3].nums[2], 180.0);
  EXPECT_EQ(c[4].kind, "ELLIPSE");
  // Flatness 2 makes the crosswise axis 10 × 2 = 20, longer than the radius. A DXF ellipse is
  // given by its longer axis, so that one is written, as (0, 20), with the ratio 10 / 20 = 0.5.
  expect_near(c[4].pts[1], {0, 20});
  EXPECT_EQ(c[4].nums[0], 0.5);
  EXPECT_EQ(c[4].nums[1], 0.0);
  EXPECT_DOUBLE_EQ(c[4].nums[2], 2 * kPi);
  EXPECT_EQ(c[5].kind, "ELLIPSE");
  expect_near(c[5].pts[1], {10, 0});
  // From 0.5 a sweep of −1.0 ends at −0.5, so the ends are exchanged here too. Ellipse parameters
  // stay in radians, unlike the degrees of an ARC.
  EXPECT_DOUBLE_EQ(c[5].nums[1], -0.5);
  EXPECT_DOUBLE_EQ(c[5].nums[2], 0.5);
  const ConversionCounts& s = r->conv->stats();
  EXPECT_EQ(s.circles, 2);
  EXPECT_EQ(s.arcs, 2);
  EXPECT_EQ(s.ellipses, 2);
  EXPECT_EQ(s.skipped, 1);
}

// A damaged record with a number that is not finite is left out: NaN or
// infinity in the document would make the whole drawing unreadable.
TEST(JwwConvert, RecordsWithNumbersThatAreNotFiniteAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Base b = on(0);
  const Moji text{b, 0, 0, 0, 0, 0, 0, 5, 0, 0, "", "x"};
  auto with = [](Moji m, double Moji::*field, double v) {
    m.*field = v;
    return m;
  };
  auto def = std::make_shared<BlockDef>();
  def->number = 1;
  struct Case {
    const char* name;
    Record record;
  };
  // Two cases hold finite numbers that overflow in the calculation: 1e307 × 100 and 10 × 1e308
  // both pass the largest double, about 1.8e308. Checking the stored fields alone would miss them,
  // so the computed values have to be checked.
  const std::vector<Case> cases = {
      {"line end", Sen{b, 0, 0, nan, 1}},
      {"line beyond the double range at the main scale", Sen{b, 0, 0, 1e307, 1}},
      {"circle centre", Enko{b, inf, 0, 10, 0, 0, 0, 1, 1}},
      {"arc sweep", Enko{b, 0, 0, 10, 0, nan, 0, 1, 0}},
      {"ellipse tilt", Enko{b, 0, 0, 10, 0, 0, nan, 0.5, 1}},
      {"ellipse flatness overflowing the radius", Enko{b, 0, 0, 10, 0, 0, 0, 1e308, 1}},
      {"point", Ten{b, nan, 0, 0}},
      {"text position", with(text, &Moji::x1, nan)},
      {"text height", with(text, &Moji::size_y, inf)},
      {"text angle", with(text, &Moji::angle_deg, nan)},
      {"solid corner", Solid{b, {{{0, 0}, {1, 0}, {nan, 0}, {3, 0}}}, std::nullopt}},
      {"reference scale", BlockRef{b, 0, 0, inf, 1, 0, 1}},
      {"reference rotation", BlockRef{b, 0, 0, 1, 1, nan, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JwwDrawing d = a1(100.0);
    // The block has to exist; otherwise the two references would be skipped for a missing
    // definition and not for their numbers.
    d.blocks[1] = def;
    // A good line follows the damaged record, to show that the conversion carries on after a skip.
    d.entities = {c.record, Sen{b, 0, 0, 1, 1}};
    const auto r = run(d);
    ASSERT_EQ(r->sink.calls.size(), 1u);
    EXPECT_EQ(r->sink.calls[0].kind, "LINE");
    EXPECT_EQ(r->conv->stats().skipped, 1);
  }
  // A full circle draws whatever its unused sweep holds.
  JwwDrawing d = a1();
  // The full flag is set and the flatness is 1, so start, sweep and tilt have no effect on the
  // shape and may be NaN.
  d.entities = {Enko{b, 0, 0, 10, nan, nan, nan, 1, 1}};
  EXPECT_EQ(run(d)->sink.calls.at(0).kind, "CIRCLE");
}

TEST(JwwConvert, SolidsPointsAndOwnColours) {
  JwwDrawing d = a1();
  // A paper number such as 99 gives A3 and does not stop the conversion.
  d.zumen = 99;  // A3: centre (210, 148.5)
  // The x values 0 to 3 tell the corners apart, so the order written can be read off below.
  Solid s{on(0, 0, 10), {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}, Color{255, 0, 0}};
  Solid skipped{on(0, 0, 1, 101), {}, std::nullopt};
  d.entities = {s, skipped, Ten{on(0), 1, 1, 1}, Ten{on(0), 2, 2, 0}};
  const auto r = run(d);
  ASSERT_EQ(r->sink.calls.size(), 2u);
  const Call& solid = r->sink.calls[0];
  EXPECT_EQ(solid.pts[0].x, 210.0);
  EXPECT_EQ(solid.pts[1].x, 212.0);  // stored A, B, C, D → A, C, B, D
  EXPECT_EQ(solid.pts[2].x, 211.0);
  EXPECT_EQ(solid.pts[3].x, 213.0);
  // The colour is written twice: exactly as RGB, and as the nearest entry of the indexed palette.
  EXPECT_EQ(solid.a.true_color, 0xFF0000u);
  EXPECT_EQ(solid.a.aci, nearest_aci(Color{255, 0, 0}));
  EXPECT_EQ(r->sink.calls[1].kind, "POINT");
  EXPECT_EQ(r->conv->stats().solids, 1);
  EXPECT_EQ(r->conv->stats().points, 1);
  EXPECT_EQ(r->conv->stats().skipped, 2);  // solid kind 101, temporary point
}

TEST(JwwConvert, BlocksAndReferences) {
  JwwDrawing d = a1(10.0);
  auto def = [](std::uint32_t n, std::string name, std::vector<Record> content) {
    auto b = std::make_shared<BlockDef>();
    b->number = n;
    b->name = std::move(name);
    b->entities = std::move(content);
    return std::shared_ptr<const BlockDef>(b);
  };
  // Block 1 holds a line, a reference with zero factors to block 2, and a definition nested in its
  // contents.
  d.blocks[1] = def(1, "扉", {Sen{on(0), 0, 0, 5, 5}, BlockRef{on(0), 1, 1, 0, 0, 0, 2}, def(7, "inner", {})});
  d.blocks[2] = def(2, "扉", {});
  d.blocks[12] = def(12, " ", {});
  d.entities = {BlockRef{on(0), 0, 0, 2, 0, kPi / 2, 1}, BlockRef{on(0), 0, 0, 1, 1, 0, 99}};
  const auto r = run(d);
  // The number keeps the two blocks named 扉 apart. A blank name gives BLOCK and the number.
  EXPECT_THAT(r->sink.blocks, ElementsAre("JWW_0001_扉", "JWW_0002_扉", "JWW_BLOCK0012"));
  const auto inside = r->sink.in("JWW_0001_扉");
  // The line and the reference remain. The nested definition makes no call and does not show in
  // the skipped count either.
  ASSERT_EQ(inside.size(), 2u);
  // Block contents stay in block coordinates.
  expect_near(inside[0].pts[1], {5, 5});
  EXPECT_EQ(inside[1].text, "JWW_0002_扉");
  EXPECT_EQ(inside[1].nums[0], 1.0);  // zero factor inside a block: 1
  const auto top = r->sink.in("");
  ASSERT_EQ(top.size(), 1u);
  // The main scale enters here, through the top-level reference. Scaling the block contents as
  // well would apply it twice.
  EXPECT_EQ(top[0].nums[0], 20.0);  // 2 × main scale
  EXPECT_EQ(top[0].nums[1], 10.0);  // zero factor: the main scale
  EXPECT_DOUBLE_EQ(top[0].nums[2], 90.0);
  EXPECT_EQ(r->conv->stats().blocks, 3);
  // One reference inside block 1 and one at the top level.
  EXPECT_EQ(r->conv->stats().inserts, 2);
  EXPECT_EQ(r->conv->stats().skipped, 1);  // block 99 does not exist
  EXPECT_TRUE(r->sink.deleted_blocks.empty());
}

TEST(JwwConvert, BlockNamesAreUniqueAndCut) {
  JwwDrawing d;
  // The record's own number is left unset, so the number in the expected names comes from the map
  // key.
  auto named = [](std::string name) {
    auto b = std::make_shared<BlockDef>();
    b->name = std::move(name);
    return std::shared_ptr<const BlockDef>(b);
  };
  const std::string long_name(300, 'x');
  d.blocks[1] = named("door");
  d.blocks[2] = named("a<b>c");
  d.blocks[3] = named("@@tail");
  // Same first 200 characters as block 5 once cut, and the same upper case.
  d.blocks[4] = named(long_name);
  d.blocks[5] = named(std::string(300, 'X'));
  const auto names = block_names(d);
  EXPECT_EQ(names.at(1), "JWW_0001_door");
  EXPECT_EQ(names.at(2), "JWW_0002_a_b_c");
  EXPECT_EQ(names.at(3), "JWW_0003_@@tail");
  // The cut applies to the whole name: the prefix takes 9 characters, and 191 more make 200. The
  // number comes before the cut, so it survives and keeps blocks 4 and 5 apart.
  EXPECT_EQ(names.at(4), "JWW_0004_" + std::string(191, 'x'));
  EXPECT_EQ(names.at(5), "JWW_0005_" + std::string(191, 'X'));
  JwwDrawing clash;
  clash.blocks[12] = std::make_shared<BlockDef>();
  clash.blocks[13] = named("BLOCK0012");
  clash.blocks[14] = named(" \t");
  const auto c = block_names(clash);
  // Block 12 has no name and block 13 is named like the substitute for it. The number in front of
  // real names keeps the two different.
  EXPECT_EQ(c.at(12), "JWW_BLOCK0012");
  EXPECT_EQ(c.at(13), "JWW_0013_BLOCK0012");
  EXPECT_EQ(c.at(14), "JWW_BLOCK0014");
}

TEST(JwwConvert, HiddenLayersSkippedOrSwitchedOff) {
  JwwDrawing d = a1();
  d.groups[5].state = 0;
  d.groups[5].lay_names[1] = "隠し";
  auto def = std::make_shared<BlockDef>();
  def->number = 1;
  def->entities = {line_on(5, 2)};
  d.blocks[1] = def;
  // Two lines on the hidden group, one on a visible layer and one with a group number above 15. No
  // reference uses block 1, yet its line is converted with the definition and counted.
  d.entities = {line_on(5, 1), line_on(5, 1), line_on(0), line_on(20, 3)};

  const auto skipped = run(d, true);
  EXPECT_EQ(skipped->conv->stats().hidden_skipped, 2);
  EXPECT_EQ(skipped->conv->stats().lines, 3);  // the block's line is never hidden
  EXPECT_EQ(skipped->sink.layers.count("_5-1_隠し"), 0u);
  // A hidden layer first used inside a block is made, switched off.
  EXPECT_EQ(skipped->sink.layers.at("_5-2_"), true);
  EXPECT_EQ(skipped->sink.layers.at("_0-0_"), false);
  // A record claiming group 20 is named as group 15 and stays on.
  EXPECT_EQ(skipped->sink.layers.at("_f-3_"), false);
  // Pairs are listed for records that were skipped, so (5, 2), used inside the block, is not among
  // them.
  EXPECT_EQ(skipped->conv->hidden_pairs(), (std::set<std::pair<int, int>>{{5, 1}}));
  EXPECT_EQ(skipped->sink.custom[4].second, "skipped");

  const auto read = run(d, false);
  EXPECT_EQ(read->conv->stats().hidden_skipped, 0);
  // The same four top-level lines plus the block's; the hidden ones are now drawn on a layer that
  // is switched off.
  EXPECT_EQ(read->conv->stats().lines, 5);
  EXPECT_EQ(read->sink.layers.at("_5-1_隠し"), true);
  EXPECT_EQ(read->sink.custom[4].second, "read");
}

TEST(JwwConvert, LayerNames) {
  JwwDrawing d;
  d.groups[0].lay_names[0] = "a:b";
  d.groups[0].lay_names[1] = "   ";
  d.groups[10].lay_names[3] = "壁";
  d.groups[15].lay_names[15] = " <x> ";
  // Group and layer are written as one hexadecimal digit each. Characters such as the colon become
  // underscores, and a name of blanks counts as empty.
  EXPECT_EQ(layer_name(d, 0, 0), "_0-0_a_b");
  EXPECT_EQ(layer_name(d, 0, 1), "_0-1_");
  EXPECT_EQ(layer_name(d, 10, 3), "_a-3_壁");
  // The blanks are trimmed first, then < and > are replaced, so " <x> " gives "_x_" after the
  // separating underscore.
  EXPECT_EQ(layer_name(d, 15, 15), "_f-f__x_");
  EXPECT_EQ(layer_name(d, 20, 15), "_f-f__x_");
  EXPECT_EQ(layer_name(d, 0, 2), "_0-2_");
  // The way back accepts either case for the hexadecimal digits but needs a single digit for the
  // group and a hyphen after it. Anything else gives no group.
  for (const auto& [name, group] : std::vector<std::pair<std::string, std::optional<int>>>{
           {"_A-3_壁", 10}, {"_a-3_", 10}, {"_f-F_x", 15}, {"_10-3_x", std::nullopt}, {"0", std::nullopt},
           {"", std::nullopt}, {"_g-1_", std::nullopt}, {"_1_3_", std::nullopt}}) {
    EXPECT_EQ(glayer_of_layer_name(name), group) << name;
  }
}

TEST(JwwConvert, LineTypesAndPenColours) {
  JwwDrawing d = a1();
  d.pen_rgb[3] = Color{1, 2, 3};
  // The last two arguments are pen and style. Style 1 and the unknown style 10 give no line type;
  // 9 and 5 give a named one.
  d.entities = {Sen{on(0, 0, 3, 1)}, Sen{on(0, 0, 2, 9)}, Sen{on(0, 0, 0, 10)}, Sen{on(0, 0, 10, 5)}};
  const auto r = run(d);
  const auto& c = r->sink.calls;
  EXPECT_FALSE(c[0].a.linetype.has_value());
  EXPECT_EQ(c[0].a.true_color, 0x010203u);
  EXPECT_EQ(c[1].a.linetype, "JWW_HOJO");
  EXPECT_EQ(c[1].a.true_color, 0u);  // pen 2 without a file colour: black
  // Index 7 is what pen 10 gets below, where no colour is known, so a known black must not use it.
  EXPECT_NE(c[1].a.aci, 7);
  EXPECT_FALSE(c[2].a.linetype.has_value());
  EXPECT_FALSE(c[2].a.aci.has_value());  // pen 0: by layer
  EXPECT_FALSE(c[2].a.true_color.has_value());
  EXPECT_EQ(c[3].a.linetype, "CENTER1");
  EXPECT_EQ(c[3].a.aci, 7);  // pen 10 on a line: no colour known
  EXPECT_FALSE(c[3].a.true_color.has_value());
  // Eight line types with patterns, total length and description.
  EXPECT_EQ(r->sink.linetypes.size(), 8u);
  EXPECT_EQ(r->sink.linetypes.at("PHANTOM1").first, "Jw_cad 線種 7");
  // The first number is the total length, 10 + 2 + 2 + 2 + 2 + 2 = 20. Then come dashes as
  // positive and gaps as negative lengths.
  EXPECT_EQ(r->sink.linetypes.at("PHANTOM1").second,
            (std::vector<double>{20.0, 10.0, -2.0, 2.0, -2.0, 2.0, -2.0}));
  EXPECT_EQ(r->sink.linetypes.count("CONTINUOUS"), 0u);
  EXPECT_EQ(linetype_for(1), std::nullopt);
  EXPECT_EQ(linetype_for(10), std::nullopt);
}

TEST(JwwConvert, FontsAndTextStyles) {
  struct Case {
    const char* font;
    const char* style;
    const char* file;
  };
  // YuMincho shares its first letters with yumin but takes the Mincho file, so the order in which
  // names are matched matters. A font without a match, such as Arial, gets msgothic.ttc. The
  // full-width blank stays in the style name, while the ordinary one becomes an underscore.
  const Case cases[] = {
      {"ＭＳ 明朝", "JWW_ＭＳ_明朝", "msmincho.ttc"},
      {"游明朝", "JWW_游明朝", "msmincho.ttc"},
      {"Meiryo UI", "JWW_Meiryo_UI", "meiryo.ttc"},
      {"YuMincho", "JWW_YuMincho", "msmincho.ttc"},
      {"yumin", "JWW_yumin", "yumin.ttf"},
      {"YuGothic", "JWW_YuGothic", "YuGothM.ttc"},
      {"YuGoth UI", "JWW_YuGoth_UI", "YuGothM.ttc"},
      {"游ゴシック", "JWW_游ゴシック", "YuGothM.ttc"},
      {"Arial", "JWW_Arial", "msgothic.ttc"},
      {"MS Gothic", "JWW_MS_Gothic", "msgothic.ttc"},
      {"ＭＳ\u3000ゴシック", "JWW_ＭＳ\u3000ゴシック", "msgothic.ttc"},
      {"a/b:c", "JWW_a_b_c", "msgothic.ttc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(style_name_for(c.font), c.style);
    EXPECT_EQ(font_file_for(c.font), c.file);
  }
  EXPECT_EQ(style_name_for("  "), "Standard");
  // The font part is cut to 60 characters, 64 with the prefix.
  EXPECT_EQ(style_name_for(std::string(70, 'f')), "JWW_" + std::string(60, 'f'));

  // A style the document refuses falls back to Standard, for every text.
  JwwDrawing d = a1();
  Moji m{on(0), 0, 0, 0, 0, 0, 1, 1, 0, 0, "Arial", "x"};
  Moji none = m;
  none.font = " ";
  d.entities = {m, m, none};
  RecordingSink sink;
  sink.failing_styles = {"JWW_Arial"};
  Converter conv(d, sink);
  conv.convert(false);
  EXPECT_EQ(sink.calls[0].style, "Standard");
  EXPECT_EQ(sink.calls[1].style, "Standard");
  // A blank font goes to Standard directly and needs no refusal by the document.
  EXPECT_EQ(sink.calls[2].style, "Standard");
  EXPECT_TRUE(sink.styles.empty());
}

TEST(JwwConvert, DimensionsUseTheirOwnLayer) {
  JwwDrawing d = a1();
  // The parts claim group 9 and layer 9, while the dimension itself is on group 2, layer 4. The
  // dimension's layer has to win for each part drawn.
  Sunpou dim;
  dim.base = on(2, 4);
  dim.sen = Sen{on(9, 9), 0, 0, 10, 0};
  dim.moji = Moji{on(9, 9), 5, 1, 6, 1, 0, 2, 2, 0, 0, "", "10"};
  dim.sxf_mode = 1;
  dim.ho1 = Sen{on(9, 9), 3, 3, 3, 3};  // start equals end: left out
  dim.ho2 = Sen{on(9, 9), 0, 1, 0, 5};
  dim.tens = {Ten{on(9, 9), 0, 0, 0}, Ten{on(9, 9), 4, 4, 0}};
  Sunpou plain = dim;
  plain.sxf_mode = 0;
  d.entities = {dim, plain};
  const auto r = run(d);
  std::vector<std::string> kinds;
  for (const Call& c : r->sink.calls) {
    kinds.push_back(c.kind);
    EXPECT_EQ(c.a.layer, "_2-4_");
  }
  // With sxf_mode 1 the first four calls come from the dimension: its line, its text, the one
  // helper line that has a length, and one of the two points. With sxf_mode 0 just the line and
  // the text are drawn.
  EXPECT_THAT(kinds, ElementsAre("LINE", "TEXT", "LINE", "POINT", "LINE", "TEXT"));
  EXPECT_EQ(r->conv->stats().dims, 2);
  EXPECT_EQ(r->conv->stats().lines, 3);
  EXPECT_EQ(r->conv->stats().points, 1);
  // The record itself is not changed by the conversion.
  EXPECT_EQ(std::get<Sunpou>(d.entities[0]).sen.base.glayer, 9);
}

TEST(JwwConvert, ExplodingPassesAndBlockDeletion) {
  JwwDrawing d = a1();
  auto def = std::make_shared<BlockDef>();
  def->number = 1;
  def->name = "a";
  d.blocks[1] = def;
  RecordingSink sink;
  // Each entry is one pass: references met, then those that failed. The passes explode 3 − 1, 2 −
  // 1 and 1 − 1, together 3. The stubborn reference is counted as skipped in each of the three
  // passes.
  sink.explode_script = {{3, 1}, {2, 1}, {1, 1}};  // one reference never explodes
  Converter conv(d, sink);
  conv.convert(true);
  // The fourth call comes after the end of the script, and the passes stop there.
  EXPECT_EQ(sink.explode_calls, 4);
  EXPECT_EQ(conv.stats().exploded, 3);
  EXPECT_EQ(conv.stats().skipped, 3);
  EXPECT_THAT(sink.deleted_blocks, ElementsAre("JWW_0001_a"));
  EXPECT_EQ(sink.custom[3].second, "exploded");
  // At most eight passes.
  RecordingSink endless;
  // Twenty entries are more than the limit allows, so it is the limit that ends the loop and not
  // the script.
  endless.explode_script = std::vector<JwwDxfSink::ExplodePass>(20, {1, 0});
  Converter conv2(d, endless);
  conv2.convert(true);
  EXPECT_EQ(endless.explode_calls, 8);
  EXPECT_EQ(conv2.stats().exploded, 8);
}

TEST(JwwStatsRecord, HiddenAndGroupSummaries) {
  JwwDrawing d = a1();
  d.groups[5].state = 0;
  d.groups[2].lay_state[3] = 0;
  d.groups[2].name = "平面";
  d.groups[2].scale = 100;
  for (int i = 0; i < 80; ++i) {
    // Five lines on each of the 16 layers of group 5, which is hidden as a whole.
    d.entities.push_back(line_on(5, static_cast<std::uint16_t>(i % 16)));
  }
  d.entities.push_back(line_on(2, 3));
  d.entities.push_back(line_on(2, 3));
  d.entities.push_back(line_on(2, 1));
  d.entities.push_back(line_on(0));
  d.warnings = {"w"};
  d.counts = {{"CDataSen", 84}};
  const auto r = run(d);
  const JwwStats s = make_stats(d, *r->conv, true);
  EXPECT_EQ(s.hidden.groups, std::vector<int>{5});
  // Layers hidden by their own state are listed here. Those of group 5 are not repeated, since the
  // group already stands for them.
  EXPECT_EQ(s.hidden.layers, (std::vector<std::pair<int, int>>{{2, 3}}));
  // The 80 lines of group 5 and the two on layer 3 of group 2.
  EXPECT_EQ(s.hidden.entities, 82);
  // Hidden records are left out, so group 2 counts one of its three lines and group 5 does not
  // appear.
  EXPECT_EQ(s.groups, (std::vector<JwwGroupSummary>{{0, "", 1.0, 1}, {2, "平面", 100.0, 1}}));
  // One visible record each: on a tie 1/1 goes last, so 100 leads.
  EXPECT_EQ(s.scales, (std::vector<double>{100.0, 1.0}));
  EXPECT_EQ(s.main_scale, 100.0);
  EXPECT_EQ(s.paper, std::make_pair(841.0, 594.0));
  EXPECT_EQ(s.warnings, std::vector<std::string>{"w"});
  EXPECT_EQ(s.counts.at("CDataSen"), 84);
  EXPECT_TRUE(s.respect_visibility);
  EXPECT_EQ(group_summary(d, false).size(), 3u);
  // With hidden records counted, the groups are 0, 2 and 5 in ascending order, and index 2 is
  // group 5.
  EXPECT_EQ(group_summary(d, false)[2].entities, 80);

  // No top-level records: the write group's scale alone, no groups.
  JwwDrawing empty = a1();
  empty.groups[0].scale = 1.0;
  const auto e = run(empty);
  const JwwStats es = make_stats(empty, *e->conv, true);
  EXPECT_EQ(es.scales, std::vector<double>{1.0});
  EXPECT_EQ(es.main_scale, 1.0);
  EXPECT_TRUE(es.groups.empty());
}

TEST(JwwConvert, ScalesInTheHeaderUseTheShortForm) {
  JwwDrawing d = a1(12.5);
  d.entities = {line_on(0)};
  const auto r = run(d);
  // The number is written without trailing zeros, as in 1:1 for a whole scale; both scale
  // properties use this form.
  EXPECT_EQ(r->sink.custom[2].second, "1:12.5");
  EXPECT_EQ(r->sink.custom[5].second, "1:12.5");
}

}  // namespace
}  // namespace korvane::jww
