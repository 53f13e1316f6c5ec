// Whole-drawing composition on the headless canvas: deferral, selections
// kept by source-id set, the area filter, the source map, the topology
// branch, the user-line pass and the worker payload against the GUI road.
#include "core/canvas/canvas_model.h"
#include "core/geos/geos_api.h"
#include "core/picking/rectangle_inference.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace korvane {
namespace {

using testing_canvas::make_line;

struct Canvas : CanvasModel {
  std::string engine = "legacy";
  std::vector<std::string> warnings;
  std::string _geometry_engine_name() const override { return engine; }
  void _log_warning(const std::string& t) const override { const_cast<Canvas*>(this)->warnings.push_back(t); }
};

// Four lines closing a w × h box at (x, y); ids id … id + 3.
void add_box(EntityList& list, long long id, double x, double y, double w, double h, const std::string& layer = "0") {
  const PointF c[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  for (int i = 0; i < 4; ++i) {
    auto l = make_line(id + i, c[i].x, c[i].y, c[(i + 1) % 4].x, c[(i + 1) % 4].y);
    l->layer = layer;
    list.push_back(l);
  }
}

// A drawing frame that makes the rooms small against the drawing's bounds.
EntityPtr frame() {
  return testing_canvas::make_entity("LWPOLYLINE", 500, {{-10000, -10000}, {40000, -10000}, {40000, 40000}, {-10000, 40000}});
}

EntityList composed(const CanvasModel& c) {
  EntityList out;
  for (const EntityPtr& e : c.entities) {
    if (e->is_composed) out.push_back(e);
  }
  return out;
}

EntityPtr region_over(const CanvasModel& c, std::vector<long long> ids) {
  std::sort(ids.begin(), ids.end());
  for (const EntityPtr& e : c.entities) {
    std::vector<long long> s = e->source_ids;
    std::sort(s.begin(), s.end());
    if (e->is_composed && s == ids) return e;
  }
  return nullptr;
}

EntityList boxes(int n) {
  EntityList list;
  for (int i = 0; i < n; ++i) add_box(list, 4 * i + 1, (i % 25) * 2000.0, (i / 25) * 2000.0, 1000, 800);
  return list;
}

TEST(CanvasRebuild, LargeDrawingsWaitUnlessForced) {
  Canvas c;
  c.entities = boxes(375);  // 1500 lines
  c._rebuild_composed();
  EXPECT_FALSE(c._composed_deferred);
  EXPECT_EQ(composed(c).size(), 375u);
  for (const EntityPtr& r : composed(c)) EXPECT_EQ(r->area, 800000.0);

  c.entities.push_back(make_line(99999, 0, -5000, 300, -5000));  // 1501
  c._rebuild_composed();
  EXPECT_TRUE(c._composed_deferred);
  EXPECT_EQ(composed(c).size(), 375u);  // the old regions stay
  c._rebuild_composed(false, true);
  EXPECT_FALSE(c._composed_deferred);
  EXPECT_EQ(composed(c).size(), 375u);
}

TEST(CanvasRebuild, ASelectedRegionComesBackAfterRenumbering) {
  Canvas c;
  add_box(c.entities, 1, 0, 0, 1000, 800);
  add_box(c.entities, 7, 3000, 0, 1000, 800);
  c._rebuild_composed();
  EntityPtr r = region_over(c, {7, 8, 9, 10});
  ASSERT_TRUE(r);
  r->selected = true;
  r->subtract = true;
  r->measure_group = 2;
  // Another order of the lines gives other ids and vertex orders.
  std::reverse(c.entities.begin(), c.entities.end());
  c._rebuild_composed();
  EntityPtr again = region_over(c, {7, 8, 9, 10});
  ASSERT_TRUE(again);
  EXPECT_NE(again, r);
  EXPECT_TRUE(again->selected);
  EXPECT_TRUE(again->subtract);
  EXPECT_EQ(again->measure_group, 2);
  EXPECT_FALSE(region_over(c, {1, 2, 3, 4})->selected);
  c._rebuild_composed(true);
  EXPECT_FALSE(region_over(c, {7, 8, 9, 10})->selected);
}

TEST(CanvasRebuild, TheAreaFilterFollowsThePurpose) {
  // A region too large for its purpose is dropped, whatever lies inside it,
  // unless it is the drawing's whole content (a bare site).
  struct Case {
    const char* purpose;
    double w, h;
    bool line_inside;
    bool kept;
  } cases[] = {{"glass", 4000, 2500, false, false},  // 10 % of the drawing
               {"unspecified", 4000, 2500, false, true},
               {"glass", 6000, 5000, false, false},  // 30 % of the drawing
               {"unspecified", 6000, 5000, true, false},
               {"unspecified", 6000, 5000, false, false}};
  for (const Case& k : cases) {
    Canvas c;
    c._measure_purpose = k.purpose;
    auto frame = testing_canvas::make_entity("LWPOLYLINE", 500, {{0, 0}, {10000, 0}, {10000, 10000}, {0, 10000}});
    c.entities.push_back(frame);
    add_box(c.entities, 1, 100, 100, k.w, k.h);
    if (k.line_inside) c.entities.push_back(testing_canvas::make_entity("LINE", 600, {{1000, 1000}, {1500, 1000}}));
    c._rebuild_composed();
    EXPECT_EQ(region_over(c, {1, 2, 3, 4}) != nullptr, k.kept) << k.purpose << " " << k.w;
    if (!k.kept) {
      for (const EntityPtr& e : composed(c)) EXPECT_NE(e->area, k.w * k.h) << k.purpose;
    }
  }
}

TEST(CanvasRebuild, TheSourceMapPrefersConnectorSmallerRectangleAndUserRegions) {
  Canvas c;
  c.entities.push_back(frame());
  add_box(c.entities, 1, 0, 0, 1000, 800);
  // Line 5 spans two Ls: with line 6 (1000 × 800) and with line 7 (1000 × 500).
  c.entities.push_back(make_line(5, 2000, 0, 3000, 0));
  c.entities.push_back(make_line(6, 2000, 0, 2000, 800));
  c.entities.push_back(make_line(7, 3000, 0, 3000, 500));
  c._rebuild_composed();
  ASSERT_TRUE(c._source_to_composed.count(1));
  EXPECT_EQ(c._source_to_composed[1]->entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(c._source_to_composed[5]->area, 500000.0);
  EXPECT_EQ(c._source_to_composed[6]->area, 800000.0);

  // A connector region over a line that a rectangle also uses keeps it.
  EntityList pre_regions{region_over(c, {1, 2, 3, 4})};
  auto rect = std::make_shared<DrawingEntity>(INFERRED_RECT_TYPE, 950010);
  rect->is_composed = true;
  rect->points = {{0, 0}, {1000, 0}, {1000, 300}, {0, 300}, {0, 0}};
  rect->area = 300000;
  rect->source_ids = {1, 6};
  EntityList pre_rects{rect};
  c._rebuild_composed(false, true, &pre_regions, &pre_rects);
  EXPECT_EQ(c._source_to_composed[1], pre_regions[0]);
  EXPECT_EQ(c._source_to_composed[6], rect);

  // A user-added region takes its lines over.
  auto mine = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 960000);
  mine->is_composed = true;
  mine->is_user_added = true;
  mine->points = {{0, 0}, {1000, 0}, {1000, 800}};
  mine->area = 400000;
  mine->source_ids = {1, 2};
  c.entities.push_back(mine);
  c._rebuild_composed();
  EXPECT_EQ(c._source_to_composed[1], mine);
  EXPECT_EQ(c._source_to_composed[3]->entity_type, "POLYGON(LINE結合)");
}

TEST(CanvasRebuild, TopologyMakesNoRectanglesAndFallsBackOnErrors) {
  Canvas c;
  c.entities.push_back(frame());
  c.engine = "topology";
  add_box(c.entities, 1, 0, 0, 1000, 800);
  c.entities.push_back(make_line(5, 2000, 0, 3000, 0));
  c.entities.push_back(make_line(6, 2000, 0, 2000, 800));
  c._rebuild_composed();
  ASSERT_EQ(composed(c).size(), 1u);
  EXPECT_EQ(composed(c)[0]->area, 800000.0);
  EXPECT_FALSE(is_inferred_rectangle(*composed(c)[0]));
  {
    geos::ScopedGeosOff off;  // the engine reports an error: the line connector stands in
    c._rebuild_composed();
  }
  ASSERT_EQ(composed(c).size(), 1u);
  EXPECT_EQ(composed(c)[0]->entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(composed(c)[0]->area, 800000.0);
}

TEST(CanvasRebuild, AUserLineClosesARoomOnce) {
  Canvas c;
  c.entities.push_back(frame());
  // Three sides on layer A, the fourth drawn by the user on its own layer.
  add_box(c.entities, 1, 0, 0, 1000, 800, "A");
  c.entities[4]->layer = "USER";
  c.entities[4]->is_user_added = true;
  c.entities[4]->points.mut()[0].x += 0.5;  // a hand-drawn end, half a unit off
  c._rebuild_composed();
  auto user_regions = [&] {
    int n = 0;
    for (const EntityPtr& e : composed(c)) n += e->is_user_added;
    return n;
  };
  EXPECT_EQ(user_regions(), 1);
  ASSERT_TRUE(region_over(c, {1, 2, 3, 4}));
  EXPECT_TRUE(region_over(c, {1, 2, 3, 4})->is_user_added);
  c._rebuild_composed();
  EXPECT_EQ(user_regions(), 1);
  // Closed on a merged copy: the drawn line keeps its end.
  EXPECT_EQ(c.entities[4]->points[0].x, 0.5);
}

TEST(CanvasRebuild, ComposingAroundADrawnLine) {
  Canvas c;
  c.entities.push_back(make_line(1, 0, 0, 1000, 0));
  auto drawn = make_line(2, 1000, 0, 1000, 800);
  c.entities.push_back(drawn);
  EXPECT_EQ(c._compose_around_line(drawn), 0);  // fewer than 3 lines near it
  c.entities.push_back(make_line(3, 1000, 800, 0, 800));
  c.entities.push_back(make_line(4, 0, 800, 0, 0));
  EXPECT_EQ(c._compose_around_line(drawn), 1);
  ASSERT_TRUE(region_over(c, {1, 2, 3, 4}));
  EXPECT_TRUE(region_over(c, {1, 2, 3, 4})->is_user_added);
  EXPECT_EQ(region_over(c, {1, 2, 3, 4})->area, 800000.0);
  EXPECT_EQ(c._compose_around_line(drawn), 0);  // already there
}

// The worker's payload merged on the GUI thread against the synchronous road.
struct Rec {
  long long id;
  std::string type;
  PointList points;
  std::vector<long long> sources;
  double area;
  friend bool operator==(const Rec&, const Rec&) = default;
};

std::vector<Rec> records(const CanvasModel& c) {
  std::vector<Rec> out;
  for (const EntityPtr& e : composed(c)) out.push_back({e->entity_id, e->entity_type, e->points, e->source_ids, e->area});
  return out;
}

EntityList mixed_drawing() {
  EntityList list = boxes(30);
  // Ls that only inference closes, and a line pair the first pass cannot see
  // (dashed lines take no part in composition but in the second pass).
  for (int i = 0; i < 10; ++i) {
    list.push_back(make_line(5000 + 2 * i, i * 3000.0, 20000, i * 3000.0 + 1200, 20000));
    list.push_back(make_line(5001 + 2 * i, i * 3000.0, 20000, i * 3000.0, 20900));
  }
  auto d1 = make_line(6000, 0, 30000, 900, 30000);
  auto d2 = make_line(6001, 0, 30000, 0, 700);
  d2->points = {{0, 30000}, {0, 30700}};
  d1->linetype = d2->linetype = "DASHED";
  list.push_back(d1);
  list.push_back(d2);
  auto old_rect = std::make_shared<DrawingEntity>(INFERRED_RECT_TYPE, 950001);  // a kept user region in the band
  old_rect->is_composed = true;
  old_rect->is_user_added = true;
  old_rect->points = {{-5000, 0}, {-4000, 0}, {-4000, 500}, {-5000, 500}};
  old_rect->area = 500000;
  list.push_back(old_rect);
  return list;
}

TEST(CanvasRebuild, TheWorkerPayloadMergesToTheSynchronousResult) {
  for (const char* engine : {"legacy", "topology"}) {
    for (const char* purpose : {"unspecified", "glass"}) {
      Canvas sync, worker;
      sync.engine = worker.engine = engine;
      sync._measure_purpose = worker._measure_purpose = purpose;
      sync.entities = mixed_drawing();
      worker.entities = mixed_drawing();

      sync._rebuild_composed(false, true);
      for (const EntityPtr& r : second_pass_rectangles(sync.entities, 1.0)) sync.entities.push_back(r);

      const ComposeLineInputs in = worker._compose_line_inputs();
      const ComposePayload p = CanvasModel::_compute_async_compose_payload(
          copy_entities(in.lines), copy_entities(in.arcs), in.tol, compute_drawing_bounds(worker.entities),
          worker._measure_purpose == "glass", compose_snapshot(worker.entities), engine);
      worker._rebuild_composed(false, true, &p.raw, &p.inferred1);
      for (const EntityPtr& r : p.inferred2) worker.entities.push_back(r);

      const auto a = records(sync), b = records(worker);
      EXPECT_EQ(a, b) << engine << " " << purpose;
      const bool has_rects = std::any_of(a.begin(), a.end(), [](const Rec& r) { return r.id >= 950000 && r.area == 900 * 700; });
      EXPECT_TRUE(has_rects) << engine << " " << purpose;  // the second pass found the dashed L
    }
  }
}

}  // namespace
}  // namespace korvane
