#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_square;

ScaleZone zone(double x, double y, double w, double h, double scale, std::optional<double> print = {}) {
  ScaleZone z;
  z.rect = {x, y, w, h};
  z.scale = scale;
  z.print_scale = print;
  return z;
}

TEST(ScaleFactors, NoZonesGiveOneAndTheBaseForLearning) {
  CanvasModel c;
  auto sq = make_square(1, 0, 0, 10);
  EXPECT_EQ(c.get_scale_factor(3, 4), 1.0);
  EXPECT_EQ(c.get_scale_factor_for_entity(*sq), 1.0);
  EXPECT_EQ(c.get_scale_factor_for_segment({0, 0}, {5, 5}), 1.0);
  EXPECT_EQ(c._learn_scale(), 50.0);
  EXPECT_EQ(c._learn_scale(sq.get()), 50.0);
  EXPECT_EQ(c.get_zone_label(3, 4), "");
}

TEST(ScaleFactors, PointLookupRules) {
  struct Case {
    const char* name;
    std::vector<ScaleZone> zones;
    PointF p;
    double factor;  // base scale 100
  } cases[] = {
      {"shared edge goes to the smaller zone",
       {zone(0, 0, 100, 100, 200), zone(100, 0, 50, 50, 400)}, {100, 25}, 4.0},
      {"equal zones: the first wins", {zone(0, 0, 10, 10, 200), zone(0, 0, 10, 10, 300)}, {5, 5}, 2.0},
      {"hand-placed zone inside a whole-drawing zone",
       {zone(0, 0, 1000, 1000, 100), zone(10, 10, 20, 20, 20)}, {15, 15}, 0.2},
      {"and before it in the list", {zone(10, 10, 20, 20, 20), zone(0, 0, 1000, 1000, 100)}, {15, 15}, 0.2},
      {"zero width contains nothing", {zone(0, 0, 0, 100, 300)}, {0, 50}, 1.0},
      {"zero height contains nothing", {zone(0, 0, 100, 0, 300)}, {50, 0}, 1.0},
      {"negative size is normalised", {zone(100, 100, -100, -100, 300)}, {50, 50}, 3.0},
      {"outside every zone", {zone(0, 0, 10, 10, 300)}, {50, 50}, 1.0},
  };
  for (const Case& k : cases) {
    CanvasModel c;
    c._base_scale = 100;
    c._scale_zones = k.zones;
    EXPECT_DOUBLE_EQ(c.get_scale_factor(k.p.x, k.p.y), k.factor) << k.name;
  }
}

TEST(ScaleFactors, FigureFactors) {
  // zone A factor 2 on x < 100, zone B factor 4 on 200..300, base 100
  const std::vector<ScaleZone> zones{zone(0, 0, 100, 100, 200), zone(200, 0, 100, 100, 400)};
  auto in_a = [](int n) {
    PointList p;
    for (int i = 0; i < n; ++i) p.push_back({10.0 + i, 10});
    return p;
  };
  auto in_b = [](int n) {
    PointList p;
    for (int i = 0; i < n; ++i) p.push_back({210.0 + i, 10});
    return p;
  };
  auto cat = [](PointList a, const PointList& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    PointList pts;
    PointF centroid;
    double factor;
  } cases[] = {
      {"6 in factor 2, 4 in factor 1 (B at base)", {}, {150, 50}, 1.6},
      {"3 vertices in A, B and outside", cat(cat(in_a(1), in_b(1)), {{150, 50}}), {150, 50}, (2.0 + 4.0 + 1.0) / 3},
      {"2 in a zone, 2 outside: centroid inside", cat(in_a(2), {{150, 50}, {160, 50}}), {50, 50}, 2.0},
      {"2 in a zone, 2 outside: centroid outside", cat(in_a(2), {{150, 50}, {160, 50}}), {150, 50}, 1.0},
      {"L shape in one zone, centroid outside", in_a(6), {150, 50}, 1.0},
      {"two points in two zones use the centroid", cat(in_a(1), in_b(1)), {150, 50}, 1.0},
  };
  for (Case& k : cases) {
    CanvasModel c;
    c._base_scale = 100;
    c._scale_zones = zones;
    if (k.pts.empty()) {
      c._scale_zones[1].scale = 100;  // B at factor 1
      k.pts = cat(in_a(6), in_b(4));
    }
    auto e = make_entity("LWPOLYLINE", 1, k.pts);
    e->centroid = k.centroid;
    EXPECT_NEAR(c.get_scale_factor_for_entity(*e), k.factor, 1e-12) << k.name;
  }
}

TEST(ScaleFactors, AFigureAcrossZonesAndItsManualCopyShareOneFactor) {
  // A room drawn at 1/50 whose right vertices fall 1.3 units inside a
  // smaller 1/75 zone; base scale 1. Its closed outline repeats the first
  // vertex, which is not a vertex of its own.
  CanvasModel c;
  c._base_scale = 1;
  c._scale_zones = {zone(0, 0, 10000, 10000, 50), zone(9998.7, 0, 5000, 10000, 75)};
  auto room = make_entity("LWPOLYLINE", 1, {{9920, 0}, {10000, 0}, {10000, 85}, {9920, 85}, {9920, 0}});
  room->area = 80.0 * 85.0;
  room->centroid = {9960, 42.5};
  room->selected = true;
  const double f = (50.0 + 50.0 + 75.0 + 75.0) / 4;
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_entity(*room), f);
  EXPECT_EQ(c._area_label_text(*room), "26.5625m² [1/62.5 相当・複数ゾーン]");

  // "📌 手動計測に写す": the copy has the room's vertices and its area.
  ManualShapeList copy = c.manual_add_shapes(CanvasModel::_entity_polygons(*room));
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_manual(*copy[0]), f);
  EXPECT_DOUBLE_EQ(c.get_manual_shape_area_m2(*copy[0]), room->area * f * f / 1e6);
  EXPECT_NEAR(c.get_manual_shape_area_m2(*copy[0]), 26.5625, 1e-9);

  // A shape inside one zone keeps that zone's factor and tag.
  auto inside = make_entity("LWPOLYLINE", 2, {{0, 0}, {80, 0}, {80, 85}, {0, 85}});
  inside->centroid = {40, 42.5};
  EXPECT_DOUBLE_EQ(c.get_scale_factor_for_entity(*inside), 50.0);
  EXPECT_EQ(c.get_zone_label_for_outline(inside->points, inside->centroid), "[1/50]");

  // The outputs' note on the scales names the factor the room's value was
  // made with, in the tag's words, besides the zones' own scales; a figure
  // inside one zone adds nothing to it.
  const std::string zones_only = "※ 縮尺は読取適用値（1/50・1/75）です。";
  inside->selected = true;
  c.entities = {inside};
  c._manual_shapes.clear();
  EXPECT_EQ(c.scale_reading_note().rfind(zones_only, 0), 0u) << c.scale_reading_note();
  const std::string mixed = "※ 縮尺は読取適用値（1/50・1/75。複数ゾーンにまたがる図形: 1/62.5 相当・複数ゾーン）です。";
  c.entities = {inside, room};
  EXPECT_EQ(c.scale_reading_note().rfind(mixed, 0), 0u) << c.scale_reading_note();
  // So does the manual copy alone, and the same factor is named once.
  c.entities = {inside};
  c._manual_shapes = copy;
  EXPECT_EQ(c.scale_reading_note().rfind(mixed, 0), 0u) << c.scale_reading_note();
  c.entities = {inside, room};
  EXPECT_EQ(c.scale_reading_note().rfind(mixed, 0), 0u) << c.scale_reading_note();
}

TEST(ScaleFactors, SegmentsLearningAndRealSize) {
  CanvasModel c;
  c._base_scale = 1;
  c._scale_zones = {zone(-1000, -1000, 3000, 3000, 100)};
  // 30 × 20 drawing units measure 3000 × 2000 mm, 6 m²
  auto rect = make_entity("LWPOLYLINE", 1, {{0, 0}, {30, 0}, {30, 20}, {0, 20}});
  rect->area = 600;
  rect->centroid = {15, 10};
  const double f = c.get_scale_factor_for_entity(*rect);
  EXPECT_DOUBLE_EQ(rect->area * f * f / 1e6, 6.0);
  EXPECT_EQ(c._learn_scale(rect.get()), 100.0);
  EXPECT_EQ(c._learn_scale(), 1.0);  // no figure: the base alone

  CanvasModel d;
  d._scale_zones = {zone(0, 0, 10, 10, 100), zone(10, 0, 10, 10, 200)};
  EXPECT_EQ(d.get_scale_factor(5, 5), 2.0);   // base 50
  EXPECT_EQ(d.get_scale_factor(50, 5), 1.0);
  EXPECT_EQ(d.get_scale_factor_for_segment({1, 5}, {17, 5}), 2.0);   // midpoint 9: first zone
  EXPECT_EQ(d.get_scale_factor_for_segment({5, 5}, {25, 5}), 4.0);   // midpoint 15: second zone
  d._base_scale = 0;  // read as 50, never a division by zero
  EXPECT_EQ(d.get_scale_factor(5, 5), 2.0);
  EXPECT_EQ(d._learn_scale(), 50.0);
}

TEST(ScaleFactors, ZoneLabels) {
  CanvasModel c;
  c._scale_zones = {zone(0, 0, 10, 10, 200), zone(20, 0, 10, 10, 0.2), zone(40, 0, 10, 10, 1, 200.0),
                    zone(60, 0, 10, 10, 5.0213)};
  EXPECT_EQ(c.get_zone_label(5, 5), "[1/200]");
  EXPECT_EQ(c.get_zone_label(25, 5), "[換算 ×0.2]");
  EXPECT_EQ(c.get_zone_label(45, 5), "[1/200]");
  EXPECT_EQ(c.get_zone_label(65, 5), "[1/5.021]");
  EXPECT_EQ(c.get_zone_label(15, 5), "");
}

}  // namespace
}  // namespace korvane
