// Edit records: written from the canvas's diff, put back onto a reopened
// drawing, and the area of moved closed polylines kept in step.
#include "core/figures/edit_diff.h"

#include "core/canvas/canvas_model.h"
#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using Json = nlohmann::ordered_json;

EntityPtr fig(long long id, PointList pts, const std::string& type = "LINE") {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

EntityPtr square(long long id, double x0, double side) {
  auto e = fig(id, {{x0, 0}, {x0 + side, 0}, {x0 + side, side}, {x0, side}}, "LWPOLYLINE");
  e->area = side * side;
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  return e;
}

// A drawing of three lines (ids 1–3) and a 10 × 10 square (id 4).
void load(CanvasModel& c) {
  EntityList list;
  for (long long i = 1; i <= 3; ++i) list.push_back(fig(i, {{0, double(i)}, {100, double(i)}}));
  list.push_back(square(4, 0, 10));
  c.set_entities(list);
}

EntityPtr find(const CanvasModel& c, long long id) {
  for (const EntityPtr& e : c.entities) {
    if (e->entity_id == id) return e;
  }
  return nullptr;
}

int count_id(const CanvasModel& c, long long id) {
  int n = 0;
  for (const EntityPtr& e : c.entities) n += e->entity_id == id ? 1 : 0;
  return n;
}

TEST(EditRecords, NothingRightAfterLoad) {
  CanvasModel c;
  load(c);
  EXPECT_TRUE(edit_diff::edit_records(c).empty());
  EXPECT_FALSE(edit_diff::has_geometry_edits(c));
  EXPECT_EQ(edit_diff::revert_to_original(c), 0);
}

TEST(EditRecords, AddModifyAndDeletedMovedInTheirOrder) {
  CanvasModel c;
  load(c);
  auto gone = fig(5, {{0, 0}, {5, 5}});
  gone->deleted = true;  // added, then removed by undo
  gone->is_user_added = true;
  c.entities.push_back(gone);
  auto pasted = fig(6, {{10, 10}, {20, 10}});
  pasted->extra_mut()._paste_src_handle = std::string("2A");
  pasted->extra_mut()._paste_dx = 10;
  pasted->extra_mut()._paste_dy = 10;
  pasted->extra_mut()._paste_pts0 = pasted->points.list();
  c.entities.push_back(pasted);
  find(c, 1)->points.mut()[0].x = -5;  // moved
  find(c, 2)->points.mut()[1].y = 50;  // moved, then deleted
  find(c, 2)->deleted = true;

  const Json recs = edit_diff::edit_records(c);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].dump(),
            R"({"action":"add","id":5,"type":"LINE","layer":"0","color":[200,200,200],"points":[[0.0,0.0],[5.0,5.0]],)"
            R"("deleted":true,"user_added":true})");
  EXPECT_EQ(recs[1]["paste_src"], "2A");
  EXPECT_EQ(recs[1]["paste_d"], Json::array({10.0, 10.0}));
  EXPECT_EQ(recs[1]["paste_intact"], true);
  EXPECT_EQ(recs[2].dump(), R"({"action":"modify","id":1,"type":"LINE","points":[[-5.0,1.0],[100.0,1.0]]})");
  EXPECT_EQ(recs[3]["id"], 2);
  // The undo-removed line is not an edit; the pasted copy, the move and the
  // deletion are (the pasted copy is no user-added line, yet it counts).
  EXPECT_EQ(edit_diff::count_geometry_edits(c), 3);

  // Restored onto the same drawing as it was loaded, twice: one copy each.
  CanvasModel r;
  load(r);
  for (int pass = 0; pass < 2; ++pass) {
    edit_diff::revert_to_original(r);
    const auto counts = edit_diff::apply_records(r, recs);
    EXPECT_EQ(counts.added, 2);
    EXPECT_EQ(counts.modified, 2);
  }
  EXPECT_EQ(count_id(r, 5), 1);
  EXPECT_EQ(count_id(r, 6), 1);
  EXPECT_TRUE(find(r, 5)->deleted);
  ASSERT_TRUE(find(r, 6)->extra()._paste_pts0);
  EXPECT_EQ(*find(r, 6)->extra()._paste_pts0, find(r, 6)->points);
  EXPECT_EQ(find(r, 1)->points, (PointList{{-5, 1}, {100, 1}}));
  r.entities.erase(std::remove(r.entities.begin(), r.entities.end(), find(r, 5)), r.entities.end());
  find(r, 2)->deleted = true;
  EXPECT_EQ(edit_diff::edit_records(r).size(), 3u);
}

TEST(EditRecords, MovedShapesAndTheirAreas) {
  struct Case {
    const char* name;
    PointList moved;      // the square's vertices after the drag
    double area;          // expected area after refresh_area
    bool formula_is_load_time;
  };
  const Case cases[] = {
      {"vertex dragged out", {{0, 0}, {10, 0}, {20, 10}, {0, 10}}, 150.0, false},
      {"below three vertices keeps the last area", {{0, 0}, {10, 0}}, 150.0, false},
      {"dragged back", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100.0, true},
  };
  CanvasModel c;
  load(c);
  const EntityPtr sq = find(c, 4);
  sq->area = 104.5;  // load-time area with an arc edge, more than the vertex shoelace
  const FormulaRecord load_formula = *sq->formula;
  edit_diff::remember_area0(*sq);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sq->points = k.moved;
    if (k.moved.size() >= 3) {
      EXPECT_TRUE(edit_diff::refresh_area(*sq));
    } else {
      EXPECT_FALSE(edit_diff::refresh_area(*sq));
    }
    EXPECT_DOUBLE_EQ(sq->area, k.formula_is_load_time ? 104.5 : k.area);
    ASSERT_TRUE(sq->formula);
    EXPECT_EQ(sq->formula->formula_expr == load_formula.formula_expr, k.formula_is_load_time);
  }
  // A moved LINE keeps its area: it never passed remember_area0.
  const EntityPtr line = find(c, 1);
  line->area = 7.0;
  edit_diff::remember_area0(*line);
  line->points.mut()[0].x = 50;
  EXPECT_FALSE(edit_diff::refresh_area(*line));
  EXPECT_EQ(line->area, 7.0);

  // Dragged back exactly: no longer modified; a modify record re-applied
  // onto a fresh load gives the shoelace area of its points.
  sq->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  edit_diff::refresh_area(*sq);
  EXPECT_TRUE(edit_diff::collect(c).modified.size() == 1);  // only the line
  CanvasModel r;
  load(r);
  edit_diff::apply_records(r, Json::array({Json{{"action", "modify"}, {"id", 4}, {"type", "LWPOLYLINE"},
                                                {"points", Json::parse("[[0,0],[10,0],[20,10],[0,10]]")}}}));
  EXPECT_DOUBLE_EQ(find(r, 4)->area, 150.0);
  EXPECT_EQ(edit_diff::revert_to_original(r), 1);
  EXPECT_DOUBLE_EQ(find(r, 4)->area, 100.0);
}

TEST(EditRecords, ApplyEdgeCases) {
  struct Case {
    const char* name;
    const char* records;
    long long id;         // entity to look at after applying
    int copies;           // how many entities hold that id
    int added, modified;
  };
  const Case cases[] = {
      {"add with a drawing entity's id takes largest + 1",
       R"([{"action":"add","id":2,"type":"LINE","points":[[1,1],[2,2]]}])", 5, 1, 1, 0},
      {"add over an earlier added id replaces it",
       R"([{"action":"add","id":9,"points":[[1,1],[2,2]]},{"action":"add","id":9,"points":[[3,3],[4,4]]}])", 9, 1, 2,
       0},
      {"modify of another type changes nothing", R"([{"action":"modify","id":1,"type":"ARC","points":[[9,9]]}])", 1,
       1, 0, 0},
      {"modify of a missing id changes nothing", R"([{"action":"modify","id":77,"points":[[9,9]]}])", 77, 0, 0, 0},
      {"modify of a line added by an earlier record",
       R"([{"action":"add","id":8,"points":[[1,1],[2,2]]},{"action":"modify","id":8,"points":[[5,5],[6,6]]}])", 8, 1,
       1, 1},
      {"non-integer id fails the record", R"([{"action":"add","id":"8","points":[]}])", 8, 0, 0, 0},
      {"non-numeric arc fails the record", R"([{"action":"add","id":8,"arc":[1,2,"r",0,90]}])", 8, 0, 0, 0},
      {"unknown action is ignored", R"([{"action":"erase","id":1}])", 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CanvasModel c;
    load(c);
    const PointList line1 = find(c, 1)->points;
    const auto counts = edit_diff::apply_records(c, Json::parse(k.records));
    EXPECT_EQ(counts.added, k.added);
    EXPECT_EQ(counts.modified, k.modified);
    EXPECT_EQ(count_id(c, k.id), k.copies);
    EXPECT_EQ(find(c, 1)->points, line1);
    EXPECT_EQ(find(c, 2)->points, (PointList{{0, 2}, {100, 2}}));
  }
  CanvasModel c;
  load(c);
  edit_diff::apply_records(c, Json::parse(R"([{"action":"add","id":9,"points":[[1,1],[2,2]]},
                                              {"action":"add","id":9,"points":[[3,3],[4,4]]}])"));
  EXPECT_EQ(find(c, 9)->points, (PointList{{3, 3}, {4, 4}}));
  EXPECT_THROW(edit_diff::apply_records(c, Json::parse(R"([{"action":"modify","id":1,"points":[["a",1]]}])")),
               std::invalid_argument);
}

TEST(EditRecords, BuildingAnEntityFromAnAddRecord) {
  // Rings that fit: a 10 × 10 outer ring with a 2 × 2 hole, area 96.
  const Json hatch = Json::parse(R"({"action":"add","id":20,"type":"HATCH","color":[1,2,3],
    "points":[[0,0],[10,0],[10,10],[0,10],[2,2],[4,2],[4,4],[2,4]],"area":96.0,"rings":[[4,8],[false,true]]})");
  const EntityPtr h = edit_diff::entity_from_add_record(hatch);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->color, (Color{1, 2, 3}));
  ASSERT_TRUE(h->extra().hatch_ring_ends && h->extra().hatch_ring_holes);
  EXPECT_EQ(*h->extra().hatch_ring_ends, (std::vector<int>{4, 8}));
  EXPECT_EQ(*h->extra().hatch_ring_holes, (std::vector<bool>{false, true}));
  ASSERT_TRUE(h->formula);
  EXPECT_EQ(h->formula->formula_name, FormulaBuilder::for_hatch({100.0, 4.0}, 96.0, "mm2", std::vector<bool>{false, true}).formula_name);
  EXPECT_DOUBLE_EQ(h->area, 96.0);
  EXPECT_EQ(edit_diff::add_record(*h)["rings"].dump(), "[[4,8],[false,true]]");

  // Rings whose last end is not the number of points: ignored, polygon formula.
  Json bad = hatch;
  bad["rings"] = Json::parse("[[4,9],[false,true]]");
  const EntityPtr b = edit_diff::entity_from_add_record(bad);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->extra().hatch_ring_ends);
  ASSERT_TRUE(b->formula);
  EXPECT_EQ(b->formula->formula_name, FormulaBuilder::for_polygon(b->points, 96.0).formula_name);

  // Text keeps its area but gets no formula; no area gives neither; an
  // unreadable colour keeps the new entity's colour; the arc's centre is the centroid.
  const EntityPtr t = edit_diff::entity_from_add_record(Json::parse(
      R"({"action":"add","id":21,"type":"TEXT","color":"red","points":[[0,0],[4,0],[4,2]],"area":8,"text":["居室",250,90]})"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->area, 8.0);
  EXPECT_FALSE(t->formula);
  EXPECT_EQ(t->text().text_content, "居室");
  EXPECT_EQ(t->color, (Color{200, 200, 200}));
  const EntityPtr a = edit_diff::entity_from_add_record(
      Json::parse(R"({"action":"add","id":22,"type":"ARC","points":[[10,0],[0,10]],"arc":[0,0,10,0,90]})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->area, 0.0);
  EXPECT_FALSE(a->formula);
  EXPECT_EQ(a->centroid, (PointF{0, 0}));
  EXPECT_EQ(a->color, (Color{0, 200, 255}));
  EXPECT_EQ(edit_diff::add_record(*a)["arc"].dump(), "[0.0,0.0,10.0,0.0,90.0]");
}

}  // namespace
}  // namespace korvane
