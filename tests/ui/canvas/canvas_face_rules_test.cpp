// The canvas's face-rule family: its scale, override points and entity list
// reach the rules.
#include "ui/canvas/drawing_view.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

EntityPtr line(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  return e;
}

TEST(CanvasFaceRules, ScaleOverridesAndEntityList) {
  DrawingView view;
  view._base_scale = 1.0;
  EXPECT_DOUBLE_EQ(view.click_composer().real_mm_per_unit_at(0, 0), 1.0);
  ScaleZone zone;
  zone.rect = {-10, -10, 100, 100};
  zone.scale = 100.0;
  view._scale_zones.push_back(zone);
  EXPECT_DOUBLE_EQ(view.click_composer().real_mm_per_unit_at(5, 5), 100.0);
  EXPECT_DOUBLE_EQ(view.click_composer().real_mm_per_unit_at(500, 500), 1.0);  // outside the zone

  // The override point wins over the environment.
  ::setenv("KORVANE_WS_OVER_AGREE", "room", 1);
  EXPECT_EQ(view.click_composer().wall_stop_over_agree(), "room");
  view.click_composer().face_rule_overrides()._wall_stop_over_agree_value = "Bigger";
  EXPECT_EQ(view.click_composer().wall_stop_over_agree(), "bigger");
  ::unsetenv("KORVANE_WS_OVER_AGREE");
  view.click_composer().set_sash_frame_policy_value(" Any ");
  EXPECT_EQ(view.click_composer().sash_frame_policy(), "any");

  // A 10 × 8 m room in the real-size part of the drawing: the band is 250 units there.
  std::vector<geos::GeomPtr> owned;
  owned.push_back(geos::make_polygon(PointList{{1000, 1000}, {11000, 1000}, {11000, 9000}, {1000, 9000}}));
  const GEOSGeometry* faces[] = {owned[0].get()};
  const WallStopResult r = view.click_composer().wall_stop_face(faces, {5000, 5000}, 5000, 5000);
  ASSERT_TRUE(r.region) << r.record.why;
  EXPECT_EQ(r.record.room_seed, true);

  // Closing a room drawn with a bridge line.
  view.entities = {line(1, {0, 0}, {1000, 0}), line(2, {1000, 0}, {1000, 800}), line(3, {1000, 800}, {0, 800})};
  auto seed = line(4, {0, 800}, {0, 0});
  seed->is_user_added = true;
  view.entities.push_back(seed);
  EXPECT_EQ(view.click_composer().compose_connected(seed), 1);
  EXPECT_EQ(view.entities.back()->entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(view.click_composer().compose_connected(seed), 0);
}

}  // namespace
}  // namespace korvane
