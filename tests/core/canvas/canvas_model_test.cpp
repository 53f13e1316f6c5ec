#include "core/canvas/canvas_model.h"

#include "canvas_fixtures.h"

#include "core/conversion/entity_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

// A headless canvas of a given widget size that records the hooks it gets.
struct TestCanvas : CanvasModel {
  PixelSize size{1000, 500};
  int infer_calls = 0;
  int pumps = 0;
  EntityList to_infer;
  PixelSize _widget_size() const override { return size; }
  void _process_pending_events() override { ++pumps; }
  EntityList _infer_rectangles(const EntityList&, const EntityList&, double) override {
    ++infer_calls;
    return to_infer;
  }
};

TEST(CanvasModel, InitialFieldValues) {
  CanvasModel c;
  EXPECT_EQ(c._scale, 1.0);
  EXPECT_EQ(c.app_mode, AppMode::MEASURE);
  EXPECT_EQ(c.select_mode, CanvasModel::MODE_CENTROID);
  EXPECT_EQ(c.edit_submode, CanvasModel::EDIT_SELECT);
  ASSERT_EQ(c._measure_groups.size(), 1u);
  EXPECT_EQ(c._measure_groups[0].name, "グループ1");
  EXPECT_EQ(c._measure_groups[0].floor, 1);
  ASSERT_EQ(c._manual_groups.size(), 1u);
  EXPECT_EQ(c._manual_undo_max, 2000);
  EXPECT_EQ(c._base_scale, 50.0);
  EXPECT_EQ(c._label_vis_threshold, 40.0);
  EXPECT_EQ(c._dxf_vtx_mode, MODE_VERTEX_ONLY);
  EXPECT_EQ(c._print_frame_paper, "A3");
  EXPECT_EQ(c._dist_current_grp, -1);
  EXPECT_FALSE(c._spatial_grid);
  EXPECT_FALSE(c._composed_score_calc);
}

TEST(CanvasModel, EmptyDrawingLeavesTheView) {
  TestCanvas c;
  c._scale = 3.0;
  c._offset = {7, 8};
  c.set_entities({});
  EXPECT_FALSE(c.drawing_extent());
  EXPECT_EQ(c._scale, 3.0);
  EXPECT_EQ(c._offset, (PointF{7, 8}));
}

TEST(CanvasModel, FitViewOfDegenerateDrawings) {
  struct Case {
    const char* name;
    PointList pts;
    double scale;
    PointF centre;
  } cases[] = {
      // w 1000, h 500: a single point counts as 1 × 1
      {"point", {{10, 20}}, 450.0, {10, 20}},
      // a vertical line 100 high: width counts as 1
      {"vertical", {{5, 0}, {5, 100}}, 4.5, {5, 50}},
      {"horizontal", {{0, 3}, {200, 3}}, 4.5, {100, 3}},
  };
  for (const Case& k : cases) {
    TestCanvas c;
    c.set_entities({make_entity("LINE", 1, k.pts)});
    EXPECT_DOUBLE_EQ(c._scale, k.scale) << k.name;
    const PointF s = c._to_screen(k.centre.x, k.centre.y);
    EXPECT_DOUBLE_EQ(s.x, 500.0) << k.name;
    EXPECT_DOUBLE_EQ(s.y, 250.0) << k.name;
  }
}

TEST(CanvasModel, TransformRoundTripsAndFlipsY) {
  CanvasModel c;
  c._scale = 2.0;
  c._offset = {100, 300};
  const PointF s = c._to_screen(10, 20);
  EXPECT_EQ(s, (PointF{120, 260}));
  EXPECT_EQ(c._to_dxf(s.x, s.y), (PointF{10, 20}));
  // headless: the render target is 800 × 600
  const BBox v = c._viewport_dxf_rect();
  EXPECT_DOUBLE_EQ(v.min_x, -50 - 20);
  EXPECT_DOUBLE_EQ(v.max_x, 350 + 20);
  EXPECT_DOUBLE_EQ(v.min_y, -150 - 15);
  EXPECT_DOUBLE_EQ(v.max_y, 150 + 15);
}

TEST(CanvasModel, LineCountDefersComposition) {
  // A drawing of 25,000 lines has its grid built on a worker and its
  // events let through after the boxes and after the grid.
  struct Case {
    int live_lines;
    int deleted_lines;
    bool deferred;
    int pumps;
  } cases[] = {{1500, 0, false, 1}, {1501, 0, true, 1}, {1500, 30, false, 1}, {25000, 0, true, 2}};
  for (const Case& k : cases) {
    TestCanvas c;
    EntityList ents;
    for (int i = 0; i < k.live_lines + k.deleted_lines; ++i) {
      ents.push_back(make_line(i, i, 0, i, 10));
      ents.back()->deleted = i >= k.live_lines;
    }
    auto stale_region = make_square(900001, 0, 0, 5);
    stale_region->is_composed = true;
    auto measured = make_square(900002, 0, 0, 6);
    measured->is_composed = measured->is_measured_region = true;
    ents.push_back(stale_region);
    ents.push_back(measured);
    auto rect = make_square(950000, 0, 0, 2);
    rect->is_composed = true;
    rect->entity_type = "POLYGON(L字推定)";
    c.to_infer = {rect};

    const EntityList callers = ents;
    c.set_entities(ents);
    EXPECT_EQ(c._composed_deferred, k.deferred) << k.live_lines;
    EXPECT_EQ(c.infer_calls, k.deferred ? 0 : 1) << k.live_lines;
    const bool has_stale = std::find(c.entities.begin(), c.entities.end(), stale_region) != c.entities.end();
    EXPECT_EQ(has_stale, !k.deferred);
    EXPECT_NE(std::find(c.entities.begin(), c.entities.end(), measured), c.entities.end());
    EXPECT_EQ(c.entities.back() == rect, !k.deferred);
    EXPECT_EQ(callers.size(), ents.size());  // the caller's list keeps its entries
    EXPECT_EQ(c.pumps, k.pumps);  // once after the grid build
    // the grid was rebuilt over the reduced list: no stale region in answers
    const EntityList found = c._spatial_grid->query(-10, -10, 20, 20);
    EXPECT_EQ(std::find(found.begin(), found.end(), stale_region) != found.end(), !k.deferred);
    EXPECT_FALSE(c._spatial_grid->_dirty);
    EXPECT_EQ(c._spatial_grid->stats().entities, static_cast<long long>(c.entities.size() - (k.deferred ? 0 : 1)));
  }
}

TEST(CanvasModel, LargeListsPumpEventsEveryThousandEntities) {
  TestCanvas c;
  EntityList ents;
  for (int i = 0; i < 2500; ++i) ents.push_back(make_line(i, i, 0, i, 1));
  c.set_entities(ents);
  EXPECT_EQ(c.pumps, 3);  // after entities 1000 and 2000, and after the grid build
}

// The same counts and baselines whether the drawing is small or large
// enough to be installed on several threads: a figure listed twice, an
// empty entry, a deleted figure with the highest id, composed regions
// (whose ids count for nothing) and boxes left stale by the caller.
TEST(CanvasModel, SetEntitiesBaselinesAndCounters) {
  for (const int padding : {0, 25000}) {
    TestCanvas c;
    c._measure_seq_counter = 7;
    auto line = make_line(5, 0, 0, 1, 1);
    line->_bbox = BBox{7, 7, 8, 8};
    auto gone = make_line(900001, 0, 0, 2, 2);
    gone->deleted = true;
    auto region = make_square(900000, 0, 0, 1);
    region->is_composed = true;
    auto measured = make_square(950000, 0, 0, 3);
    measured->is_composed = measured->is_measured_region = true;
    EntityList ents{line, gone, region, nullptr};
    for (int i = 0; i < padding; ++i) ents.push_back(make_line(1000 + i, i % 500, i / 500, i % 500 + 0.5, i / 500));
    ents.push_back(measured);
    ents.push_back(line);
    c.set_entities(ents);
    EXPECT_EQ(c._measure_seq_counter, 0) << padding;
    EXPECT_EQ(c._dxf_max_entity_id, 900001) << padding;
    EXPECT_EQ(c._original_points.size(), 2u + padding) << padding;
    EXPECT_EQ(c._original_points.at(5), line->points);
    EXPECT_EQ(c._original_points.at(900001), gone->points);
    EXPECT_EQ(c._original_points.find(900000), nullptr);
    EXPECT_TRUE(c._original_line_points.empty());  // older form, not filled twice
    EXPECT_EQ(c._original_deleted_ids, (std::set<long long>{900001}));
    EXPECT_EQ(c._composed_deferred, padding > 0);
    // Deferred: the automatic region leaves, the measured one stays.
    EXPECT_EQ(std::count(c.entities.begin(), c.entities.end(), region), padding > 0 ? 0 : 1) << padding;
    EXPECT_EQ(std::count(c.entities.begin(), c.entities.end(), measured), 1) << padding;
    for (const EntityPtr& e : c.entities) {
      ASSERT_TRUE(e && e->_bbox) << padding;
      EXPECT_EQ(*e->_bbox, bbox_of(e->points)) << padding << " " << e->entity_id;
    }
    const double scale = c._scale;
    const PointF offset = c._offset;
    c._fit_view();
    EXPECT_EQ(c._scale, scale) << padding;
    EXPECT_EQ(c._offset, offset) << padding;
  }
}

TEST(CanvasModel, SourceToComposedPrefersRegionsThenSmallestRectangle) {
  TestCanvas c;
  auto region = make_square(900000, 0, 0, 10);
  region->is_composed = true;
  region->source_ids = {1, 2};
  auto big = make_square(950000, 0, 0, 8);
  big->entity_type = "POLYGON(L字推定)";
  big->is_composed = true;
  big->source_ids = {2, 3, 4};
  auto small = make_square(950001, 0, 0, 3);
  small->entity_type = "POLYGON(L字推定)";
  small->is_composed = true;
  small->source_ids = {3};
  auto tie = make_square(950002, 0, 0, 3);
  tie->entity_type = "POLYGON(L字推定)";
  tie->is_composed = true;
  tie->source_ids = {3, 4};
  c.set_entities({small, region, big, tie});
  EXPECT_EQ(c._source_to_composed.at(1), region);
  EXPECT_EQ(c._source_to_composed.at(2), region);
  EXPECT_EQ(c._source_to_composed.at(3), small);  // earliest of equal smallest
  EXPECT_EQ(c._source_to_composed.at(4), tie);
}

// set_entities fits the view from the boxes it has just worked out; the fit
// must be the one a walk over every point gives: arcs, texts, a figure with an
// unreadable point (its finite points still count), one lying at the origin,
// a deleted figure far away (left out) and an inferred rectangle (counted).
TEST(CanvasModel, FitFromTheStoredBoxesEqualsAWalkOverThePoints) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto fixture = [&](std::size_t arcs) {
    EntityList ents{make_line(1, 0, 0, 100, 0)};
    ents.push_back(make_entity("ARC", 2, arc_points(100, 100, 10, 0, 90)));
    auto text = make_entity("TEXT", 3, {{20, 150}});
    ents.push_back(text);
    ents.push_back(make_entity("LWPOLYLINE", 4, {{nan, 0}, {-50, 7}}));
    ents.push_back(make_entity("POINT", 5, {{0, 0}}));
    auto gone = make_line(6, 1e6, 1e6, 2e6, 2e6);
    gone->deleted = true;
    ents.push_back(gone);
    for (std::size_t i = 0; i < arcs; ++i) {
      const double x = static_cast<double>(i % 200), y = static_cast<double>(i / 200);
      ents.push_back(make_entity("ARC", static_cast<long long>(7 + i), arc_points(x, y, 0.3, 15, 300)));
    }
    return ents;
  };
  // Small and large drawings, with and without an inferred rectangle, and
  // large ones with lines enough to defer the composition: with a measured
  // region kept and with a stale composed region left out.
  struct Case {
    std::size_t arcs;
    bool inferred;
    int far_lines;  // lines 1500 and more defer the composition
    bool measured_region, stale_region;
  } cases[] = {{0, true, 0, false, false},     {25000, true, 0, false, false}, {25000, false, 0, false, false},
               {25000, false, 1600, true, false}, {25000, false, 1600, true, true}};
  for (const Case& k : cases) {
    TestCanvas c;
    if (k.inferred) {
      c.to_infer = {make_square(99999, 300, 10, 20)};
      c.to_infer.front()->is_composed = true;
    }
    EntityList ents = fixture(k.arcs);
    for (int i = 0; i < k.far_lines; ++i) ents.push_back(make_line(200000 + i, -3000, i, -2000, i));
    EntityPtr measured;
    if (k.measured_region) {
      measured = make_square(300000, 50, 50, 10);
      measured->is_composed = measured->is_measured_region = true;
      measured->source_ids = {1, 4};
      ents.push_back(measured);
    }
    if (k.stale_region) {
      auto stale = make_square(300001, 9000, 9000, 10);
      stale->is_composed = true;
      stale->source_ids = {1};
      ents.insert(ents.begin(), stale);
    }
    c.set_entities(ents);
    EXPECT_EQ(c._composed_deferred, k.far_lines > 0);
    if (measured) {
      EXPECT_EQ(c._source_to_composed.at(1), measured);
      EXPECT_EQ(c._source_to_composed.at(4), measured);
      EXPECT_EQ(c._source_to_composed.size(), 2u);
      EXPECT_EQ(c.entities.size(), ents.size() - (k.stale_region ? 1 : 0));
    }
    const double scale = c._scale;
    const PointF offset = c._offset;
    const std::size_t arcs = k.arcs;
    if (arcs == 0) {
      // x -50 .. 320, y 0 .. 150 in a 1000 x 500 widget
      EXPECT_DOUBLE_EQ(scale, 900.0 / 370.0);
      const PointF centre = c._to_screen(135, 75);
      EXPECT_DOUBLE_EQ(centre.x, 500.0);
      EXPECT_DOUBLE_EQ(centre.y, 250.0);
    }
    c._fit_view();  // the walk over every point
    EXPECT_EQ(c._scale, scale) << arcs << " " << k.inferred << " " << k.far_lines;
    EXPECT_EQ(c._offset, offset) << arcs << " " << k.inferred << " " << k.far_lines;
  }
}

TEST(CanvasModel, FitHintSteersTheExtentWithHalfThePoints) {
  struct Case {
    int outside_points;
    bool only_inside;
  } cases[] = {{4, true}, {6, false}};
  for (const Case& k : cases) {
    CanvasModel c;
    EntityList ents{make_square(1, 0, 0, 100)};  // 4 points inside the hint
    PointList far;
    for (int i = 0; i < k.outside_points; ++i) far.push_back({5000.0 + i, 5000.0});
    ents.push_back(make_entity("LWPOLYLINE", 2, far));
    c.entities = ents;
    c._fit_rect_hint = RectF{0, 0, 100, 100};
    const auto ext = c.drawing_extent();
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->max_x, k.only_inside ? 100.0 : 5000.0 + k.outside_points - 1);
  }
}

TEST(CanvasModel, BoxesAreCachedAndOverlapFractions) {
  auto a = make_entity("POINT", 1, {{1, 1}});
  auto b = make_entity("POINT", 2, {{1, 1}});
  EXPECT_EQ(CanvasModel::_bbox_overlap_frac(*a, *b), 1.0);
  auto empty = make_entity("TEXT", 3, {});
  EXPECT_EQ(CanvasModel::_ensure_bbox(*empty), (BBox{0, 0, 0, 0}));
  empty->points = {{5, 5}, {6, 6}};
  EXPECT_EQ(CanvasModel::_ensure_bbox(*empty), (BBox{0, 0, 0, 0}));  // kept until cleared
  auto s1 = make_square(4, 0, 0, 10);
  auto s2 = make_square(5, 5, 0, 20);
  EXPECT_DOUBLE_EQ(CanvasModel::_bbox_overlap_frac(*s1, *s2), 50.0 / 400.0);

  CanvasModel c;
  c.entities = {s1};
  c._ensure_bbox(*s1);
  c._scale = 5;  // zoom never recomputes
  s1->points.mut()[2] = {100, 100};
  EXPECT_EQ(c._ensure_bbox(*s1).max_x, 10);
  c._invalidate_bbox_cache();
  EXPECT_EQ(c._ensure_bbox(*s1).max_x, 100);
}

}  // namespace
}  // namespace korvane
