// A large drawing shows before its grid's cells are filled: the grid numbers
// its members at once and fills the cells on a worker. The first paint at
// the fitted view, made from the members alone, is the picture a canvas
// whose grid was complete paints, pixel for pixel; so is a zoomed paint,
// which needs the cells.
#include "core/canvas/spatial_grid.h"
#include "core/conversion/entity_shapes.h"
#include "ui/canvas/drawing_view.h"

#include <QImage>
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace korvane {
namespace {

// 24,000 overlapping polylines and circles of five colours over
// 20,000 × 14,000 units: where figures cross, the one painted last shows.
EntityList crossing_figures() {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(0, 20000), y(0, 14000), u(0, 1);
  const Color colours[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {255, 0, 0}, {0, 128, 255}};
  EntityList out;
  for (int i = 0; i < 24000; ++i) {
    const double cx = x(rng), cy = y(rng);
    std::shared_ptr<DrawingEntity> e;
    if (i % 3 == 0) {
      e = std::make_shared<DrawingEntity>("CIRCLE", i + 1);
      const double r = 20 + 900 * u(rng) * u(rng);
      e->points = circle_points(cx, cy, r);
      e->centroid = {cx, cy};
    } else {
      e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      e->points = {{cx, cy}, {cx + 3000 * (u(rng) - 0.5), cy + 3000 * (u(rng) - 0.5)}, {cx + 400, cy - 300}};
    }
    e->color = colours[i % 5];
    e->layer = std::to_string(i % 3);
    out.push_back(e);
  }
  return out;
}

std::unique_ptr<DrawingView> installed(const EntityList& figures) {
  EntityList copies;
  for (const EntityPtr& e : figures) copies.push_back(std::make_shared<DrawingEntity>(*e));
  auto view = std::make_unique<DrawingView>();
  view->resize(1000, 700);
  view->set_entities(copies);
  return view;
}

QImage painted(DrawingView& view) {
  QImage image(view.size(), QImage::Format_RGB32);
  view.render(&image);
  return image;
}

int differing_pixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return n;
}

void zoom(DrawingView& view, double by) {
  view._scale *= by;
  view._offset = {500 - (500 - view._offset.x) * by, 350 - (350 - view._offset.y) * by};
}

TEST(FirstPaint, BeforeTheGridsCellsAreFilledPaintsWhatTheCompleteGridPaints) {
  const EntityList figures = crossing_figures();
  const std::unique_ptr<DrawingView> first = installed(figures);
  const QImage first_paint = painted(*first);

  // The reference: the same figures, the grid built at once.
  const std::unique_ptr<DrawingView> complete = installed(figures);
  complete->_spatial_grid->build(complete->entities);
  const QImage reference = painted(*complete);
  EXPECT_EQ(differing_pixels(first_paint, reference), 0);

  // The order matters here: the list's own order paints another picture.
  const std::unique_ptr<DrawingView> list_order = installed(figures);
  list_order->_spatial_grid->invalidate();
  EXPECT_GT(differing_pixels(painted(*list_order), reference), 0);

  zoom(*first, 6.0);
  zoom(*complete, 6.0);
  EXPECT_EQ(differing_pixels(painted(*first), painted(*complete)), 0);
}

}  // namespace
}  // namespace korvane
