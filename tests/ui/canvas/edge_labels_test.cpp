/*
 * Lets a DrawingView paint edge length labels into an offscreen image and checks their text, boxes
 * and number. The fixture loads entities and then pins zoom and offset, so that expected boxes can
 * be worked out by hand; painting leaves a record of the labels, and the tests read that record.
 * Placement is also called alone with a PlacedLabels, which collects occupied boxes and so carries
 * state from one call to the next. Edge picking and corner reduction use the same fixture.
 */
#include "core/canvas/canvas_fixtures.h"
#include "support/image_pixels.h"
#include "support/scale_zone_fixtures.h"
#include "ui/canvas/drawing_view.h"
#include "ui/canvas/edge_labels.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

// The corners run counter-clockwise from the lower left, so edge 0 is the bottom and edge 2 the
// top; tests that index the recorded labels rely on this order.
EntityPtr rect_figure(long long id, double x, double y, double w, double h) {
  auto e = make_entity("LWPOLYLINE", id, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  e->is_closed = true;
  e->selected = true;
  e->area = w * h;
  return e;
}

EntityPtr selected(EntityPtr e) {
  e->selected = true;
  return e;
}

// An 800 × 600 canvas at 0.1 px per drawing unit: drawing (x, y) lies at
// screen (100 + 0.1 x, 500 − 0.1 y).
class EdgeLabels : public ::testing::Test {
 protected:
  void SetUp() override { view.resize(800, 600); }
  void show(EntityList ents) {
    // Loading fits the view to the drawing, so scale and offset have to be set after it or they
    // would be overwritten.
    view.set_entities(std::move(ents));
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view._dxf_vtx_mode = MODE_VALUE_ONLY;
  }
  std::vector<QString> paint() {
    // The image is left unfilled because only the recorded labels are read, not its pixels.
    QImage img(800, 600, QImage::Format_RGB32);
    QPainter p(&img);
    view.overlays().labels().paint_edge_lengths(p);
    std::vector<QString> out;
    for (const auto& l : view.overlays().labels().last_edge_labels()) out.push_back(l.text);
    return out;
  }
  QPointF at(double x, double y) const {
    const PointF p = view._to_screen(x, y);
    return {p.x, p.y};
  }
  DrawingView view;
};

// A drawing unit counts as a millimetre, so a width of 2730 reads 2.7300m; in MODE_FULL the
// figure's name goes in front unless the figure is subtracted.
TEST_F(EdgeLabels, TextByNotation) {
  auto a = rect_figure(1, 0, 0, 1000, 1000);
  auto b = rect_figure(2, 0, 3000, 2730, 1000);
  auto c = rect_figure(3, 0, 5000, 2730, 1000);
  c->subtract = true;
  show({a, b, c});
  struct Case {
    int mode;
    bool any;
  };
  for (const Case& k : {Case{MODE_VERTEX_ONLY, false}, Case{MODE_SYMBOL_ONLY, false}, Case{MODE_VALUE_ONLY, true},
                        Case{MODE_FULL, true}}) {
    view._dxf_vtx_mode = k.mode;
    EXPECT_EQ(!paint().empty(), k.any) << k.mode;
  }
  view._dxf_vtx_mode = MODE_FULL;
  const FigureLabelMap labels = view.figure_labels();
  ASSERT_TRUE(labels.count(b.get()));
  const std::vector<QString> texts = paint();
  const QString b_text = QString::fromStdString(labels.at(b.get())) + QStringLiteral(" 2.7300m");
  EXPECT_EQ(std::count(texts.begin(), texts.end(), b_text), 2);  // bottom and top
  EXPECT_EQ(labels.at(b.get()), "1-B");
  // The excluded figure: the length alone.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("2.7300m")), 2);
  EXPECT_EQ(texts.back(), QStringLiteral("1.0000m"));
}

TEST_F(EdgeLabels, ZoneFactorTagThresholdAndAngle) {
  show({selected(make_line(1, 0, 0, 4000, 0))});
  // 4000 units alone would read 4.0000m; the factor doubles it to 8.0000m and the tag names the
  // zone's scale.
  view._scale_zones = {testing::make_zone(-100, -100, 5000, 200, 100)};  // factor 2 over the base 50
  EXPECT_EQ(paint(), std::vector<QString>{QStringLiteral("8.0000m [1/100]")});
  view._scale_zones.clear();

  show({selected(make_line(1, 390, 0, 0, 0))});  // 39 px on screen, drawn right to left
  EXPECT_TRUE(paint().empty());
  // The edge is exactly 390 × 0.1 = 39 px long, so a length equal to the threshold is enough.
  view._label_vis_threshold = 39;
  view._show_edge_angles = true;
  EXPECT_EQ(paint(), std::vector<QString>{QStringLiteral("0.3900m (180.0° 水平)")});
  EXPECT_EQ(edge_angle_text({0, 0}, {0, 5}), " (90.0° 垂直)");
  EXPECT_EQ(edge_angle_text({0, 0}, {3, 2}), " (33.7°)");
  // atan(8 / 1000) is 0.46°, printed as 0.5°, and still counts as level.
  EXPECT_EQ(edge_angle_text({0, 0}, {1000, 8}), " (0.5° 水平)");
}

TEST_F(EdgeLabels, BottomAndTopEdgesSitOutsideTheRectangle) {
  show({rect_figure(1, 0, 0, 2000, 1000)});
  paint();
  ASSERT_EQ(view.overlays().labels().last_edge_labels().size(), 4u);
  const QRectF bottom = view.overlays().labels().last_edge_labels()[0].box;  // (0,0) → (2000,0)
  const QRectF top = view.overlays().labels().last_edge_labels()[2].box;     // (2000,1000) → (0,1000)
  // Screen y grows downwards: the edge lies at y 500, so the box ends at 510; it starts 40 px into
  // the 200 px edge, at x 140.
  EXPECT_DOUBLE_EQ(bottom.bottom(), at(0, 0).y() + 10);
  EXPECT_DOUBLE_EQ(bottom.left(), at(0, 0).x() + 0.2 * 200);
  // This edge lies at y 400, so the box ends above it at 390; it starts at the edge's middle, x
  // 200.
  EXPECT_DOUBLE_EQ(top.bottom(), at(0, 1000).y() - 10);
  EXPECT_DOUBLE_EQ(top.left(), at(1000, 1000).x());
}

TEST_F(EdgeLabels, SharedEdgesRepeatedKeysAndTheCap) {
  show({rect_figure(1, 0, 0, 1000, 1000), rect_figure(2, 1000, 0, 1000, 1000)});
  EXPECT_EQ(paint().size(), 8u);  // the shared edge once for each figure
  // Both segments join the same two points in opposite directions; within one figure that gives
  // one label.
  auto there_and_back = selected(make_entity("LWPOLYLINE", 3, {{0, 0}, {1000, 0}, {0, 0}}));
  show({there_and_back});
  EXPECT_EQ(paint().size(), 1u);

  EntityList many;
  // 750 squares offer 3000 edges. All lie on the canvas, x 100 to 690 and y 90 to 580, so the cap
  // limits the count and not clipping.
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 30; ++c) many.push_back(rect_figure(100 + r * 30 + c, c * 200.0, r * 200.0 - 800, 100, 100));
  }
  show(many);
  view._label_vis_threshold = 10;
  EXPECT_EQ(paint().size(), static_cast<std::size_t>(CanvasLabels::kMaxEdgeLabels));
}

TEST_F(EdgeLabels, PlacementKeepsMoreThanThreePixelsApart) {
  PlacedLabels placed;
  // The point given is the lower left corner of the box, and each call also adds the box it chose
  // to the PlacedLabels.
  const QRectF first = edge_label_place({100, 100}, 50, 10, 0.0, placed);
  EXPECT_EQ(first, QRectF(100, 90, 50, 10));
  // The same spot again on a flat edge: the shifts move right or left by
  // 0.3 × shift, 0.3 × 1.5 h leaves only 2.5 px, 0.3 × 3 h frees it.
  PlacedLabels narrow;
  edge_label_place({100, 100}, 2, 10, 0.0, narrow);
  EXPECT_EQ(edge_label_place({100, 100}, 2, 10, 0.0, narrow), QRectF(109, 90, 2, 10));
  // With no free place the label stays where it was asked for.
  EXPECT_EQ(edge_label_place({100, 100}, 50, 10, 0.0, placed), first);
  // ...and down by 1.5 h on a steep one.
  PlacedLabels steep;
  edge_label_place({100, 100}, 50, 10, 80.0, steep);
  // The box moves from top 90 to 90 + 15 = 105, which leaves 5 px below the first one.
  EXPECT_EQ(edge_label_place({100, 100}, 50, 10, 80.0, steep), QRectF(100, 105, 50, 10));
  // A box exactly 3 px away is not free.
  PlacedLabels gap;
  gap.add(QRectF(0, 0, 10, 10));
  EXPECT_NE(edge_label_place({13, 10}, 10, 10, 80.0, gap).top(), 0.0);
  PlacedLabels wide;
  wide.add(QRectF(0, 0, 10, 10));
  EXPECT_EQ(edge_label_place({13.5, 10}, 10, 10, 80.0, wide), QRectF(13.5, 0, 10, 10));
}

TEST_F(EdgeLabels, LeaderLabelWithoutAFreePlaceGoesOneHundredPixelsOut) {
  QImage img(400, 400, QImage::Format_RGB32);
  img.fill(Qt::black);
  PlacedLabels placed;
  // This box covers the whole image, so every spot near the anchor is taken.
  placed.add(QRectF(0, 0, 400, 400));
  {
    // The painter must end with this block, before the pixels are read.
    QPainter p(&img);
    view.overlays().labels().draw_label_with_leader(p, QPointF(200, 300), QStringLiteral("1.000m"), QColor(255, 0, 0), placed);
  }
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed.rects().back().center(), QPointF(200, 200));
  // The dotted leader: red dots along x = 200 between the anchor and the box, with gaps.
  int red = 0, dark = 0;
  // These rows keep clear of the label around y 200 and of the anchor at y 300.
  for (int y = 230; y < 290; ++y) {
    const QColor c = img.pixelColor(200, y);
    (c.red() > 100 ? red : dark)++;
  }
  EXPECT_GT(red, 3);
  EXPECT_GT(dark, 3);
}

TEST_F(EdgeLabels, NearestEdgeIgnoresHatchesAndSolidsAndFarEdges) {
  auto hatch = make_square(1, 0, 0, 1000);
  hatch->entity_type = "HATCH";
  auto solid = make_square(2, 0, 0, 1000);
  solid->entity_type = "SOLID";
  auto line = make_line(3, 0, 2000, 1000, 2000);
  show({hatch, solid, line});
  // The point lies right on the bottom edges of the hatch and the solid, while the line is 200 px
  // away.
  EXPECT_FALSE(view.tools().distance.find_nearest_edge(at(500, 0)));
  // The reach is measured in screen pixels: 19 px off the line still finds it, 21 px does not.
  const auto near = view.tools().distance.find_nearest_edge(at(500, 2000) + QPointF(0, 19));
  ASSERT_TRUE(near);
  EXPECT_EQ(near->first, (PointF{0, 2000}));
  EXPECT_FALSE(view.tools().distance.find_nearest_edge(at(500, 2000) + QPointF(0, 21)));
}

// (500, 0) lies on the straight run from (0, 0) to (1000, 0), so five points become four corners;
// a triangle has nothing to drop.
TEST_F(EdgeLabels, EffectiveCornersDropCollinearPoints) {
  const PointList pts{{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
  EXPECT_EQ(CanvasLabels::edge_label_points(pts).size(), 4u);
  const PointList triangle{{0, 0}, {1000, 0}, {0, 1000}};
  EXPECT_EQ(CanvasLabels::edge_label_points(triangle), triangle);
}

}  // namespace
}  // namespace korvane
