// The calculation bases of the figures of real drawings are held as recipes
// through the whole load (composition included) and, when read at last, are
// the records made at conversion: for plain and block-placed polylines with
// and without arcs, rectangles, circles and entities in a mirrored plane.
// A figure edited after load still reads the record of its loaded points.
#include "io/reader/dxf_parser.h"

#include "core/canvas/edit_undo_state.h"
#include "core/conversion/entity_shapes.h"
#include "core/figures/edit_diff.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/reader/drawing_unit.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>

namespace korvane {
namespace {

namespace fs = std::filesystem;

const fs::path kDxfDir = fs::path(KORVANE_TEST_DATA_DIR) / "dxf";

bool held_as_recipe(const DrawingEntity& e) {
  const std::string& t = e.entity_type;
  return !e.is_composed && (t == "CIRCLE" || t == "LWPOLYLINE" || t == "POLYLINE") && e.formula.has_value();
}

// The record of every figure of one conversion of `doc`, made the moment the
// figure is converted, by figure id.
std::map<long long, std::optional<FormulaRecord>> records_at_conversion(const std::shared_ptr<dxf::Document>& doc) {
  ConversionRun run(doc);
  std::map<long long, std::optional<FormulaRecord>> out;
  for (const EntityPtr& e : DXFParser::_convert_modelspace(run)) out[e->entity_id] = e->formula;
  return out;
}

// A block of a rectangle, a room with an arc side and a circle, placed as
// it is, turned and scaled, scaled unevenly (the circle becomes an outline
// of points) and mirrored; the block's contents stand in the drawing as well.
std::string placed_block_drawing(const QTemporaryDir& dir) {
  using namespace dxf;
  auto doc = create_document();
  Block* room = add_block(*doc, "ROOM");
  const auto contents = [&](auto&& add) {
    add(make_lwpolyline(*doc, {{.x = 0, .y = 0}, {.x = 3640, .y = 0}, {.x = 3640, .y = 2730}, {.x = 0, .y = 2730}},
                        true));
    add(make_lwpolyline(*doc,
                        {{.x = 4000, .y = 0}, {.x = 6000, .y = 0, .bulge = 0.4}, {.x = 6000, .y = 1500},
                         {.x = 4000, .y = 1500}},
                        true));
    add(make_circle(*doc, {8000, 500, 0}, 455));
  };
  contents([&](std::unique_ptr<Entity> e) { add_entity_to_block(*doc, *room, std::move(e)); });
  contents([&](std::unique_ptr<Entity> e) { add_entity(*doc, std::move(e)); });
  add_entity(*doc, make_insert(*doc, "ROOM", {0, 10000, 0}));
  add_entity(*doc, make_insert(*doc, "ROOM", {20000, 10000, 0}, 2.0, 2.0, 30.0));
  add_entity(*doc, make_insert(*doc, "ROOM", {0, 30000, 0}, 2.0, 0.5));
  add_entity(*doc, make_insert(*doc, "ROOM", {40000, 30000, 0}, -1.0, 1.0, 90.0));
  const std::string path = dir.filePath(QStringLiteral("placed_block.dxf")).toStdString();
  save(*doc, path);
  return path;
}

TEST(LazyFormulaFiles, RecordsStayUnmadeThroughTheLoadAndAreTheRecordsMadeAtConversion) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    std::string file;
    std::size_t recipes;  // closed polylines and circles in it
  };
  const Case cases[] = {
      {placed_block_drawing(dir), 15},
      {(kDxfDir / "multi_insert_with_attribs.dxf").string(), 25},  // circles of a block placed in a grid
      {(kDxfDir / "POLI-ALL210_12.DXF").string(), 12},             // polylines with and without arcs
      {(kDxfDir / "small_r13.dxf").string(), 3},
      {(kDxfDir / "hatches_1.dxf").string(), 12},                  // rectangles beside hatches
      {(kDxfDir / "text_negative_extrusion.dxf").string(), 78},    // polylines in a mirrored plane
      {(kDxfDir / "R12_with_trash_beyond_EOF.dxf").string(), 1},   // one circle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const DxfLoadResult r = DXFParser::load(c.file);
    std::size_t recipes = 0;
    for (const EntityPtr& e : r.entities) {
      if (!held_as_recipe(*e)) continue;
      ++recipes;
      EXPECT_TRUE(e->formula.unmade()) << e->entity_type << " " << e->entity_id;
    }
    EXPECT_EQ(recipes, c.recipes);

    const auto at_conversion = records_at_conversion(r.doc);
    for (const EntityPtr& e : r.entities) {
      if (e->is_composed) continue;
      SCOPED_TRACE(e->entity_type + " " + std::to_string(e->entity_id));
      const auto it = at_conversion.find(e->entity_id);
      ASSERT_NE(it, at_conversion.end());
      const DrawingEntity& read = *e;  // read as the exports do, through a const figure
      ASSERT_EQ(read.formula.has_value(), it->second.has_value());
      if (!it->second) continue;
      const FormulaRecord& late = *read.formula;
      const FormulaRecord& early = *it->second;
      EXPECT_EQ(late.formula_name, early.formula_name);
      EXPECT_EQ(late.formula_expr, early.formula_expr);
      EXPECT_EQ(late.params, early.params);
      EXPECT_EQ(late.steps, early.steps);
      EXPECT_EQ(late.result, early.result);
      EXPECT_EQ(late.unit, early.unit);
      EXPECT_EQ(late.notes, early.notes);
      EXPECT_EQ(late.triangle_method, early.triangle_method);
      EXPECT_EQ(late.triangle_vertices, early.triangle_vertices);
      EXPECT_TRUE(late == early);
    }
  }
}

TEST(LazyFormulaFiles, TheDrawingsOwnFiguresReadTheRecordsOfTheNumbersInTheFile) {
  // The figures standing in the drawing itself (below y = 5000; the block
  // is placed above), against their builders fed with the numbers written.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const DxfLoadResult r = DXFParser::load(placed_block_drawing(dir));
  const double unit = drawing_unit_mm(*r.doc);
  const double tol = FormulaBuilder::RECT_AREA_ABS_TOL_MM2 / (unit * unit);
  const PointList rect{{0, 0}, {3640, 0}, {3640, 2730}, {0, 2730}};
  const std::vector<double> straight{0, 0, 0, 0};
  const PointList arc_room{{4000, 0}, {6000, 0}, {6000, 1500}, {4000, 1500}};
  const std::vector<double> arc_bulges{0, 0.4, 0, 0};
  const PolylineShape rect_shape = polyline_shape(rect, straight, true);
  const PolylineShape arc_shape = polyline_shape(arc_room, arc_bulges, true);
  const std::map<std::string, FormulaRecord> expected{
      {"rectangle", polyline_formula(rect, straight, rect_shape.area, rect_shape.bulge_area, tol)},
      {"arc side", polyline_formula(arc_room, arc_bulges, arc_shape.area, arc_shape.bulge_area, tol)},
      {"circle", FormulaBuilder::for_circle(8000, 500, 455, std::numbers::pi * 455 * 455)},
  };
  std::map<std::string, int> seen;
  for (const EntityPtr& e : r.entities) {
    if (!held_as_recipe(*e) || e->centroid.y > 5000) continue;
    const std::string which = e->entity_type == "CIRCLE" ? "circle" : e->centroid.x < 4000 ? "rectangle" : "arc side";
    SCOPED_TRACE(which);
    ++seen[which];
    EXPECT_TRUE(e->formula.unmade());
    EXPECT_TRUE(*std::as_const(*e).formula == expected.at(which)) << std::as_const(*e).formula->formula_name;
  }
  EXPECT_EQ(seen, (std::map<std::string, int>{{"arc side", 1}, {"circle", 1}, {"rectangle", 1}}));
}

TEST(LazyFormulaFiles, AFigureEditedAfterLoadReadsTheRecordOfItsLoadedPoints) {
  // Plain polylines, whose recipes share the figure's points, and polylines
  // of a mirrored plane, whose recipes keep their own.
  for (const char* file : {"hatches_1.dxf", "text_negative_extrusion.dxf"}) {
    SCOPED_TRACE(file);
    DxfLoadResult r = DXFParser::load((kDxfDir / file).string());
    const auto at_conversion = records_at_conversion(r.doc);
    std::vector<EntityPtr> edited;
    for (const EntityPtr& e : r.entities) {
      if (held_as_recipe(*e) && e->points.size() >= 3 && edited.size() < 8) edited.push_back(e);
    }
    ASSERT_EQ(edited.size(), 8u);

    // An undo step puts other points into the figures and keeps their
    // records, as it always did.
    const EditUndoState loaded = capture_edit_state(r.entities, 0.0);
    for (const EntityPtr& e : edited) {
      PointList moved = e->points;
      for (PointF& p : moved) p.x += 1000.0;
      e->points = std::move(moved);
    }
    const EditUndoState shifted = capture_edit_state(r.entities, 0.0);
    apply_edit_state(r.entities, loaded);
    apply_edit_state(r.entities, shifted);
    for (const EntityPtr& e : edited) {
      SCOPED_TRACE(e->entity_id);
      EXPECT_EQ(e->points.front().x, shifted.by_id().at(e->entity_id)->points.front().x);
      EXPECT_TRUE(e->formula.unmade());
      EXPECT_TRUE(*std::as_const(*e).formula == *at_conversion.at(e->entity_id));
    }

    // Dragging a vertex away and back: the record kept at the press is the
    // loaded one, and it comes back with the points.
    const EntityPtr& dragged = edited.back();
    edit_diff::remember_area0(*dragged);
    ASSERT_TRUE(dragged->extra()._formula0);
    EXPECT_TRUE(*dragged->extra()._formula0 == *at_conversion.at(dragged->entity_id));
    const PointList before = dragged->points;
    PointList moved = before;
    moved[1].y += 250.0;
    dragged->points = moved;
    ASSERT_TRUE(edit_diff::refresh_area(*dragged));
    EXPECT_FALSE(*dragged->formula == *at_conversion.at(dragged->entity_id));  // worked out anew
    dragged->points = before;
    ASSERT_TRUE(edit_diff::refresh_area(*dragged));
    EXPECT_TRUE(*dragged->formula == *at_conversion.at(dragged->entity_id));
  }
}

}  // namespace
}  // namespace korvane
