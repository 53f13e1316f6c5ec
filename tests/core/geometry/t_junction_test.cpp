// Lines that end on the body of another line (T-junctions) close regions,
// also where the line they end on is long and slightly sloped: a site
// bounded by two long boundary lines and two side lines, every area known by
// construction.
#include "core/geometry/t_junctions.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_fixtures.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/whole_drawing_composition.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using namespace korvane::testing;

struct Site {
  EntityList list;
  long long id = 0;
  double area = 0.0;
  PointF inside;
};

double top_y(double x, double slope_drop) { return 18000.0 - slope_drop * x / 49000.0; }

double shoelace(const PointList& p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::abs(s) / 2.0;
}

// The sloped site: bottom (0,0)–(49000,0), top (0,18000)–(49000,17997.5),
// the left side from (9500,0) and the right side from (34500,0) over
// (34250,10000) to their ends on the top line.
Site sloped_site() {
  Site s;
  const double y1 = top_y(9250, 2.5), y2 = top_y(39250, 2.5);
  s.list.push_back(seg(s.id, "0", {0, 0}, {49000, 0}));
  s.list.push_back(seg(s.id, "0", {0, 18000}, {49000, 17997.5}));
  s.list.push_back(seg(s.id, "0", {9500, 0}, {9250, y1}));
  s.list.push_back(seg(s.id, "0", {34500, 0}, {34250, 10000}));
  s.list.push_back(seg(s.id, "0", {34250, 10000}, {39250, y2}));
  s.area = shoelace({{9500, 0}, {34500, 0}, {34250, 10000}, {39250, y2}, {9250, y1}});
  s.inside = {20000, 9000};
  return s;
}

// The same T-junctions with axis-parallel lines: a 20 × 10 m site.
Site straight_site() {
  Site s;
  s.list.push_back(seg(s.id, "0", {0, 0}, {49000, 0}));
  s.list.push_back(seg(s.id, "0", {0, 10000}, {49000, 10000}));
  s.list.push_back(seg(s.id, "0", {10000, 0}, {10000, 10000}));
  s.list.push_back(seg(s.id, "0", {30000, 0}, {30000, 10000}));
  s.area = 200e6;
  s.inside = {20000, 5000};
  return s;
}

struct Canvas : CanvasModel {};

void install(Canvas& c, EntityList list) {
  c._base_scale = 1.0;
  c.set_entities(std::move(list));
  look_at(c, -1000, -1000, 50000, 19000);
}

TEST(TJunctions, EndsOnTheBodyOfALineSplitIt) {
  struct Case {
    const char* what;
    LineSegment host, other;
    bool sloped_only;
    std::size_t pieces;  // of the host
  };
  const double y = top_y(9250, 2.5);
  const Case cases[] = {
      {"end on a sloped line", {{0, 18000}, {49000, 17997.5}}, {{9500, 0}, {9250, y}}, true, 2},
      {"sloped line ending on a level one", {{0, 0}, {49000, 0}}, {{9500, 0}, {9250, y}}, true, 2},
      {"level work left alone when asked", {{0, 0}, {49000, 0}}, {{10000, 0}, {10000, 10000}}, true, 1},
      {"level work split otherwise", {{0, 0}, {49000, 0}}, {{10000, 0}, {10000, 10000}}, false, 2},
      {"an end off the line", {{0, 0}, {49000, 0}}, {{10000, 2}, {10000, 10000}}, false, 1},
      {"an end at the line's own end", {{0, 0}, {49000, 0}}, {{0, 0}, {0, 10000}}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = split_at_t_junctions({c.host, c.other}, 0.5, c.sloped_only);
    ASSERT_EQ(out.size(), c.pieces + 1);
    EXPECT_EQ(out.front().first, c.host.first);
    EXPECT_EQ(out[c.pieces - 1].second, c.host.second);
    // The pieces meet exactly at the other line's end.
    if (c.pieces == 2) {
      EXPECT_EQ(out[0].second, out[1].first);
      EXPECT_TRUE(out[0].second == c.other.first || out[0].second == c.other.second);
    }
  }
}

TEST(TJunctions, AClickInASiteOnSlopedLinesGivesTheSite) {
  for (const Site& s : {straight_site(), sloped_site()}) {
    SCOPED_TRACE(s.area);
    Canvas c;
    install(c, s.list);
    ClickCompositionFields f;
    FakeServices svc;
    const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, s.inside));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->area, s.area, 1.0);  // 1 mm² of 469 m²
    EXPECT_NEAR(shoelace(r->points), s.area, 1.0);
  }
  EXPECT_NEAR(sloped_site().area / 1e6, 468.97, 0.005);
}

TEST(TJunctions, TheForcedLineCompositionFindsTheSite) {
  // The site on its sheet: the frame's own region is too large to count.
  Site s = sloped_site();
  add_rect(s.list, s.id, "FRAME", -60000, -50000, 110000, 70000);
  Canvas c;
  install(c, s.list);
  c._rebuild_composed(false, true);
  EntityList regions;
  for (const EntityPtr& e : c.entities)
    if (e->is_composed) regions.push_back(e);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_NEAR(regions[0]->area, s.area, 1.0);
  EXPECT_NEAR(shoelace(regions[0]->points), s.area, 1.0);
  // The drawn lines keep their own end points.
  EXPECT_EQ(s.list[0]->points.size(), 2u);
  EXPECT_EQ(s.list[0]->points.back(), (PointF{49000, 0}));
}

// The five lines alone: the site is the whole drawing's content, found by
// the canvas's rebuild and by the forced run's worker alike. A frame with
// other line work inside it stays too large to count.
TEST(TJunctions, TheBareSiteIsFoundOnItsOwn) {
  const Site s = sloped_site();
  Canvas c;
  install(c, s.list);
  c._rebuild_composed(false, true);
  EntityList regions;
  for (const EntityPtr& e : c.entities)
    if (e->is_composed) regions.push_back(e);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_NEAR(regions[0]->area, s.area, 1.0);

  const ComposeLineInputs in = c._compose_line_inputs();
  const ComposePayload payload = compute_async_compose_payload(in.lines, in.arcs, in.tol,
                                                               compute_drawing_bounds(c.entities), false,
                                                               compose_snapshot(c.entities), "legacy");
  const EntityList kept = filter_composed_area(payload.raw, compute_drawing_bounds(c.entities).area, false, &in.lines);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NEAR(kept[0]->area, s.area, 1.0);

  // A frame close around the site: the frame's region holds the site's
  // lines and is no content; the site no longer spans the drawing.
  Site framed = sloped_site();
  add_rect(framed.list, framed.id, "FRAME", -2000, -2000, 51000, 20000);
  Canvas f;
  install(f, framed.list);
  f._rebuild_composed(false, true);
  for (const EntityPtr& e : f.entities) {
    if (e->is_composed) EXPECT_LT(e->area, 0.3 * 53000.0 * 22000.0);
  }
}

}  // namespace
}  // namespace korvane
