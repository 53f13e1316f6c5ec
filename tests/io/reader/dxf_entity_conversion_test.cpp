/*
 * Feeds hand-written DXF text through Document::read_string and DXFParser::_convert_modelspace and
 * checks the figures that come out: outlines, areas, formula records, colours, texts and placed
 * block contents. Small helpers build records as strings, read() joins them into sections in the
 * order TABLES, BLOCKS, ENTITIES, and convert() runs the conversion and can hand back its notes.
 * Figures are listed in the order of their records, so inserting or moving a record shifts the
 * indices used by the expectations.
 */
#include "io/reader/dxf_parser.h"

#include "core/format/number_format.h"
#include "core/text/text_codecs.h"
#include "io/dxf/dxf_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <utility>

using namespace korvane;

namespace {

constexpr double kPi = std::numbers::pi;

using Tags = std::initializer_list<std::pair<int, std::string>>;

// One record: "0 TYPE" and its tags.
std::string rec(const std::string& type, Tags tags) {
  // DXF is a flat run of line pairs, a group code and then its value. The tags are written in the
  // order given, which matters where a code repeats or opens a new group.
  std::ostringstream s;
  s << "0\n" << type << "\n";
  for (const auto& [code, value] : tags) s << code << "\n" << value << "\n";
  return s.str();
}

std::string section(const std::string& name, const std::string& body) {
  return "0\nSECTION\n2\n" + name + "\n" + body + "0\nENDSEC\n";
}

// Takes finished LAYER records and adds the TABLE and ENDTAB records around them as well as the
// section.
std::string layer_table(const std::string& entries) {
  return section("TABLES", rec("TABLE", {{2, "LAYER"}}) + entries + rec("ENDTAB", {}));
}

// The base point (bx, by) is the spot of the block that lands on the insertion point, so it is
// subtracted before scaling and rotation.
std::string block(const std::string& name, double bx, double by, const std::string& contents) {
  return rec("BLOCK", {{8, "0"}, {2, name}, {70, "0"}, {10, std::to_string(bx)},
                       {20, std::to_string(by)}, {30, "0"}, {3, name}}) +
         contents + rec("ENDBLK", {{8, "0"}});
}

// The tables argument must already be a whole section, as layer_table returns it, while blocks and
// entities are bare records that get wrapped here.
std::shared_ptr<dxf::Document> read(const std::string& entities, const std::string& blocks = "",
                                    const std::string& tables = "") {
  std::string text = tables;
  if (!blocks.empty()) text += section("BLOCKS", blocks);
  text += section("ENTITIES", entities) + "0\nEOF\n";
  dxf::ReadOptions opts;
  // A fixed encoding keeps the Japanese literals independent of any detection.
  opts.encoding = "utf-8";
  return dxf::Document::read_string(text, opts);
}

// Each call uses a run of its own, so entity ids start again at 0. The notes are copied out
// because the run ends here, and they replace what the caller's object held.
EntityList convert(const std::shared_ptr<dxf::Document>& doc, ConversionNotes* notes = nullptr) {
  ConversionRun run(doc);
  EntityList list = DXFParser::_convert_modelspace(run);
  if (notes) *notes = run.notes;
  return list;
}

std::string line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
  return rec("LINE", {{8, layer}, {10, std::to_string(x1)}, {20, std::to_string(y1)}, {30, "0"},
                      {11, std::to_string(x2)}, {21, std::to_string(y2)}, {31, "0"}});
}

// Vertices are x, y and bulge. The bulge is the tangent of a quarter of the arc's angle and
// belongs to the side from this vertex to the next: 1 is a half circle, and a positive value runs
// counter-clockwise. Group 42 is left out for straight sides.
std::string lwpolyline(std::initializer_list<std::tuple<double, double, double>> verts, bool closed) {
  std::ostringstream s;
  s << "0\nLWPOLYLINE\n8\n0\n90\n" << verts.size() << "\n70\n" << (closed ? 1 : 0) << "\n";
  for (const auto& [x, y, b] : verts) {
    s << "10\n" << x << "\n20\n" << y << "\n";
    if (b != 0) s << "42\n" << b << "\n";
  }
  return s.str();
}

// The extra tags go in before the angles; the mirrored-plane test uses them for the extrusion
// direction.
std::string arc(double cx, double cy, double r, double sa, double ea, const std::string& extra = "") {
  return "0\nARC\n8\n0\n10\n" + std::to_string(cx) + "\n20\n" + std::to_string(cy) + "\n30\n0\n40\n" +
         std::to_string(r) + "\n" + extra + "50\n" + std::to_string(sa) + "\n51\n" +
         std::to_string(ea) + "\n";
}

// References sit on layer DOORS, so a test can tell an inherited layer from a block figure's own.
std::string insert(const std::string& name, Tags extra) {
  std::ostringstream s;
  s << "0\nINSERT\n8\nDOORS\n2\n" << name << "\n";
  for (const auto& [code, value] : extra) s << code << "\n" << value << "\n";
  return s.str();
}

void expect_near(PointF got, PointF want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 1e-6) << what;
  EXPECT_NEAR(got.y, want.y, 1e-6) << what;
}

}  // namespace

TEST(DxfEntityConversion, PolylineWithBulgeAndItsCorrectionNote) {
  // Counter-clockwise square of side 1000 whose bottom side bulges out.
  auto doc = read(lwpolyline({{0, 0, 1.0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}, true) +
                  lwpolyline({{0, 0, 0}, {0, 1000, 0}, {1000, 1000, 0}, {1000, 0, 1.0}}, true) +
                  lwpolyline({{0, 0, 0}, {100, 0, 0}, {100, 100, 1.0}}, false));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 3u);
  // Bulge 1 on a side of 1000 is a half circle of radius 500, about 392699 square units. In
  // millimetres that is the 0.392699 m² named in the note.
  const double half = kPi * 500 * 500 / 2;
  EXPECT_NEAR(list[0]->area, 1e6 + half, 1e-6);
  ASSERT_TRUE(list[0]->formula);
  EXPECT_TRUE(list[0]->formula->notes.ends_with(" ※円弧セグメント補正: +0.392699 m²"));
  EXPECT_EQ(list[0]->formula->formula_name, "ガウスの面積公式（シューレース公式）");
  EXPECT_EQ(list[0]->_bulge_vals, (std::vector<double>{1.0, 0, 0, 0}));
  // The half circle adds 179 points between its two end vertices, which makes 180 chords of one
  // degree.
  EXPECT_EQ(list[0]->points.size(), 4u + 179u);
  EXPECT_NEAR(list[1]->area, 1e6 - half, 1e-6);  // clockwise: the arc lies inside
  EXPECT_EQ(list[2]->points.size(), 3u);          // open: no arc after the last vertex
  // An open polyline encloses nothing, so it gets neither an area nor a formula.
  EXPECT_EQ(list[2]->area, 0.0);
  EXPECT_FALSE(list[2]->formula);
  EXPECT_TRUE(list[0]->_raw && list[0]->_raw->doc == doc);
  EXPECT_EQ(list[0]->is_closed, true);  // the closed flag of the source record
  EXPECT_EQ(list[2]->is_closed, false);
}

TEST(DxfEntityConversion, PolylineVerticesAreKeptOnceWhereTheyAreTheOutline) {
  const PointList square{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  auto doc = read(lwpolyline({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}, true) +
                  lwpolyline({{0, 0, 1.0}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}, true));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 2u);

  DrawingEntity& straight = *list[0];
  ASSERT_TRUE(straight._bulge_pts);
  // Without bulges the outline and the vertices are the same list, so one buffer serves both. A
  // write through mut() must then detach first, or an edit of the outline would change the
  // vertices as read.
  EXPECT_TRUE(straight._bulge_pts.shares_with(straight.points));
  EXPECT_EQ(*straight._bulge_pts, square);
  EXPECT_FALSE(straight._bulge_vals);  // no bulges reads as all straight
  ASSERT_TRUE(straight.formula);
  EXPECT_EQ(straight.formula->result, 1e6);

  const DrawingEntity& bulged = *list[1];
  // The flattened arc adds points to the outline, so the four source vertices need a buffer of
  // their own.
  EXPECT_FALSE(bulged._bulge_pts.shares_with(bulged.points));
  EXPECT_EQ(*bulged._bulge_pts, square);
  EXPECT_GT(bulged.points.size(), square.size());
  EXPECT_EQ(bulged._bulge_vals, (std::vector<double>{1.0, 0, 0, 0}));

  // Editing the outline leaves the vertices as read; so does a copy's edit.
  DrawingEntity copy = straight;
  copy.points.mut()[0] = {-5, -5};
  straight.points.mut()[1] = {1500, 0};
  EXPECT_EQ(*straight._bulge_pts, square);
  EXPECT_EQ(*copy._bulge_pts, square);
  EXPECT_EQ(straight.points[1], (PointF{1500, 0}));
  EXPECT_EQ(copy.points[1], (PointF{1000, 0}));

  // The copy keeps the source entity; forgetting it there leaves the original's.
  ASSERT_TRUE(copy._raw);
  EXPECT_EQ(copy._raw->handle_value, straight._raw->handle_value);
  copy._raw.reset();
  EXPECT_FALSE(copy._raw);
  EXPECT_TRUE(straight._raw && straight._raw->doc == doc);
}

TEST(DxfEntityConversion, ArcsCirclesSolidsAndSkippedTypes) {
  // The first arc crosses 0° and the second spans just 3°. The two SOLIDs differ in the fourth
  // corner, which in the second one repeats the third.
  auto doc = read(arc(0, 0, 10, 350, 10) + arc(0, 0, 5, 0, 3) +
                  rec("CIRCLE", {{8, "0"}, {10, "5"}, {20, "5"}, {30, "0"}, {40, "2"}}) +
                  rec("POINT", {{8, "0"}, {10, "1"}, {20, "1"}, {30, "0"}}) +
                  rec("SOLID", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "10"}, {21, "0"},
                                {31, "0"}, {12, "0"}, {22, "10"}, {32, "0"}, {13, "10"}, {23, "10"},
                                {33, "0"}}) +
                  rec("SOLID", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "10"}, {21, "0"},
                                {31, "0"}, {12, "0"}, {22, "10"}, {32, "0"}, {13, "0"}, {23, "10"},
                                {33, "0"}}) +
                  line(0, 0, 1, 1));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 6u);  // the POINT takes no id
  // The end angle is raised by 360 when it lies below the start, so end minus start gives the true
  // sweep: 370 - 350 = 20°.
  EXPECT_EQ(list[0]->arc().arc_ea, 370);
  EXPECT_EQ(list[0]->arc().arc_sa, 350);
  EXPECT_EQ(list[0]->area, 0.0);
  expect_near(list[1]->points.back(), {5 * std::cos(3 * kPi / 180), 5 * std::sin(3 * kPi / 180)},
              "exact end at 3°");
  EXPECT_EQ(list[2]->entity_type, "CIRCLE");
  EXPECT_EQ(list[2]->points.size(), 72u);
  // The area is the exact π * 2² = 12.566, not that of the 72-point outline, which would be about
  // 12.550.
  EXPECT_NEAR(list[2]->area, 4 * kPi, 1e-12);
  // The arc fields stay at zero for a full circle.
  EXPECT_EQ(list[2]->arc().arc_r, 0.0);
  EXPECT_TRUE(list[2]->formula);
  // SOLID stores its last two corners crosswise: (0, 10) comes before (10, 10). They are swapped
  // to give a ring, as the stored order would draw a bow tie.
  EXPECT_EQ(list[3]->points, (PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_EQ(list[3]->area, 100);
  EXPECT_TRUE(list[3]->is_solid_fill);
  // The repeated fourth corner is dropped, which leaves a triangle.
  EXPECT_EQ(list[4]->points.size(), 3u);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->entity_id, (long long)i);
  EXPECT_EQ(list[5]->centroid, (PointF{0.5, 0.5}));
}

TEST(DxfEntityConversion, ColoursAndLineTypes) {
  // A negative colour number means that the layer is switched off, and its absolute value is the
  // colour. Figures on such a layer are still converted.
  const std::string tables =
      layer_table(rec("LAYER", {{2, "WALL"}, {70, "0"}, {62, "-1"}, {6, "Continuous"}}) +
                  rec("LAYER", {{2, "HIDE"}, {70, "0"}, {62, "30"}, {6, "HIDDEN"}}));
  auto doc = read(rec("LINE", {{8, "WALL"}, {420, "1052688"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
                      rec("LINE", {{8, "WALL"}, {62, "0"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
                      rec("LINE", {{8, "WALL"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
                      rec("LINE", {{8, "HIDE"}, {10, "0"}, {20, "0"}, {11, "1"}, {21, "0"}}) +
                      rec("LINE", {{8, "NOWHERE"}, {62, "8"}, {6, "ByLayer"}, {10, "0"}, {20, "0"},
                                   {11, "1"}, {21, "0"}}) +
                      rec("LINE", {{8, "WALL"}, {420, "16711680"}, {6, "DASHED"}, {10, "0"}, {20, "0"},
                                   {11, "1"}, {21, "0"}}),
                  "", tables);
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0]->color, (Color{200, 200, 200}));  // true colour (16, 16, 16) is too dark
  EXPECT_EQ(list[1]->color, (Color{255, 255, 255}));  // BYBLOCK shows white
  EXPECT_EQ(list[2]->color, (Color{255, 0, 0}));      // layer colour -1: layer off, red
  EXPECT_FALSE(list[2]->is_noise);
  // The line has no line type of its own and takes the layer's, which also marks it as noise.
  EXPECT_EQ(list[3]->linetype, "HIDDEN");
  EXPECT_TRUE(list[3]->is_noise);
  EXPECT_EQ(list[3]->color, (Color{255, 127, 0}));
  EXPECT_EQ(list[4]->linetype, "Continuous");  // layer missing
  EXPECT_EQ(list[4]->color, (Color{128, 128, 128}));
  // Group 420 packs red, green and blue into one number: 16711680 is 0xFF0000.
  EXPECT_EQ(list[5]->color, (Color{255, 0, 0}));
  // Its own line type DASHED counts here, although the layer is Continuous.
  EXPECT_TRUE(list[5]->is_noise);
}

TEST(DxfEntityConversion, TextsPositionsAndRepairs) {
  // The cp932 bytes of 部屋 as a program reading Latin-1 stored them.
  std::string mojibake;
  // Each byte becomes the character with the same number, written as UTF-8. The loop variable is
  // unsigned because bytes such as 0x95 could otherwise turn negative.
  for (unsigned char b : std::string("\x95\x94\x89\xae")) codec::append_utf8(mojibake, b);
  auto doc = read(rec("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "250"}, {1, "20%%d"}}) +
                  rec("TEXT", {{8, "0"}, {40, "0"}, {1, mojibake}}) +
                  rec("TEXT", {{8, "0"}, {10, "5"}, {20, "5"}, {30, "0"}, {40, "10"}, {1, "A"},
                               {50, "30"}, {72, "1"}, {11, "50"}, {21, "60"}, {31, "0"}}) +
                  rec("MTEXT", {{8, "0"}, {10, "100"}, {20, "200"}, {30, "0"}, {40, "0"},
                                {1, "{\\fMS Gothic;部屋\\P12.5%%c}"}}));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->text().text_content, "20°");
  EXPECT_EQ(list[0]->points, (PointList{{0, 0}}));  // at the origin: the point stays
  EXPECT_EQ(list[0]->text().text_height, 250);
  EXPECT_EQ(list[1]->text().text_content, "部屋");
  EXPECT_TRUE(list[1]->points.empty());  // no group 10: no position
  // A stored height of 0 is replaced by 100, for TEXT and for MTEXT below.
  EXPECT_EQ(list[1]->text().text_height, 100);
  // Group 72 is not 0, so the text hangs on groups 11 and 21 and the point (5, 5) is ignored.
  EXPECT_EQ(list[2]->points, (PointList{{50, 60}}));  // aligned: the alignment point
  EXPECT_EQ(list[2]->text().text_rotation, 30);
  // The font switch and the braces disappear, \P becomes a line break and %%c the diameter sign.
  EXPECT_EQ(list[3]->text().text_content, "部屋\n12.5⌀");
  EXPECT_EQ(list[3]->centroid, (PointF{100, 200}));
  EXPECT_EQ(list[3]->text().text_height, 100);
  EXPECT_EQ(DXFParser::_text_quality_score(*doc), 75);
}

TEST(DxfEntityConversion, TextQualityScoreLooksAtTheFirstFiftyTexts) {
  std::string texts;
  for (int i = 0; i < 50; ++i) texts += rec("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {1, "部屋"}});
  // These ten come after the limit; if they were counted, the score would fall below 100.
  for (int i = 0; i < 10; ++i) texts += rec("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {1, "\u00c0\u00c0"}});
  EXPECT_EQ(DXFParser::_text_quality_score(*read(texts)), 100);
}

TEST(DxfEntityConversion, TextQualityScoreWithoutTexts) {
  EXPECT_EQ(DXFParser::_text_quality_score(*read(line(0, 0, 1, 1))), std::nullopt);
  // A drawing without texts has no score at all, while one whose single text is empty scores 0.
  // Callers must keep the two apart.
  EXPECT_EQ(DXFParser::_text_quality_score(*read(rec("TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {1, ""}}))), 0);
}

TEST(DxfEntityConversion, HatchWithHoleByFlagsOrByNesting) {
  // Writes a SOLID hatch with two square boundary paths: the outer has side 1000, the inner side
  // 200 and starts at (400, 400).
  const auto hatch = [](int outer_flags, int inner_flags) {
    std::ostringstream s;
    s << "0\nHATCH\n8\n0\n10\n0\n20\n0\n30\n0\n210\n0\n220\n0\n230\n1\n2\nSOLID\n70\n1\n71\n0\n91\n2\n";
    const auto path = [&](int flags, double x, double y, double side) {
      // Bit 2 in the path flags marks a polyline path. Group 72 says that it has no bulges, 73
      // that it is closed, and 93 gives the number of vertices.
      s << "92\n" << (flags | 2) << "\n72\n0\n73\n1\n93\n4\n";
      for (auto [px, py] : {std::pair{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}) {
        s << "10\n" << px << "\n20\n" << py << "\n";
      }
      s << "97\n0\n";
    };
    path(outer_flags, 0, 0, 1000);
    path(inner_flags, 400, 400, 200);
    s << "75\n0\n76\n1\n98\n0\n";
    return s.str();
  };
  // In the first pair the external flag singles out the outer ring. In the other two both paths
  // carry equal flags, so the hole can be told just from lying inside the other ring.
  for (auto [outer, inner] : {std::pair{1, 0}, {0, 0}, {16, 16}}) {
    const EntityList list = convert(read(hatch(outer, inner)));
    ASSERT_EQ(list.size(), 1u);
    // 1000² - 200² = 960000.
    EXPECT_NEAR(list[0]->area, 960000, 1e-6) << outer << "/" << inner;
    // Ring ends are exclusive indices into the joint point list: points 0 to 3 form the first ring
    // and 4 to 7 the second.
    EXPECT_EQ(list[0]->extra().hatch_ring_ends, (std::vector<int>{4, 8}));
    EXPECT_EQ(list[0]->extra().hatch_ring_holes, (std::vector<bool>{false, true}));
    EXPECT_EQ(list[0]->extra().hatch_pattern, "SOLID");
    ASSERT_TRUE(list[0]->formula);
    EXPECT_EQ(list[0]->formula->result, list[0]->area);
  }
}

TEST(DxfBlockExpansion, InsertRotationBasePointAndLayer) {
  auto doc = read(insert("B", {{10, "1000"}, {20, "2000"}, {30, "0"}, {50, "90"}}),
                  block("B", 10, 0, line(10, 0, 20, 0) + line(0, 0, 0, 1, "OWN")));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 2u);
  expect_near(list[0]->points[0], {1000, 2000}, "start");
  // (20, 0) less the base point (10, 0) is (10, 0); turned by 90° it is (0, 10), and the insertion
  // point makes it (1000, 2010).
  expect_near(list[0]->points[1], {1000, 2010}, "end");
  EXPECT_EQ(list[0]->layer, "DOORS");  // layer 0 takes the reference's layer
  EXPECT_EQ(list[1]->layer, "OWN");
  EXPECT_EQ(list[1]->entity_id, 1);
}

TEST(DxfBlockExpansion, MirroredInsertReversesPolylinesAndBulges) {
  auto doc = read(insert("M", {{10, "0"}, {20, "0"}, {30, "0"}, {41, "-1"}}),
                  block("M", 0, 0,
                        line(0, 0, 10, 0) +
                            lwpolyline({{0, 0, 0.5}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true) +
                            arc(0, 0, 10, 0, 90)));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 3u);
  expect_near(list[0]->points[1], {-10, 0}, "line keeps its order");
  // Mirroring reverses the sense of an arc, so 0.5 becomes -0.5. The value stays at index 0
  // because the vertices keep the source's order; just the outline is reversed.
  EXPECT_EQ(list[1]->_bulge_vals, (std::vector<double>{-0.5, 0, 0, 0}));
  // The first source vertex ends up last in the reversed outline.
  expect_near(list[1]->points.back(), {0, 0}, "polyline reversed");
  // Mirrored in x, 0° goes to 180° while 90° stays. Arcs are stored counter-clockwise, so the ends
  // change places and the arc runs from 90° to 180°.
  EXPECT_NEAR(list[2]->arc().arc_sa, 90, 1e-9);
  EXPECT_NEAR(list[2]->arc().arc_ea, 180, 1e-9);
}

TEST(DxfBlockExpansion, PlacedStraightPolylinesKeepTheirVerticesInOrder) {
  const std::string square = lwpolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true);
  auto doc = read(insert("S", {{10, "1000"}, {20, "0"}, {30, "0"}}) +
                      insert("S", {{10, "0"}, {20, "0"}, {30, "0"}, {41, "-1"}}),
                  block("S", 0, 0, square));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 2u);
  struct Case {
    const char* what;
    PointList vertices;
    PointList outline;
  };
  const Case cases[] = {
      {"moved", {{1000, 0}, {1010, 0}, {1010, 10}, {1000, 10}}, {{1000, 0}, {1010, 0}, {1010, 10}, {1000, 10}}},
      // Mirrored, the outline is reversed to stay counter-clockwise; the
      // vertices keep the source's order.
      {"mirrored", {{0, 0}, {-10, 0}, {-10, 10}, {0, 10}}, {{0, 10}, {-10, 10}, {-10, 0}, {0, 0}}},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    const DrawingEntity& e = *list[i];
    ASSERT_TRUE(e._bulge_pts) << c.what;
    for (std::size_t k = 0; k < 4; ++k) {
      expect_near((*e._bulge_pts)[k], c.vertices[k], std::string(c.what) + " vertex");
      expect_near(e.points[k], c.outline[k], std::string(c.what) + " outline");
    }
    EXPECT_FALSE(e._bulge_vals) << c.what;
    // The mirrored copy must have a positive area too, not -100.
    EXPECT_NEAR(e.area, 100.0, 1e-9) << c.what;
    ASSERT_TRUE(e.formula) << c.what;
    EXPECT_NEAR(e.formula->result, 100.0, 1e-9) << c.what;
  }
  // After a plain move the outline and the vertices are still equal, so they go on sharing one
  // buffer. The mirrored copy cannot, as its two lists run in opposite directions.
  EXPECT_TRUE(list[0]->_bulge_pts.shares_with(list[0]->points));
}

TEST(DxfBlockExpansion, NonUniformScaleKeepsDoorSwingsOpen) {
  auto doc = read(insert("D", {{10, "0"}, {20, "0"}, {30, "0"}, {41, "2"}, {42, "1"}}),
                  block("D", 0, 0,
                        arc(0, 0, 10, 0, 90) +
                            rec("CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "10"}})));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 2u);
  // An arc stretched by 2 in x and 1 in y is no longer circular. It becomes a SPLINE with no
  // radius and stays open, so a door swing does not gain an area.
  EXPECT_EQ(list[0]->entity_type, "SPLINE");
  EXPECT_EQ(list[0]->area, 0.0);
  EXPECT_EQ(list[0]->arc().arc_r, 0.0);
  expect_near(list[0]->points.front(), {20, 0}, "stretched start");
  EXPECT_EQ(list[1]->entity_type, "CIRCLE");
  // The circle keeps its type although its outline is now an ellipse with half axes 20 and 10: π *
  // 20 * 10 = 2π * 100.
  EXPECT_NEAR(list[1]->area, 2 * kPi * 100, 1e-9);
  ASSERT_TRUE(list[1]->formula);
  EXPECT_NEAR(list[1]->formula->result, list[1]->area, 1e-9);
}

TEST(DxfBlockExpansion, MinsertGridsNestingAndDepthLimit) {
  // Group 70 is the number of columns and 71 of rows; 44 and 45 are their spacings.
  const std::string minsert = "0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n3\n71\n2\n44\n100\n45\n50\n";
  auto doc = read(minsert, block("B", 0, 0, line(0, 0, 1, 0)));
  EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 6u);
  // Column 2 and row 1, both counted from 0: (2 * 100, 1 * 50).
  expect_near(list[5]->points[0], {200, 50}, "last grid position");

  auto zero = read("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n3\n71\n2\n",
                   block("B", 0, 0, line(0, 0, 1, 0)));
  // With no spacing the six copies would lie on top of each other and count every area six times,
  // so one is placed.
  EXPECT_EQ(convert(zero).size(), 1u);

  // A block that inserts itself is refused at its first repeat: its own
  // figures once, the note names it.
  ConversionNotes notes;
  auto self = read(insert("S", {{10, "0"}, {20, "0"}, {30, "0"}}),
                   block("S", 0, 0, line(0, 0, 1, 0) + insert("S", {{10, "10"}, {20, "0"}, {30, "0"}})));
  list = convert(self, &notes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(notes.self_inserting, std::set<std::string>{"S"});
  EXPECT_THAT(notes.message(), ::testing::HasSubstr("自分自身を参照するブロックを展開しませんでした: S"));

  // A grid beyond the run's memory budget stops there and the note says at
  // how many figures.
  auto huge = read("0\nINSERT\n8\n0\n2\nB\n10\n0\n20\n0\n30\n0\n70\n30000\n71\n30000\n44\n1\n45\n1\n",
                   block("B", 0, 0, line(0, 0, 1, 0) + line(0, 0, 0, 1)));
  ConversionRun run(huge);
  // The grid asks for 30000 * 30000 * 2 = 1.8 billion figures. A budget of 1 MiB stops it after a
  // short time.
  run.max_placed_bytes = 1 << 20;
  const std::size_t placed = DXFParser::_convert_modelspace(run).size();
  EXPECT_GT(placed, 100u);
  EXPECT_LT(placed, 20000u);
  EXPECT_EQ(run.notes.cut_at_figures, placed);
  // The total may pass the budget slightly, and the 4096 bytes leave room for that.
  EXPECT_LE(run.placed_bytes, run.max_placed_bytes + 4096);
  EXPECT_THAT(run.notes.message(), ::testing::HasSubstr("ブロックの展開が大きすぎるため " +
                                                        format_int(static_cast<long long>(placed), {true, false}) +
                                                        " 図形で打ち切りました"));

  // Undefined blocks and attribute definitions yield nothing.
  auto undefined = read(insert("NONE", {{10, "0"}, {20, "0"}}) + line(0, 0, 1, 1),
                        block("A", 0, 0, rec("ATTDEF", {{8, "0"}, {10, "0"}, {20, "0"}, {1, "x"}, {2, "TAG"}})));
  list = convert(undefined, &notes);
  ASSERT_EQ(list.size(), 1u);
  // A reference to an undefined block uses up no id, so the line after it gets 0.
  EXPECT_EQ(list[0]->entity_id, 0);
}

TEST(DxfBlockExpansion, ArcInMirroredPlane) {
  // Groups 210 to 230 give the extrusion (0, 0, -1), which flips x: the centre moves from 100 to
  // -100, and the angles 0° to 90° become 90° to 180°.
  auto doc = read(arc(100, 0, 10, 0, 90, "210\n0\n220\n0\n230\n-1\n"));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NEAR(list[0]->arc().arc_cx, -100, 1e-9);
  EXPECT_NEAR(list[0]->arc().arc_sa, 90, 1e-9);
  EXPECT_NEAR(list[0]->arc().arc_ea, 180, 1e-9);
  EXPECT_NEAR(list[0]->centroid.x, -100, 1e-9);
}

TEST(DxfBlockExpansion, NotesNameTheFailedTypes) {
  ConversionNotes notes;
  // With nothing counted the message is empty. Repeats of a type are added up into one entry.
  EXPECT_EQ(notes.message(), "");
  notes.count("HATCH");
  notes.count("HATCH");
  notes.count("SPLINE");
  EXPECT_EQ(notes.message(), "変換できなかった図形: HATCH 2件、SPLINE 1件");
}

TEST(DxfBlockExpansion, InsertInTheMirroredPlaneAndNestedScales) {
  // An INSERT whose own plane is mirrored: its OCS point (100, 0) lies at
  // (-100, 0), and the block's x axis points to -x.
  auto doc = read(insert("B", {{10, "100"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"}, {230, "-1"}}) +
                      insert("OUTER", {{10, "0"}, {20, "0"}, {30, "0"}, {41, "2"}, {42, "2"}}),
                  block("B", 0, 0, line(0, 0, 10, 0)) +
                      block("OUTER", 0, 0,
                            insert("B", {{10, "5"}, {20, "0"}, {30, "0"}, {41, "3"}, {42, "3"}}) +
                                lwpolyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true)));
  const EntityList list = convert(doc);
  ASSERT_EQ(list.size(), 3u);
  expect_near(list[0]->points[0], {-100, 0}, "mirrored insertion point");
  // The block point (10, 0) lies at 110 in the reference's own plane, which is -110 in the
  // drawing.
  expect_near(list[0]->points[1], {-110, 0}, "mirrored block axis");
  // Nested: B scaled 3 at (5, 0) inside OUTER scaled 2: the line runs from 10 to 70.
  expect_near(list[1]->points[0], {10, 0}, "nested start");
  // The inner reference is applied first and the outer one to its result: 2 * (5 + 3 * 10) = 70.
  // The other order would give a different end.
  expect_near(list[1]->points[1], {70, 0}, "nested end");
  EXPECT_EQ(list[1]->layer, "DOORS");
  EXPECT_NEAR(list[2]->area, 4.0, 1e-12);  // unit square scaled by 2
  ASSERT_TRUE(list[2]->formula);
  // The formula has to be scaled along with the area, or the record would still show 1.
  EXPECT_NEAR(list[2]->formula->result, 4.0, 1e-12);
}

TEST(DxfEntityConversion, ClosedSplineAndEllipses) {
  // Four cubic Bezier quarters of a circle of radius 100 as one clamped spline.
  const double k = 0.5522847498 * 100.0;
  // The factor 0.5522847498 is 4/3 * (√2 - 1), the usual handle length for a quarter circle. Four
  // quarters take three points each, and point 13 repeats the first, which closes the curve.
  const double cp[13][2] = {{100, 0},  {100, k},   {k, 100},   {0, 100},  {-k, 100},
                            {-100, k}, {-100, 0},  {-100, -k}, {-k, -100}, {0, -100},
                            {k, -100}, {100, -k},  {100, 0}};
  std::ostringstream s;
  s << "0\nSPLINE\n8\n0\n70\n8\n71\n3\n72\n17\n73\n13\n74\n0\n";
  // A cubic with 13 control points needs 13 + 3 + 1 = 17 knots. Four equal knots clamp each end,
  // and the triple inner knots make the curve pass through the joints of the quarters.
  for (double u : {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4}) s << "40\n" << u << "\n";
  for (const auto& p : cp) s << "10\n" << p[0] << "\n20\n" << p[1] << "\n30\n0\n";
  const std::string ellipse_full =
      rec("ELLIPSE", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "100"}, {21, "0"}, {31, "0"},
                      {40, "0.5"}, {41, "0"}, {42, "6.283185307179586"}});
  const std::string ellipse_arc =
      rec("ELLIPSE", {{8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "100"}, {21, "0"}, {31, "0"},
                      {40, "1"}, {41, "5.0"}, {42, "1.0"}});
  const EntityList list = convert(read(s.str() + ellipse_full + ellipse_arc));
  ASSERT_EQ(list.size(), 3u);
  // Bezier quarters come close to a circle without matching it, hence a tolerance of 10 on an area
  // of about 31416.
  EXPECT_NEAR(list[0]->area, kPi * 100 * 100, 10.0);
  ASSERT_TRUE(list[0]->formula);
  EXPECT_EQ(list[0]->formula->formula_name, "Bスプライン面積（Gauss求積法）");
  EXPECT_EQ(*param_find(list[0]->formula->params, "制御点数"), "13");
  // The ratio 0.5 gives the half axes 100 and 50, and the parameters run from 0 to 2π, a full
  // turn.
  EXPECT_NEAR(list[1]->area, kPi * 100 * 50, 1e-6);
  EXPECT_EQ(list[1]->is_closed, true);
  EXPECT_FALSE(list[1]->formula);
  // The end parameter 1.0 lies below the start 5.0, so the arc runs on through 2π. Its 73 points
  // make 72 steps.
  ASSERT_EQ(list[2]->points.size(), 73u);
  EXPECT_NEAR(list[2]->points.front().x, 100 * std::cos(5.0), 1e-9);
  EXPECT_NEAR(list[2]->points.back().y, 100 * std::sin(1.0), 1e-9);
  EXPECT_EQ(list[2]->is_closed, false);
}

TEST(DxfEntityConversion, DonutPolylineAndCirclesWithoutARadius) {
  // A circle of radius 500 drawn as two half arcs: two vertices, both bulged.
  ConversionNotes notes;
  // Every side is a half circle, so the polygon through the two vertices has no area and the whole
  // result comes from the arcs. A rule demanding three vertices would lose this figure.
  const EntityList list = convert(read(lwpolyline({{-500, 0, 1.0}, {500, 0, 1.0}}, true) +
                                       rec("CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "-1"}}) +
                                       rec("CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "0"}}) +
                                       rec("CIRCLE", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "2"}})),
                                  &notes);
  // The circles with radius -1 and 0 are left out, so the one with radius 2 moves up to index 1.
  ASSERT_EQ(list.size(), 2u) << "a circle without a positive radius is no figure";
  EXPECT_NEAR(list[0]->area, kPi * 500 * 500, 1e-9 * kPi * 500 * 500);
  ASSERT_TRUE(list[0]->formula);
  EXPECT_DOUBLE_EQ(list[0]->formula->result, list[0]->area);
  EXPECT_EQ(list[1]->entity_type, "CIRCLE");
  EXPECT_NEAR(list[1]->area, kPi * 4, 1e-12);
  EXPECT_EQ(notes.failed["CIRCLE"], 2) << "counted as figures that could not be converted";
  // Two straight vertices close nothing.
  const EntityList open = convert(read(lwpolyline({{-500, 0, 0}, {500, 0, 0}}, true)));
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->area, 0.0);
}

// W * H may be recorded just where it gives the area, and the allowed error has to follow the
// drawing's unit: a miss of 0.0009 is tiny as a bare number but is 900 mm² in metres. A bulge b on
// a side c adds about b * c² / 3, so 0.0001 on 1000 mm is some 33 mm² and still rules the
// rectangle out.
TEST(DxfEntityConversion, RectangleRecordsOnlyWhereWTimesHIsTheArea) {
  struct Case {
    const char* name;
    int insunits;  // 0: no header
    std::string polyline;
    bool rectangle;
  } cases[] = {
      // A trapezoid of 0.9 and 0.85 by 0.6 m: W × H misses its area by
      // 0.0009 m², far below 1 m² but far above 1 mm².
      {"small trapezoid in metres", 6, lwpolyline({{0, 0, 0}, {0.9, 0, 0}, {0.85, 0.6, 0}, {0, 0.6, 0}}, true), false},
      {"the same in millimetres", 4, lwpolyline({{0, 0, 0}, {900, 0, 0}, {850, 600, 0}, {0, 600, 0}}, true), false},
      {"rectangle in metres", 6, lwpolyline({{0, 0, 0}, {0.9, 0, 0}, {0.9, 0.6, 0}, {0, 0.6, 0}}, true), true},
      {"rectangle without a unit", 0, lwpolyline({{0, 0, 0}, {900, 0, 0}, {900, 600, 0}, {0, 600, 0}}, true), true},
      // Four right-angled corners, but one side is a shallow arc.
      {"bulged in metres", 6, lwpolyline({{0, 0, 0.001}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, true), false},
      {"bulged in millimetres", 4, lwpolyline({{0, 0, 0.0001}, {1000, 0, 0}, {1000, 1000, 0}, {0, 1000, 0}}, true), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // $INSUNITS 4 means millimetres and 6 metres. For 0 no header is written, so the drawing
    // states no unit.
    if (c.insunits) text += section("HEADER", "9\n$INSUNITS\n70\n" + std::to_string(c.insunits) + "\n");
    text += section("ENTITIES", c.polyline) + "0\nEOF\n";
    dxf::ReadOptions opts;
    opts.encoding = "utf-8";
    const EntityList list = convert(dxf::Document::read_string(text, opts));
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0]->formula);
    const FormulaRecord& f = *list[0]->formula;
    // The expression tells which formula was chosen; its name is printed just to explain a
    // failure.
    const bool rect = f.formula_expr == "S = W * H";
    EXPECT_EQ(rect, c.rectangle) << f.formula_name;
    // Whichever formula is recorded, its result must agree with the area of the figure.
    EXPECT_DOUBLE_EQ(f.result, list[0]->area);
  }
}
