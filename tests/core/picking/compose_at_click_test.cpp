// The composition at a click on a headless 800 × 600 canvas: rooms, panes
// and windows built in code, every area known by construction.
#include "core/picking/compose_at_click.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/geos/geos_api.h"
#include "core/picking/click_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using namespace korvane::testing;

// Two rooms of 3940 × 3000 side by side, double walls 120 thick all round
// and between them, in millimetres at 1:1.
struct TwoRooms {
  EntityList list;
  long long id = 0;
  TwoRooms() {
    add_rect(list, id, "WALL", 0, 0, 8240, 3240);
    add_rect(list, id, "WALL", 120, 120, 4060, 3120);
    add_rect(list, id, "WALL", 4180, 120, 8120, 3120);
  }
};

struct Canvas : CanvasModel {};

void install(Canvas& c, EntityList list, double x0, double y0, double x1, double y1) {
  c._base_scale = 1.0;
  c.set_entities(std::move(list));
  look_at(c, x0, y0, x1, y1);
}

// The two rooms on a canvas of the given drawing type, with the click's fields.
struct TwoRoomCanvas {
  Canvas c;
  TwoRooms plan;
  ClickCompositionFields f;
  FakeServices svc;
  explicit TwoRoomCanvas(const char* type) {
    install(c, plan.list, -500, -500, 8740, 3740);
    svc.type = type;
  }
  EntityPtr click(PointF p) { return _compose_at_click(c, f, svc, {}, widget_of(c, p)); }
};

TEST(ComposeAtClick, TwoClicksInOneRoomGiveOneEntity) {
  TwoRoomCanvas t("plan");
  Canvas& c = t.c;
  const std::size_t before = c.entities.size();
  const EntityPtr a = t.click({2000, 1500});
  ASSERT_TRUE(a);
  EXPECT_EQ(c.entities.size(), before + 1);
  EXPECT_NEAR(a->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_TRUE(a->is_composed);
  EXPECT_EQ(a->entity_id, 900001);
  const EntityPtr b = t.click({3000, 700});
  EXPECT_EQ(a, b);
  EXPECT_EQ(c.entities.size(), before + 1);
  // The other room is a region of its own.
  const EntityPtr other = t.click({6000, 1500});
  ASSERT_TRUE(other);
  EXPECT_NE(other, a);
  EXPECT_NEAR(other->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_EQ(c.entities.size(), before + 2);
}

TEST(ComposeAtClick, NoneWithoutGeos) {
  TwoRoomCanvas t("plan");
  geos::ScopedGeosOff off;
  EXPECT_FALSE(t.click({2000, 1500}));
  EXPECT_EQ(t.c.entities.size(), t.plan.list.size());
}

TEST(ComposeAtClick, HoleIsDroppedFromTheRegion) {
  Canvas c;
  TwoRooms plan;
  add_rect(plan.list, plan.id, "COLUMN", 1800, 1300, 2400, 1900);  // a free-standing column
  install(c, plan.list, -500, -500, 8740, 3740);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "section";  // no wall stop
  const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, {1000, 700}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->points.size(), 4u);
  EXPECT_NEAR(r->area, 3940.0 * 3000.0, 1e-6);  // the outer ring's area
}

TEST(ComposeAtClick, DeletedRegionWithEqualSignatureGivesAFreshOne) {
  TwoRoomCanvas t("plan");
  const EntityPtr first = t.click({2000, 1500});
  ASSERT_TRUE(first);
  first->deleted = true;
  const EntityPtr second = t.click({2000, 1500});
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->deleted);
  EXPECT_EQ(second->entity_id, first->entity_id + 1);
  EXPECT_NEAR(second->area, first->area, 1e-6);
  EXPECT_EQ(t.c.entities.size(), t.plan.list.size() + 2);
  // A selected one is reused as it is.
  second->selected = true;
  EXPECT_EQ(t.click({2000, 1500}), second);
}

TEST(ComposeAtClick, MeasurePurposeIsPutBack) {
  struct Case {
    const char* purpose;
    const char* type;
    int selected;
  };
  const Case cases[] = {{"unspecified", "elevation", 0}, {"unspecified", "elevation", 2},
                        {"unspecified", "unknown", 2},   {"glass", "plan", 0},
                        {"sash", "unknown", 2},          {"structure", "plan", 0}};
  for (const Case& k : cases) {
    for (bool empty : {false, true}) {
      SCOPED_TRACE(std::string(k.purpose) + " " + k.type + (empty ? " empty" : ""));
      Canvas c;
      TwoRooms plan;
      EntityList list = empty ? EntityList{} : plan.list;
      for (int i = 0; i < k.selected; ++i) list.push_back(selected_area(800000 + i, 1e6 * (i + 1)));
      install(c, list, -500, -500, 8740, 3740);
      c._measure_purpose = k.purpose;
      ClickCompositionFields f;
      FakeServices svc;
      svc.type = k.type;
      svc.path = "/drawings/a.dxf";
      _compose_at_click(c, f, svc, {}, widget_of(c, {2000, 1500}));
      EXPECT_EQ(c._measure_purpose, k.purpose);
    }
  }
}

// A window of 2 × 2 panes of 1000 × 800 on "GLASS" inside a wall opening.
EntityList facade(long long& id) {
  EntityList out;
  add_rect(out, id, "WALL", -3000, -2000, 5000, 4000);
  add_rect(out, id, "GLASS", 0, 0, 2000, 1600);
  out.push_back(seg(id, "GLASS", {1000, 0}, {1000, 1600}));
  out.push_back(seg(id, "GLASS", {0, 800}, {2000, 800}));
  return out;
}

TEST(ComposeAtClick, ElevationWithFewSelectionsFormsGlassOnly) {
  Canvas c;
  long long id = 0;
  install(c, facade(id), -3500, -2500, 5500, 4500);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "elevation";
  const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, {400, 300}));
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 800000.0, 1e-6);  // cold glass: the pane
  EXPECT_EQ(c._measure_purpose, "unspecified");
  EXPECT_FALSE(f._last_wall_stop);  // no wall stop on elevations
}

TEST(ComposeAtClick, ElevationSelectionsArbitrate) {
  Canvas c;
  long long id = 0;
  EntityList list = facade(id);
  // Two measured windows: the whole window is the size.
  list.push_back(selected_area(800001, 3.2e6));
  list.push_back(selected_area(800002, 3.2e6 + 1.0));
  install(c, list, -3500, -2500, 5500, 4500);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "elevation";
  const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, {400, 300}));
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 3.2e6, 1e-6);
}

TEST(ComposeAtClick, ElevationArbitrationTable) {
  struct Case {
    double dm, dn;
    bool twins;
    bool keeps;
  };
  const Case cases[] = {
      {0.8, 0.3, false, true},   // 0.3 < 0.45: the face remains
      {0.8, 0.5, false, false},  {0.6, 0.0, false, false},  // a near candidate wins even at dn 0
      {2.0, 0.1, true, false},   // agreeing glass and sash win whatever dn
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.dm << " " << k.dn << " " << k.twins);
    EXPECT_EQ(elevation_keeps_region(k.dm, k.dn, k.twins), k.keeps);
  }
}

TEST(ComposeAtClick, AgreementGateTable) {
  struct Case {
    const char* policy;
    bool used;
    int n;
    bool room;
    double region, agreed;
    bool keeps;
    const char* agree;
  };
  const Case cases[] = {
      {"", true, 3, true, 200, 100, false, ""},          // default: the agreed figure replaces
      {"bigger", true, 1, false, 102, 100, true, "kept"}, {"bigger", true, 1, false, 101, 100, false, "lost"},
      {"bigger", false, 1, false, 200, 100, false, ""},  // not from the wall stop: replaced
      {"used", true, 1, false, 50, 100, true, "kept"},    {"n2", true, 2, false, 50, 100, true, "kept"},
      {"n2", true, 1, false, 50, 100, false, "lost"},     {"room", true, 1, true, 50, 100, true, "kept"},
      {"room", true, 1, false, 50, 100, false, "lost"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.policy << " " << k.used << " " << k.region);
    std::optional<WallStopRecord> rec = WallStopRecord{};
    rec->used = k.used;
    rec->n = k.n;
    rec->room_seed = k.room;
    EXPECT_EQ(agreement_keeps_region(k.policy, rec, k.region, k.agreed), k.keeps);
    EXPECT_EQ(rec->agree, k.agree);
  }
  std::optional<WallStopRecord> none;
  EXPECT_FALSE(agreement_keeps_region("used", none, 1, 1));
}

// A room (plan-like double walls) whose inner part is also one window face.
TEST(ComposeAtClick, UnknownTypeWithPathTakesTheAgreedFigure) {
  Canvas c;
  long long id = 0;
  EntityList list;
  add_rect(list, id, "WALL", 0, 0, 8240, 3240);
  add_rect(list, id, "WALL", 120, 120, 4060, 3120);
  add_rect(list, id, "WALL", 4180, 120, 8120, 3120);
  // A frame inside room A: the room face itself is split by it.
  add_rect(list, id, "WIN", 1000, 1000, 2000, 2000);
  list.push_back(selected_area(800001, 1e6));
  list.push_back(selected_area(800002, 1e6 + 1.0));
  install(c, list, -500, -500, 8740, 3740);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "unknown";
  svc.path = "/drawings/a.dxf";
  // The wall stop answers the whole room; the glass and sash figures agree on the frame.
  struct Case {
    const char* policy;
    double area;
    const char* agree;
  };
  const Case cases[] = {{"", 1e6, ""}, {"bigger", 3940.0 * 3000.0, "kept"}, {"used", 3940.0 * 3000.0, "kept"},
                        {"room", 3940.0 * 3000.0, "kept"}, {"n2", 3940.0 * 3000.0, "kept"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.policy);
    svc.over_agree = k.policy;
    const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, {1500, 1500}));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->area, k.area, 1e-6);
    ASSERT_TRUE(f._last_wall_stop);
    EXPECT_TRUE(f._last_wall_stop->used);
    EXPECT_EQ(f._last_wall_stop->agree, k.agree);
  }
  svc.over_agree.clear();
  // Without a path the type gives no glass branch: the room of the double
  // walls, which the frame standing in it does not cut (no wall stop needed).
  svc.path.clear();
  ClickCompositionFields g;
  const EntityPtr r2 = _compose_at_click(c, g, svc, {}, widget_of(c, {1500, 1500}));
  ASSERT_TRUE(r2);
  EXPECT_NEAR(r2->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_FALSE(g._last_wall_stop);
}

TEST(ComposeAtClick, StructureWithNothingFoundTriesGlassOnce) {
  Canvas c;
  long long id = 0;
  // A closed outline on the converter's region layer: the face chooser
  // leaves that layer out, the glass forming reads it.
  EntityList list = {closed_rect_polyline(id, "PELMORA_REGION", 0, 0, 3000, 2000)};
  install(c, list, -500, -500, 3500, 2500);
  c._measure_purpose = "structure";
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "plan";
  const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, {1500, 1000}));
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 6e6, 1e-6);
  EXPECT_EQ(c._measure_purpose, "structure");
}

// A drawing seen whole with more figures in view than are composed at once:
// a lattice of 60 × 60 separate squares of 700 (14,400 lines) and, below it,
// a hall of 40000 × 3000 drawn as one closed polyline with a partition line
// at x = 16000. The polyline reaches into every box its lines are gathered
// in, the partition only into the larger ones: a face of the first boxes'
// line work (the whole hall) is not the room, and the room comes out whole,
// as the same line work alone gives it.
TEST(ComposeAtClick, LargeDrawingSeenWholeGivesTheFaceAtTheClickWhole) {
  const auto hall = [](EntityList& out, long long& id) {
    out.push_back(closed_rect_polyline(id, "WALL", 0, -5000, 40000, -2000));
    out.push_back(seg(id, "WALL", {16000, -5000}, {16000, -2000}));
  };
  EntityList list;
  long long id = 0;
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 60; ++j) add_rect(list, id, "WALL", i * 1000.0, j * 1000.0, i * 1000.0 + 700, j * 1000.0 + 700);
  hall(list, id);
  ASSERT_GT(list.size(), CLICK_GATHER_LIMIT);
  Canvas c;
  install(c, list, -1000, -6000, 61000, 61000);
  c._measure_purpose = "structure";
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "plan";
  struct Case {
    PointF click;
    double area;
  } cases[] = {
      {{500, -3500}, 16000.0 * 3000.0},    // near the hall's left end
      {{200, -4800}, 16000.0 * 3000.0},    // in its corner
      {{350, 350}, 700.0 * 700.0},         // the first square
      {{30100, 29650}, 700.0 * 700.0},     // a square amid the lattice
      {{59350, 59350}, 700.0 * 700.0},     // the last one
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.click.x << ", " << k.click.y);
    const EntityPtr r = _compose_at_click(c, f, svc, {}, widget_of(c, k.click));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->area, k.area, 1e-6);
    EXPECT_TRUE(_point_in_polygon(k.click.x, k.click.y, r->points));
  }

  // The hall alone, few figures in view: the same room.
  EntityList alone_list;
  id = 0;
  hall(alone_list, id);
  Canvas alone;
  install(alone, alone_list, -1000, -6000, 61000, 61000);
  alone._measure_purpose = "structure";
  const EntityPtr r = _compose_at_click(alone, f, svc, {}, widget_of(alone, {500, -3500}));
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 16000.0 * 3000.0, 1e-6);
}

TEST(ComposeAtClick, GlassPurposeFormsOnTheWallLayer) {
  TwoRoomCanvas t("plan");
  t.c._measure_purpose = "glass";
  // The forming finds the room on the wall layer: the pane is the room.
  const EntityPtr r = t.click({2000, 1500});
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_FALSE(t.f._last_wall_stop);  // the wall stop is off for glass
}

TEST(ComposeAtClick, SubdivisionAppliesWhenSwitchedOn) {
  Canvas c;
  long long id = 0;
  EntityList list;
  add_rect(list, id, "WALL", 0, 0, 6000, 5000);
  list.push_back(seg(id, "WALL", {2000, 1}, {2000, 5000}));  // stops 1 mm short
  list.push_back(selected_area(800001, 10e6));
  list.push_back(selected_area(800002, 10e6 + 0.01));
  install(c, list, -500, -500, 6500, 5500);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "section";
  c._subdivide_oversized = false;
  const EntityPtr whole = _compose_at_click(c, f, svc, {}, widget_of(c, {1000, 2500}));
  ASSERT_TRUE(whole);
  EXPECT_NEAR(whole->area, 30e6, 1e-6);
  c._subdivide_oversized = true;
  const EntityPtr sub = _compose_at_click(c, f, svc, {}, widget_of(c, {1000, 2500}));
  ASSERT_TRUE(sub);
  EXPECT_NEAR(sub->area, 10e6, 1e-6);
}

}  // namespace
}  // namespace korvane
