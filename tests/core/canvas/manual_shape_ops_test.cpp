// Manual shapes as wholes on the headless canvas: hit test, delete with
// renumbering, adding outlines, the outlines of measured figures (hatch
// holes joined by a cut), the figure clipboard and splitting by a line.
// Every area is known by construction.
#include "core/canvas/canvas_model.h"
#include "core/canvas/manual_undo.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/geos/geos_api.h"
#include "support/manual_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

// Stands in for the real canvas: it overrides the two hooks so that tests can count change
// notifications and see which shapes were reported as rejected.
struct Model : CanvasModel {
  int changed = 0;
  std::vector<std::string> rejected;
  void _emit_manual_shapes_changed() override { ++changed; }
  // Keeps a copy of the label, because renumbering may give the same letter to another shape right
  // afterwards.
  void _record_manual_reject(const ManualShape& s) override { rejected.push_back(s.label); }
};


// The shoelace sum is signed by the direction of the outline; tests that care only about size drop
// the sign.
double abs_area(const PointList& pts) { return std::fabs(_precision_shoelace(pts)); }

class ManualShapeOps : public ::testing::Test {
 protected:
  // With a scale of 1 one drawing unit is one pixel, so pixel tolerances can be written as drawing
  // distances. The offset still makes screen and drawing points differ, so clicks must go through
  // screen().
  void SetUp() override {
    m._scale = 1.0;
    m._offset = {0.0, 600.0};
  }
  PointF screen(double x, double y) const { return m._to_screen(x, y); }
  Model m;
};

// Ids and labels follow the position in the list. With B removed, c moves from id 2 to 1 and takes
// over the letter B, and the shape in progress, which is not in the list, moves from 3 to 2 behind
// it.
TEST_F(ManualShapeOps, DeleteRenumbersByPositionAndTheShapeInProgressFollows) {
  auto a = testing::closed_rect_shape(0, 0, 0, 100, 100), b = testing::closed_rect_shape(1, 200, 0, 100, 100), c = testing::closed_rect_shape(2, 400, 0, 100, 100);
  m._manual_shapes = {a, b, c};
  m._manual_current = std::make_shared<ManualShape>(3);
  m._manual_current->vertices = {{0, 500}};
  m._manual_next_id = 4;
  m._manual_highlight = b;

  ASSERT_TRUE(m.manual_delete_shape(b));
  ASSERT_EQ(m._manual_shapes.size(), 2u);
  EXPECT_EQ(m._manual_shapes[1], c);
  EXPECT_EQ(c->shape_id, 1);
  EXPECT_EQ(c->label, "B");
  EXPECT_EQ(m._manual_current->shape_id, 2);
  EXPECT_EQ(m._manual_current->label, "C");
  EXPECT_EQ(m._manual_next_id, 3) << "the next new shape gets id 3";
  EXPECT_FALSE(m._manual_highlight) << "the deleted highlight is cleared";
  EXPECT_EQ(m.rejected, std::vector<std::string>{"B"});
  EXPECT_EQ(m.changed, 1);
  EXPECT_EQ(m.manual_undo_count(), 1);

  // not in the list: nothing, no undo step
  EXPECT_FALSE(m.manual_delete_shape(b));
  EXPECT_FALSE(m.manual_delete_shape(nullptr));
  EXPECT_EQ(m.manual_undo_count(), 1);

  // The restored shapes are checked by position, label and area rather than through a, b and c, so
  // the test does not depend on undo bringing back the same objects.
  ASSERT_TRUE(m.manual_undo());
  ASSERT_EQ(m._manual_shapes.size(), 3u);
  EXPECT_EQ(m._manual_shapes[1]->label, "B");
  EXPECT_NEAR(m._manual_shapes[1]->area, 10000.0, 1e-9);
}

TEST_F(ManualShapeOps, HitTestPrefersTheSmallestAndMeasuresOpenEdgesInPixels) {
  auto big = testing::closed_rect_shape(0, 0, 0, 400, 400);
  auto small = testing::closed_rect_shape(1, 100, 100, 50, 50);
  auto open = std::make_shared<ManualShape>(2);
  open->vertices = {{500, 100}, {700, 100}};
  m._manual_shapes = {big, small, open};

  // (125, 125) is inside both closed shapes; 2500 beats 160000.
  EXPECT_EQ(m.manual_shape_at(screen(125, 125)), small);
  EXPECT_EQ(m.manual_shape_at(screen(300, 300)), big);
  // 1 px per unit: the open shape's edge is a horizontal line on screen
  const PointF mid = screen(600, 100);
  // The limit is tried on both sides of the line: 7 pixels hit, 9 miss.
  EXPECT_EQ(m.manual_shape_at({mid.x, mid.y + 7.0}), open);
  EXPECT_EQ(m.manual_shape_at({mid.x, mid.y - 7.0}), open);
  EXPECT_FALSE(m.manual_shape_at({mid.x, mid.y + 9.0}));
  // beyond the end the distance runs to the end point
  const PointF end = screen(700, 100);
  EXPECT_EQ(m.manual_shape_at({end.x + 6.0, end.y}), open);
  // 6 pixels along each axis are about 8.5 pixels from the end point, so this misses while 6
  // straight out hits. The reach is round, not a box.
  EXPECT_FALSE(m.manual_shape_at({end.x + 6.0, end.y + 6.0}));
}

TEST_F(ManualShapeOps, AddShapesIsOneUndoStepAndSkipsShortOutlines) {
  m._manual_cur_grp = 1;
  m._manual_groups.push_back(ManualGroup{2, "グループ2"});
  // A call that adds nothing must leave no trace: no undo step and no change notification.
  EXPECT_TRUE(m.manual_add_shapes({{{0, 0}, {1, 0}}}).empty());
  EXPECT_EQ(m.manual_undo_count(), 0);
  EXPECT_EQ(m.changed, 0);

  // A rectangle, a two-point outline that is skipped, and a triangle of 1000 × 800 / 2 = 400,000.
  // The skipped outline takes no letter, so the triangle becomes B.
  const std::vector<PointList> polys = {{{0, 0}, {3000, 0}, {3000, 2000}, {0, 2000}}, {{0, 0}, {5, 5}},
                                        {{5000, 0}, {6000, 0}, {5500, 800}}};
  // No group is given, so the current group 1 is used. The props list has one entry for three
  // outlines; entries belong to outlines by position, and the rectangle gets this one.
  const ManualShapeList added = m.manual_add_shapes(polys, std::nullopt, {MeasureClipProps{true, 150.0, 0.4}});
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(m.manual_undo_count(), 1);
  EXPECT_EQ(added[0]->label, "A");
  EXPECT_EQ(added[1]->label, "B");
  EXPECT_NEAR(added[0]->area, 6'000'000.0, 1e-6);
  EXPECT_NEAR(added[1]->area, 400'000.0, 1e-6);
  EXPECT_TRUE(added[0]->closed);
  EXPECT_EQ(added[0]->group_id, 1);
  EXPECT_TRUE(added[0]->subtract);
  EXPECT_EQ(added[0]->thickness_mm, 150.0);
  EXPECT_EQ(added[0]->slope_ratio, 0.4);
  EXPECT_FALSE(added[1]->subtract) << "a missing props entry counts as defaults";
  EXPECT_TRUE(added[0]->formula.has_value());

  // An explicit group 0 wins over the current group 1, so 0 must not be read as "not given".
  const ManualShapeList more = m.manual_add_shapes({polys[0]}, 0, {}, false);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0]->group_id, 0);
  EXPECT_EQ(m.manual_undo_count(), 1) << "save_state false pushes nothing";
}

// One outer 10000 × 8000 with two square holes of 2000 and 1000, as a
// hatch stores them (rings back to back, closing points present).
EntityPtr hatch_with_two_holes() {
  auto h = std::make_shared<DrawingEntity>("HATCH", 9);
  // The rings vary on purpose in form: the first two repeat their starting point and the last does
  // not, and the two holes run in opposite directions.
  h->points = {{0, 0},       {10000, 0},   {10000, 8000}, {0, 8000},    {0, 0},
               {1000, 1000}, {3000, 1000}, {3000, 3000},  {1000, 3000}, {1000, 1000},
               {6000, 5000}, {6000, 6000}, {7000, 6000},  {7000, 5000}};
  // Each entry is the index just past a ring's last point: the rings are points 0 to 4, 5 to 9 and
  // 10 to 13. The last entry must equal the point count, 14.
  h->extra_mut().hatch_ring_ends = std::vector<int>{5, 10, 14};
  h->extra_mut().hatch_ring_holes = std::vector<bool>{false, true, true};
  // The stored area is the outer less the holes, 75,000,000. The polygons are compared with it, so
  // it has to match the points.
  h->area = 80'000'000.0 - 4'000'000.0 - 1'000'000.0;
  return h;
}

TEST(EntityPolygons, HatchHolesAreJoinedToTheirOuterAndKeepTheArea) {
  const EntityPtr h = hatch_with_two_holes();
  EXPECT_FALSE(CanvasModel::_entity_outline(*h)) << "several rings have no single outline";
  const std::vector<PointList> polys = CanvasModel::_entity_polygons(*h);
  ASSERT_EQ(polys.size(), 1u);
  // The cut to a hole is walked once in and once out, so it adds points but no area, and one plain
  // outline can carry the holes.
  EXPECT_NEAR(abs_area(polys[0]), h->area, 1e-6 * h->area);
  EXPECT_EQ(polys[0].size(), 4u + 2 * (4u + 2u)) << "each hole adds its points and the two ends of the cut";
  EXPECT_GT(_precision_shoelace(polys[0]), 0.0) << "the outer runs counter-clockwise";

  struct Case {
    const char* what;
    std::function<void(DrawingEntity&)> spoil;
  };
  // Each case breaks one thing the conversion relies on, and the answer is no polygons at all
  // rather than a doubtful outline. In the first, moving a corner to x 12000 makes the outer
  // 88,000,000, which no longer fits the stored value. The second moves points 10 to 13, the
  // smaller hole, out to x 20000.
  const Case cases[] = {
      {"a point edited after the area was stored", [](DrawingEntity& e) { e.points.mut()[2] = {12000, 8000}; }},
      {"a hole outside every outer", [](DrawingEntity& e) { e.points.mut()[10] = {20000, 5000}, e.points.mut()[11] = {20000, 6000},
                                                                   e.points.mut()[12] = {21000, 6000}, e.points.mut()[13] = {21000, 5000}; }},
      {"ring ends that miss the point count", [](DrawingEntity& e) { e.extra_mut().hatch_ring_ends = std::vector<int>{5, 10, 13}; }},
      {"only holes", [](DrawingEntity& e) { e.extra_mut().hatch_ring_holes = std::vector<bool>{true, true, true}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that one case's damage does not reach the next.
    DrawingEntity e = *hatch_with_two_holes();
    c.spoil(e);
    EXPECT_TRUE(CanvasModel::_entity_polygons(e).empty());
  }

  // hole flags of the wrong count: every ring counts as outer; three outers
  // then give three polygons whose areas no longer match the stored one
  DrawingEntity flags = *hatch_with_two_holes();
  flags.extra_mut().hatch_ring_holes = std::vector<bool>{false};
  EXPECT_TRUE(CanvasModel::_entity_polygons(flags).empty());
  // Counted as outers, the three rings add up to 85,000,000 against the stored 75,000,000. With
  // the stored area set to that sum, the same rings are accepted.
  flags.area = 80'000'000.0 + 4'000'000.0 + 1'000'000.0;
  EXPECT_EQ(CanvasModel::_entity_polygons(flags).size(), 3u);
}

TEST(EntityPolygons, OutlinesOfPlainFigures) {
  auto circle = std::make_shared<DrawingEntity>("CIRCLE", 1);
  circle->arc_mut().arc_cx = 500, circle->arc_mut().arc_cy = -200, circle->arc_mut().arc_r = 1000;
  const std::optional<PointList> c = CanvasModel::_entity_outline(*circle);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 360u);
  // Points are one degree apart starting at angle 0, so index 0 is at x 500 + 1000 and index 90 is
  // straight above the centre, at y -200 + 1000.
  EXPECT_NEAR((*c)[0].x, 1500, 1e-9);
  EXPECT_NEAR((*c)[90].y, 800, 1e-9);
  // The area of a regular polygon with 360 corners, about 3,141,433, and not the circle's
  // 3,141,593: the outline is made of chords.
  EXPECT_NEAR(abs_area(*c), 0.5 * 360 * 1000.0 * 1000.0 * std::sin(std::numbers::pi / 180.0), 1e-6);

  auto closed_poly = std::make_shared<DrawingEntity>("LWPOLYLINE", 2);
  closed_poly->points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  closed_poly->area = 100;
  const std::vector<PointList> p = CanvasModel::_entity_polygons(*closed_poly);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].size(), 4u) << "the closing point is dropped";

  auto two = std::make_shared<DrawingEntity>("LINE", 3);
  two->points = {{0, 0}, {10, 0}};
  EXPECT_FALSE(CanvasModel::_entity_outline(*two));
  EXPECT_TRUE(CanvasModel::_entity_polygons(*two).empty());
}

// In measure mode the selection is copied, without props; in manual mode one shape is copied with
// its props; in another mode nothing is. The result is the number of outlines now on the
// clipboard.
TEST_F(ManualShapeOps, CopyTakesTheSelectionOrOneManualShape) {
  auto fig = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  fig->points = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  fig->area = 10000;
  fig->selected = true;
  // The copy is selected too, as it takes over all fields of the first figure; only its subtract
  // flag keeps it out. That leaves two outlines: the plain figure and the hatch, whose holes are
  // joined into one.
  auto excluded = std::make_shared<DrawingEntity>(*fig);
  excluded->entity_id = 2;
  excluded->subtract = true;
  auto hatch = hatch_with_two_holes();
  hatch->selected = true;
  m.entities = {fig, excluded, hatch};
  m.app_mode = AppMode::MEASURE;
  EXPECT_EQ(m.copy_measurements(), 2);
  EXPECT_FALSE(m._measure_clipboard[0].props);

  // manual mode: the highlighted shape, else the last closed one, arcs densified
  auto first = testing::closed_rect_shape(0, 0, 0, 100, 100);
  first->subtract = true, first->thickness_mm = 200, first->slope_ratio = 0.3;
  auto arc = std::make_shared<ManualShape>(1);
  arc->vertices = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
  // The arc replaces the edge from vertex 1 to vertex 2. It runs from 270° at (2000, 0) to 450°,
  // which is 90°, at (2000, 2000); the end goes past 360 so that the sweep passes through 0° and
  // bulges to the right.
  arc->arc_edges.set({1, 2}, ArcEdge{2000, 1000, 1000, 270, 450});
  arc->closed = true;
  arc->compute_area();
  auto open = std::make_shared<ManualShape>(2);
  open->vertices = {{0, 0}, {5, 5}};
  m._manual_shapes = {first, arc, open};
  m.app_mode = AppMode::MANUAL;
  ASSERT_EQ(m.copy_measurements(), 1);
  // The open shape is last in the list but is passed over. The half circle in 1° steps adds 179
  // points between its two ends, which are already corners.
  EXPECT_EQ(m._measure_clipboard[0].pts.size(), 4u + 179u);
  m._manual_highlight = first;
  ASSERT_EQ(m.copy_measurements(), 1);
  ASSERT_TRUE(m._measure_clipboard[0].props);
  EXPECT_TRUE(m._measure_clipboard[0].props->subtract);
  EXPECT_EQ(m._measure_clipboard[0].props->thickness_mm, 200);

  m.app_mode = AppMode::DISTANCE;
  EXPECT_EQ(m.copy_measurements(), 0);
  EXPECT_TRUE(m._measure_clipboard.empty()) << "the clipboard is replaced even by nothing";
}

TEST_F(ManualShapeOps, PasteInPlaceOrCentredAndEachPasteIsOneStep) {
  m._measure_clipboard = {MeasureClipItem{{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, std::nullopt},
                          MeasureClipItem{{{300, 0}, {400, 0}, {400, 100}}, MeasureClipProps{true, 120, 0.5}}};
  const ManualShapeList in_place = m.paste_measurements();
  ASSERT_EQ(in_place.size(), 2u);
  EXPECT_EQ(in_place[0]->vertices, (PointList{{0, 0}, {100, 0}, {100, 50}, {0, 50}}));
  EXPECT_TRUE(in_place[1]->subtract);
  EXPECT_EQ(in_place[1]->thickness_mm, 120);

  // the clipboard's box (0..400 × 0..100) has its centre at (200, 50)
  const ManualShapeList moved = m.paste_measurements(PointF{1200, 1050});
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0]->vertices.front(), (PointF{1000, 1000}));
  EXPECT_NEAR(moved[0]->area, 5000, 1e-9);
  EXPECT_NEAR(moved[1]->area, 5000, 1e-9);
  EXPECT_EQ(m._manual_shapes.size(), 4u);
  EXPECT_EQ(m.manual_undo_count(), 2);
  EXPECT_EQ(m._measure_clipboard.size(), 2u) << "pasting keeps the clipboard";
  // One undo takes back both shapes of the second paste and leaves the two of the first.
  ASSERT_TRUE(m.manual_undo());
  EXPECT_EQ(m._manual_shapes.size(), 2u);

  m._measure_clipboard.clear();
  EXPECT_TRUE(m.paste_measurements().empty());
}

// Both pieces take the place of the split shape in the list and inherit its group and values. The
// list grows by one, so b moves from id 1 to 2, from letter B to C.
TEST_F(ManualShapeOps, SplitThroughARectangleKeepsItsValuesAndShiftsTheLaterLetters) {
  auto a = testing::closed_rect_shape(0, 0, 0, 3000, 2000);
  a->group_id = 1, a->subtract = true, a->thickness_mm = 150, a->slope_ratio = 0.25;
  auto b = testing::closed_rect_shape(1, 5000, 0, 1000, 1000);
  m._manual_shapes = {a, b};
  m._manual_next_id = 2;
  m._manual_highlight = a;

  // The line runs past the rectangle at both ends. The result counts shapes that were split, not
  // pieces.
  EXPECT_EQ(m.manual_split_by_line({1000, -500}, {1000, 2500}), 1);
  ASSERT_EQ(m._manual_shapes.size(), 3u);
  double sum = 0.0;
  for (int i = 0; i < 2; ++i) {
    const ManualShape& p = *m._manual_shapes[i];
    EXPECT_EQ(p.group_id, 1);
    EXPECT_TRUE(p.subtract);
    EXPECT_EQ(p.thickness_mm, 150);
    EXPECT_EQ(p.slope_ratio, 0.25);
    EXPECT_TRUE(p.closed);
    EXPECT_TRUE(p.arc_edges.empty());
    sum += p.area;
  }
  EXPECT_NEAR(sum, 6'000'000.0, 1e-6);
  const double first = m._manual_shapes[0]->area;
  // The cut at x 1000 gives 2,000,000 and 4,000,000; which piece comes first is left open.
  EXPECT_TRUE(std::fabs(first - 2'000'000.0) < 1e-6 || std::fabs(first - 4'000'000.0) < 1e-6);
  EXPECT_EQ(m._manual_shapes[2], b);
  EXPECT_EQ(b->label, "C");
  EXPECT_EQ(b->shape_id, 2);
  ASSERT_TRUE(b->formula);
  // The formula carries its own copy of the label, so renumbering has to update that too.
  EXPECT_EQ(*param_find(b->formula->params, "図形ラベル"), "C");
  EXPECT_EQ(m._manual_next_id, 3);
  EXPECT_FALSE(m._manual_highlight);
  EXPECT_EQ(m.manual_undo_count(), 1);
  ASSERT_TRUE(m.manual_undo());
  EXPECT_EQ(m._manual_shapes.size(), 2u);
}

TEST_F(ManualShapeOps, SplitNeedsALineAcrossFromEdgeToEdge) {
  auto a = testing::closed_rect_shape(0, 0, 0, 3000, 2000);
  auto b = testing::closed_rect_shape(1, 4000, 0, 3000, 2000);
  m._manual_shapes = {a, b};
  struct Case {
    const char* what;
    PointF p1, p2;
  };
  // A line that stops inside a shape, even after entering it, does not divide it. Failed attempts
  // must also leave the undo history alone.
  for (const Case& c : {Case{"ends inside", {1000, -500}, {1000, 1000}}, Case{"wholly inside", {500, 500}, {2500, 1500}},
                        Case{"misses", {-100, -100}, {-100, 5000}}, Case{"one point", {1000, -500}, {1000, -500}}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(m.manual_split_by_line(c.p1, c.p2), 0);
    EXPECT_EQ(m._manual_shapes.size(), 2u);
    EXPECT_EQ(m.manual_undo_count(), 0);
  }
  // one line over both shapes: both split in one step
  EXPECT_EQ(m.manual_split_by_line({-500, 1000}, {8000, 1000}), 2);
  EXPECT_EQ(m._manual_shapes.size(), 4u);
  EXPECT_EQ(m.manual_undo_count(), 1);
  double sum = 0.0;
  for (const auto& s : m._manual_shapes) sum += s->area;
  EXPECT_NEAR(sum, 12'000'000.0, 1e-6);

  {
    const geos::ScopedGeosOff off;
    // After the first split the lower halves reach from y 0 to 1000, so this line crosses both
    // from edge to edge. The 0 comes from GEOS being switched off, not from a line that misses.
    EXPECT_EQ(m.manual_split_by_line({-500, 500}, {8000, 500}), 0);
  }
}

TEST_F(ManualShapeOps, ArcEdgedShapeSplitsAlongItsOneDegreeOutline) {
  // a 2000 square whose right edge bulges out as a half circle of r 1000
  auto s = std::make_shared<ManualShape>(0);
  s->vertices = {{0, 0}, {2000, 0}, {2000, 2000}, {0, 2000}};
  s->arc_edges.set({1, 2}, ArcEdge{2000, 1000, 1000, 270, 450});
  s->closed = true;
  s->compute_area();
  // The pieces are compared with the polygon of the 1° outline, because that is what gets cut; the
  // exact area of the half circle is slightly larger.
  const double outline_area = abs_area(s->outline_points());
  m._manual_shapes = {s};
  // through the bulge, left of its apex at x 3000
  ASSERT_EQ(m.manual_split_by_line({2500, -100}, {2500, 2100}), 1);
  ASSERT_EQ(m._manual_shapes.size(), 2u);
  double sum = 0.0;
  int on_circle = 0;
  for (const auto& p : m._manual_shapes) {
    EXPECT_TRUE(p->arc_edges.empty());
    sum += p->area;
    for (const PointF& v : p->vertices) {
      // The cap's arc lies within 60° either side of the apex, which gives 119 outline points at
      // whole degrees. The margin on x leaves out the ends of the cut itself.
      if (v.x > 2500.0 + 1e-6 && std::fabs(std::hypot(v.x - 2000, v.y - 1000) - 1000) < 1e-6) ++on_circle;
    }
  }
  EXPECT_NEAR(sum, outline_area, 1e-6 * outline_area);
  EXPECT_GT(on_circle, 100) << "the cap follows the arc in 1° steps";
}

}  // namespace
}  // namespace korvane
