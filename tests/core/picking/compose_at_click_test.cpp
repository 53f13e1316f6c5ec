// The composition at a click on a headless 800 × 600 canvas: rooms, panes
// and windows built in code, every area known by construction.
#include "core/picking/compose_at_click.h"

#include "core/canvas/canvas_model.h"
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

TEST(ComposeAtClick, TwoClicksInOneRoomGiveOneEntity) {
  Canvas c;
  TwoRooms plan;
  install(c, plan.list, -500, -500, 8740, 3740);
  ClickCompositionFields f;
  FakeServices svc;
  svc.type = "plan";
  const std::size_t before = c.entities.size();
  const EntityPtr a = _compose_at_click(c, f, svc, {}, widget_of(c, {2000, 1500}));
  ASSERT_TRUE(a);
  EXPECT_EQ(c.entities.size(), before + 1);
  EXPECT_NEAR(a->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_TRUE(a->is_composed);
  EXPECT_EQ(a->entity_id, 900001);
  const EntityPtr b = _compose_at_click(c, f, svc, {}, widget_of(c, {3000, 700}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(c.entities.size(), before + 1);
  // The other room is a region of its own.
  const EntityPtr other = _compose_at_click(c, f, svc, {}, widget_of(c, {6000, 1500}));
  ASSERT_TRUE(other);
  EXPECT_NE(other, a);
  EXPECT_NEAR(other->area, 3940.0 * 3000.0, 1e-6);
  EXPECT_EQ(c.entities.size(), before + 2);
}

}  // namespace
}  // namespace korvane
