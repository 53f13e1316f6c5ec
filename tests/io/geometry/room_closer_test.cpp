/*
 * Drives RoomCloser against one small floor plan and pins down which rooms come out, with what
 * label, area and id. Helpers write DXF tag text, doc_of wraps it in sections and parses it, and
 * plan_entities builds the same plan as drawing entities, so both input paths can be held to the
 * same two rooms. Later tests call the steps underneath by themselves: reading segments and texts,
 * comparing signatures, building a candidate entity and diagnosing a run. Two tests read stored
 * DXF files in place of built text.
 */
#include "io/geometry/room_closer.h"

#include "core/geos/geos_api.h"
#include "core/conversion/hatch_rings.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace korvane;

namespace {

// DXF snippets of a few entities.
std::string line(double x1, double y1, double x2, double y2, const std::string& layer = "壁") {
  // A DXF tag is a group code line followed by a value line. The snippet has to end in a newline,
  // because the next snippet or section starts straight after it with its own code 0.
  return "0\nLINE\n8\n" + layer + "\n10\n" + std::to_string(x1) + "\n20\n" + std::to_string(y1) + "\n11\n" +
         std::to_string(x2) + "\n21\n" + std::to_string(y2) + "\n";
}
std::string text(double x, double y, const std::string& s, const std::string& layer = "0") {
  return "0\nTEXT\n8\n" + layer + "\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n40\n100\n1\n" + s +
         "\n";
}
std::string insert(const std::string& block, double x, double y) {
  return "0\nINSERT\n8\n0\n2\n" + block + "\n10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
}
std::string lwpolyline_closed(const std::vector<std::pair<double, double>>& pts, const std::string& layer = "壁") {
  // Group 70 with value 1 marks the polyline as closed, so the last point joins the first without
  // being repeated. Group 90 has to match the number of points that follow.
  std::string s = "0\nLWPOLYLINE\n8\n" + layer + "\n90\n" + std::to_string(pts.size()) + "\n70\n1\n";
  for (auto [x, y] : pts) s += "10\n" + std::to_string(x) + "\n20\n" + std::to_string(y) + "\n";
  return s;
}

// The 10,000 × 6,000 plan with an inner wall at x = 4,000 and a door gap.
std::string plan_walls() {
  // The inner wall is two pieces ending at y = 2,850 and y = 3,150, so the rooms stay joined
  // through a gap of 300 until it is closed. Closed, they measure 6,000 × 6,000 = 36,000,000 on
  // the right and 4,000 × 6,000 = 24,000,000 on the left.
  return line(0, 0, 10000, 0) + line(10000, 0, 10000, 6000) + line(10000, 6000, 0, 6000) + line(0, 6000, 0, 0) +
         line(4000, 0, 4000, 2850) + line(4000, 3150, 4000, 6000);
}
std::string plan_names(const std::string& big = "洋室", const std::string& small = "和室") {
  // Each name lies inside its own room, on either side of the wall at x = 4,000; that position
  // ties a label to a room.
  return text(7000, 3000, big) + text(2000, 3000, small);
}

std::shared_ptr<dxf::Document> doc_of(const std::string& entities,
                                      const std::vector<std::pair<std::string, std::string>>& blocks = {}) {
  std::string s = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n";
  if (!blocks.empty()) {
    s += "0\nSECTION\n2\nBLOCKS\n";
    for (const auto& [name, body] : blocks) {
      // The base point is (0, 0, 0), so a reference moves the contents by exactly its insertion
      // point.
      s += "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + name + "\n" + body + "0\nENDBLK\n8\n0\n";
    }
    s += "0\nENDSEC\n";
  }
  s += "0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
  return dxf::Document::read_string(s, {"utf-8"});
}

// The same plan as entities of the figure model.
EntityList plan_entities() {
  EntityList out;
  long long id = 1;
  auto add_line = [&](double x1, double y1, double x2, double y2) {
    auto e = std::make_shared<DrawingEntity>("LINE", id++);
    e->points = {{x1, y1}, {x2, y2}};
    e->layer = "壁";
    out.push_back(e);
  };
  add_line(0, 0, 10000, 0);
  add_line(10000, 0, 10000, 6000);
  add_line(10000, 6000, 0, 6000);
  add_line(0, 6000, 0, 0);
  add_line(4000, 0, 4000, 2850);
  add_line(4000, 3150, 4000, 6000);
  // The names go in last, with 和室 at the very end; a later test reaches that text through back().
  for (auto [x, s] : {std::pair{7000.0, "洋室"}, std::pair{2000.0, "和室"}}) {
    auto t = std::make_shared<DrawingEntity>("TEXT", id++);
    t->points = {{x, 3000}};
    t->text_mut().text_content = s;
    out.push_back(t);
  }
  return out;
}

std::vector<std::string> labels(const EntityList& rooms) {
  std::vector<std::string> out;
  for (const auto& r : rooms) out.push_back(r->text().text_label);
  return out;
}

}  // namespace

// The same two rooms must come out wherever the walls are stored: in the modelspace, behind one or
// two levels of references, or, when the document holds names but no walls, in the entity list. No
// argument asks for references to be opened, so detect gets there by itself.
TEST(RoomCloser, SourcesInOrder) {
  struct Case {
    const char* name;
    std::shared_ptr<dxf::Document> doc;
    bool with_entities;
    double dx;  // offset of the plan in the drawing
  };
  const Case cases[] = {
      {"top level of the modelspace", doc_of(plan_walls() + plan_names()), false, 0},
      {"inside a block reference", doc_of(insert("PLAN", 1000, 500), {{"PLAN", plan_walls() + plan_names()}}), false,
       1000},
      {"nested block references",
       doc_of(insert("OUTER", 1000, 500), {{"INNER", plan_walls() + plan_names()}, {"OUTER", insert("INNER", 0, 0)}}),
       false, 1000},
      {"no usable segments in the document", doc_of(plan_names()), true, 0},
  };
  const EntityList ents = plan_entities();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoomDetectArgs a;
    a.modelspace = c.doc.get();
    // Passed for the last case alone, so the first three have to succeed from the document.
    if (c.with_entities) a.entities = &ents;
    EntityList rooms = RoomCloser::detect(a);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(labels(rooms), (std::vector<std::string>{"洋室", "和室"}));
    EXPECT_NEAR(rooms[0]->area, 36'000'000.0, 1e-6);
    EXPECT_EQ(rooms[0]->entity_id, 960000);
    EXPECT_EQ(rooms[1]->entity_id, 960001);
    // The large room begins at the inner wall: x = 4,000 in the plan, 5,000 once the plan is
    // inserted at x = 1,000.
    EXPECT_NEAR(rooms[0]->_bbox->min_x, 4000 + c.dx, 1e-6);
  }
}

// Labels made of digits alone must still name both rooms, in the same order as real room names do.
TEST(RoomCloser, NumberLabelsAreFoundInTheSecondRun) {
  auto doc = doc_of(plan_walls() + plan_names("101", "102"));
  RoomDetectArgs a;
  a.modelspace = doc.get();
  EntityList rooms = RoomCloser::detect(a);
  EXPECT_EQ(labels(rooms), (std::vector<std::string>{"101", "102"}));
}

TEST(RoomCloser, DuplicatesOfComposedRegionsTakeNoId) {
  auto doc = doc_of(plan_walls() + plan_names());
  // A composed region over the large room, 5 % smaller and slightly
  // shifted. The signature is the mean of the points, and the room's face
  // has six: its corners and the two door ends.
  auto known = std::make_shared<DrawingEntity>("POLYGON", 900000);
  // These points have the mean (36,400 / 6, 18,000 / 6), about (6,067, 3,000). The room's own face
  // gives (6,000, 3,000), so the two are 67 apart against a limit near 0.1 × 6,000 = 600, and the
  // 5 % area difference is within 10 %.
  known->points = {{4100, 0}, {10000, 0}, {10000, 6000}, {4100, 6000}, {4100, 3150}, {4100, 2850}};
  known->area = 0.95 * 36'000'000.0;
  known->is_composed = true;
  EntityList existing = {known};
  RoomDetectArgs a;
  a.modelspace = doc.get();
  a.existing_composed = &existing;
  EntityList rooms = RoomCloser::detect(a);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0]->text().text_label, "和室");
  EXPECT_EQ(rooms[0]->entity_id, 960000) << "the skipped duplicate took no id";

  // The list holds the same pointer, so this edit reaches the next call. The mean moves to (8,000,
  // 3,000), 2,000 away from the room's, and a close area is not enough to make a duplicate.
  known->points = {{6000, 0}, {10000, 0}, {10000, 6000}, {6000, 6000}};  // mean point too far away
  EXPECT_EQ(RoomCloser::detect(a).size(), 2u);

  // Two candidates repeating each other: the second is dropped.
  const RegionSignature s = _signature_from({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10000);
  // The stored square has area 10,000 and mean (50, 50), so the mean may move by about 10. A shift
  // of 1 with 5 % more area matches; a shift of 11, or 20 % more area, does not. Both conditions
  // have to hold.
  EXPECT_TRUE(_is_duplicate({10500, 51, 50}, {s}));
  EXPECT_FALSE(_is_duplicate({12000, 50, 50}, {s})) << "area differs by more than 10 %";
  EXPECT_FALSE(_is_duplicate({10000, 61, 50}, {s})) << "mean point beyond 0.1 × √area";
}

// Four corners give three sides between successive points. The fourth, from the last point back to
// the first, is added when reading a document; an entity list yields three even with is_closed
// set.
TEST(RoomCloser, ClosedPolylineKeepsItsClosingWallOnlyFromTheDocument) {
  auto doc = doc_of(lwpolyline_closed({{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}));
  EXPECT_EQ(RoomCloser::_segments_from_msp(*doc, false).size(), 4u);
  auto pl = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  pl->points = {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}};
  pl->is_closed = true;
  EXPECT_EQ(RoomCloser::_extract_segments({pl}).size(), 3u);
}

TEST(RoomCloser, TextsOnDimensionLayersAreNotRead) {
  auto doc = doc_of(text(0, 0, " 洋室 ") + text(1, 1, "和室", "寸法") + text(2, 2, "x", "HATCH_ﾊｯﾁ"));
  auto t = RoomCloser::_text_from_msp(*doc, false);
  // The texts on the layers 寸法 and HATCH_ﾊｯﾁ are dropped, and the blanks around the remaining one
  // are trimmed.
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].content, "洋室");
  EntityList ents = plan_entities();
  // This is the 和室 text. On the layer DIM it is dropped, which shows that entity lists follow the
  // layer rule too.
  ents.back()->layer = "DIM";
  EXPECT_EQ(RoomCloser::_extract_text_points(ents).size(), 1u);
}

TEST(RoomCloser, CandidateEntity) {
  EntityPtr e = RoomCloser::_make_entity({{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}}, 12'000'000.0, 960000, "洋室");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->entity_type, "POLYGON(部屋クロージャ)");
  EXPECT_EQ(e->layer, "0");
  EXPECT_EQ(e->color, (Color{80, 200, 80}));
  EXPECT_TRUE(e->is_composed);
  EXPECT_TRUE(e->is_room_closure);
  // A candidate counts as composed yet lists no source ids, so code that sees is_composed must not
  // expect any.
  EXPECT_TRUE(e->source_ids.empty());
  EXPECT_EQ(e->centroid, (PointF{2000, 1500}));
  EXPECT_EQ(*e->_bbox, (BBox{0, 0, 4000, 3000}));
  EXPECT_EQ(e->text().text_label, "洋室");
  ASSERT_TRUE(e->formula);
  EXPECT_DOUBLE_EQ(e->formula->result, 12'000'000.0);
  // Two points enclose nothing: the result is a null pointer, which callers have to test for.
  EXPECT_FALSE(RoomCloser::_make_entity({{0, 0}, {1, 1}}, 1.0, 960000, ""));
}

// A room around a free-standing column keeps both rings, so its
// calculation basis reproduces the area without the column.
TEST(RoomCloser, CandidateEntityWithAColumn) {
  const PointList outer{{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}};
  const PointList column{{1800, 1300}, {2200, 1300}, {2200, 1700}, {1800, 1700}};
  // The area passed in is 4,000 × 3,000 = 12,000,000 less the column's 400 × 400 = 160,000.
  EntityPtr e = RoomCloser::_make_entity(outer, 11'840'000.0, 960000, "洋室", {column});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->points.size(), 8u);
  // Both rings share one point list. The ends are cumulative and exclusive: points 0 to 3 are the
  // outer ring, 4 to 7 the column, and the flag at the same index marks the hole.
  EXPECT_EQ(e->extra().hatch_ring_ends, (std::vector<int>{4, 8}));
  EXPECT_EQ(e->extra().hatch_ring_holes, (std::vector<bool>{false, true}));
  EXPECT_DOUBLE_EQ(e->area, 11'840'000.0);
  EXPECT_EQ(e->centroid, (PointF{2000, 1500}));
  EXPECT_EQ(*e->_bbox, (BBox{0, 0, 4000, 3000}));
  EXPECT_TRUE(e->is_room_closure);
  ASSERT_TRUE(e->formula);
  EXPECT_DOUBLE_EQ(e->formula->result, e->area);
  EXPECT_EQ(e->formula->formula_expr, "S = Σ外側 − Σ穴");
  const auto lines = ring_formula_lines(*e, "round");
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->back(), "→ 12.0000 − 0.1600 = 11.8400 m² (座標法)");
  // The edge of the column counts as well: 2 × (4,000 + 3,000) plus 4 × 400.
  EXPECT_NEAR(entity_perimeter_mm(*e), 14'000.0 + 1'600.0, 1e-9);

  // A stored candidate with a column is compared by its outer ring.
  const std::vector<RegionSignature> sigs = _build_signatures({e});
  ASSERT_EQ(sigs.size(), 1u);
  EXPECT_DOUBLE_EQ(sigs[0].mx, 2000.0);
  EXPECT_DOUBLE_EQ(sigs[0].my, 1500.0);
  // Rings too small to be holes leave the plain polygon.
  EntityPtr plain = RoomCloser::_make_entity(outer, 12'000'000.0, 960001, "", {{{1, 1}, {2, 2}}});
  ASSERT_TRUE(plain);
  // The ring ends stay unset here instead of holding a single entry for the outer ring.
  EXPECT_FALSE(plain->extra().hatch_ring_ends);
  EXPECT_EQ(plain->points, outer);
}

// diagnose reports on the source it is given. The plan sits inside a block, so the first run sees
// no segments until explode_inserts is set.
TEST(RoomCloser, DiagnosisRecords) {
  auto doc = doc_of(insert("PLAN", 0, 0), {{"PLAN", plan_walls() + plan_names()}});
  RoomDiagnoseArgs a;
  a.modelspace = doc.get();
  RoomDiagnosis top = RoomCloser::diagnose(a);
  EXPECT_TRUE(top.available);
  EXPECT_EQ(top.source, "modelspace");
  EXPECT_EQ(top.stages.n_segments, 0);
  EXPECT_FALSE(top.stages.stage) << "no segments: the run is skipped";
  a.explode_inserts = true;
  RoomDiagnosis ex = RoomCloser::diagnose(a);
  EXPECT_EQ(ex.source, "modelspace_explode");
  EXPECT_EQ(ex.stages.n_segments, 6);
  EXPECT_EQ(ex.stages.n_texts, 2);
  EXPECT_EQ(ex.stages.n_rooms, 2);
  EXPECT_EQ(ex.stages.stage, "ok");
  // The mean of the two rooms: (36,000,000 + 24,000,000) / 2.
  EXPECT_NEAR(ex.avg_area_coord, 30'000'000.0, 1e-6);

  EntityList ents = plan_entities();
  RoomDiagnoseArgs b;
  b.entities = &ents;
  b.require_text = false;
  RoomDiagnosis from_list = RoomCloser::diagnose(b);
  EXPECT_EQ(from_list.source, "entities");
  EXPECT_EQ(from_list.stages.n_rooms, 2);
}

TEST(RoomCloser, WithoutGeos) {
  auto doc = doc_of(plan_walls() + plan_names());
  // A named local, so that it lives through the calls below; a temporary would be destroyed at the
  // end of its own statement.
  geos::ScopedGeosOff off;
  EXPECT_FALSE(RoomCloser::available());
  RoomDetectArgs a;
  a.modelspace = doc.get();
  // Without GEOS detection gives an empty list and does not throw; the reason is found through
  // diagnose.
  EXPECT_TRUE(RoomCloser::detect(a).empty());
  RoomDiagnoseArgs d;
  d.modelspace = doc.get();
  RoomDiagnosis r = RoomCloser::diagnose(d);
  EXPECT_FALSE(r.available);
  EXPECT_EQ(r.stages.stage, "no_geos");
  EXPECT_EQ(r.stages.n_rooms, 0);
}

TEST(RoomCloser, TextsOfARealDrawingWithMirroredExtrusionAreReadInWorldCoordinates) {
  // TEXT with extrusion (0, 0, -1) stores its insertion point with x
  // mirrored; MTEXT stores it in world coordinates already.
  auto doc = dxf::Document::read_file(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/text_negative_extrusion.dxf");
  const auto texts = RoomCloser::_text_from_msp(*doc, false);
  auto found = [&](double x, double y) {
    // Matches by position alone; the content of the text is not compared.
    return std::any_of(texts.begin(), texts.end(),
                       [&](const TextPoint& p) { return std::abs(p.x - x) < 1e-9 && std::abs(p.y - y) < 1e-9; });
  };
  int mirrored_texts = 0, mtexts = 0;
  for (const dxf::Entity* e : doc->modelspace()) {
    if (e->type() == "TEXT" && e->extrusion().z < 0) {
      const dxf::Text t = dxf::text_of(*e);
      ++mirrored_texts;
      // With this extrusion the object's x axis points along world −x, so a stored x of 5 means −5
      // in the world, while y is unchanged.
      EXPECT_TRUE(found(-t.insert.x, t.insert.y)) << e->handle();
    } else if (e->type() == "MTEXT") {
      const dxf::MText m = dxf::mtext_of(*e);
      ++mtexts;
      EXPECT_TRUE(found(m.insert.x, m.insert.y)) << e->handle();
    }
  }
  EXPECT_EQ(mirrored_texts, 62);
  EXPECT_EQ(mtexts, 30);
  // 62 + 30: the reader returned as many texts as were counted above, so none was lost or read
  // twice.
  EXPECT_EQ(texts.size(), 92u);
  EXPECT_GT(RoomCloser::_segments_from_msp(*doc, false).size(), 47u) << "lines and polyline sides";
}

TEST(RoomCloser, AttributesOfARealMinsertAreReadWhenExploding) {
  auto doc = dxf::Document::read_file(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/multi_insert_with_attribs.dxf");
  // Block references are skipped at the top level; exploded, each grid
  // position gives its contents and the reference's attributes.
  const auto top = RoomCloser::_text_from_msp(*doc, false);
  const auto exploded = RoomCloser::_text_from_msp(*doc, true);
  EXPECT_GT(exploded.size(), top.size());
}
