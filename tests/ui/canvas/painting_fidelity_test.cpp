// The drawing layer's shortcuts change no picture: arcs and circles drawn
// with the point count their size on screen needs, and the layer painted in
// bands side by side, look the same as every stored point painted in one
// pass, up to anti-aliasing.
#include "core/conversion/entity_shapes.h"
#include "ui/canvas/drawing_view.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

namespace korvane {
namespace {

// Lines, polylines, texts and selected rooms with arcs and circles from a
// few pixels to a few hundred pixels across at the fit view, over 20,000 ×
// 14,000 units.
EntityList mixed_drawing(int n) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> x(0, 20000), y(0, 14000), u(0, 1);
  const Color colours[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {255, 0, 0}, {0, 0, 0}};
  EntityList out;
  for (int i = 0; i < n; ++i) {
    const double cx = x(rng), cy = y(rng);
    std::shared_ptr<DrawingEntity> e;
    switch (i % 6) {
      case 0:
        e = std::make_shared<DrawingEntity>("LINE", i);
        e->points = {{cx, cy}, {cx + 2000 * u(rng), cy + 2000 * (u(rng) - 0.5)}};
        break;
      case 1: {
        e = std::make_shared<DrawingEntity>("ARC", i);
        const double r = 20 + 3000 * u(rng) * u(rng), sa = 360 * u(rng), ea = 360 * u(rng);
        e->points = arc_points(cx, cy, r, sa, ea);
        e->arc_mut().arc_cx = cx, e->arc_mut().arc_cy = cy, e->arc_mut().arc_r = r, e->arc_mut().arc_sa = sa, e->arc_mut().arc_ea = ea < sa ? ea + 360 : ea;
        e->centroid = {cx, cy};
        break;
      }
      case 2: {
        e = std::make_shared<DrawingEntity>("CIRCLE", i);
        const double r = 10 + 2000 * u(rng) * u(rng);
        e->points = circle_points(cx, cy, r);
        e->centroid = {cx, cy};
        e->area = 3.14159 * r * r;
        break;
      }
      case 3: {
        e = std::make_shared<DrawingEntity>("LWPOLYLINE", i);
        const double w = 200 + 1500 * u(rng), h = 200 + 1500 * u(rng);
        e->points = {{cx, cy}, {cx + w, cy}, {cx + w, cy + h}, {cx, cy + h}};
        e->is_closed = true;
        e->area = w * h;
        e->centroid = {cx + w / 2, cy + h / 2};
        e->selected = i % 97 == 3;
        break;
      }
      case 4:
        e = std::make_shared<DrawingEntity>("TEXT", i);
        e->points = {{cx, cy}};
        e->text_mut().text_content = i % 2 ? "洋室" : "W1820";
        e->text_mut().text_height = 300 + 400 * u(rng);
        break;
      default: {
        e = std::make_shared<DrawingEntity>("CIRCLE", i);
        const double r = 5 + 60 * u(rng);
        e->points = circle_points(cx, cy, r);
        e->centroid = {cx, cy};
        break;
      }
    }
    e->color = colours[i % 5];
    e->layer = std::to_string(i % 5);
    out.push_back(e);
  }
  return out;
}

// The same figures with every stored point painted: an arc as an open
// polyline and a circle as a closed outline through all its points.
EntityList every_point(const EntityList& list) {
  EntityList out;
  for (const EntityPtr& e : list) {
    auto copy = std::make_shared<DrawingEntity>(*e);
    if (e->entity_type == "ARC") copy->entity_type = "LWPOLYLINE";
    if (e->entity_type == "CIRCLE") copy->entity_type = "HATCH";
    out.push_back(copy);
  }
  return out;
}

// A paint of fresh copies of the figures: installing a drawing may compose
// regions from its lines, so each paint starts from the same figures.
QImage paint(const EntityList& list, int bands, double zoom) {
  EntityList copies;
  for (const EntityPtr& e : list) copies.push_back(std::make_shared<DrawingEntity>(*e));
  DrawingView view;
  view.resize(1200, 800);
  view.set_entities(copies);
  view._fit_view();
  const double cx = 600, cy = 400;
  view._scale *= zoom;
  view._offset = {cx - (cx - view._offset.x) * zoom, cy - (cy - view._offset.y) * zoom};
  view._layer_bands_override = bands;
  QImage img(view.size(), QImage::Format_RGB32);
  view.render(&img);
  return img;
}

// Pixels of `a` that find no pixel within `tolerance` on every channel
// among the 3 × 3 pixels around them in `b`: an edge shifted by
// anti-aliasing finds its match next door, a missing or extra stroke does not.
int unmatched_pixels(const QImage& a, const QImage& b, int tolerance = 40) {
  int n = 0;
  for (int y = 1; y + 1 < a.height(); ++y) {
    for (int x = 1; x + 1 < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; ++dy) {
        for (int dx = -1; dx <= 1 && !matched; ++dx) {
          const QRgb q = b.pixel(x + dx, y + dy);
          matched = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))}) <= tolerance;
        }
      }
      n += matched ? 0 : 1;
    }
  }
  return n;
}

int differing_pixels(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  }
  return n;
}

TEST(PaintingFidelity, FittedArcsAndBandsMatchEveryPointInOnePass) {
  const EntityList drawing = mixed_drawing(3000);
  for (const double zoom : {1.0, 6.0}) {
    SCOPED_TRACE(zoom);
    const QImage reference = paint(every_point(drawing), 1, zoom);
    const QImage fitted = paint(drawing, 1, zoom);
    const QImage banded = paint(drawing, 5, zoom);
    const int pixels = fitted.width() * fitted.height();
    // Fewer points on a small circle leave fewer overlapping segment joints,
    // so its anti-aliased stroke can be a shade lighter in places: a few
    // pixels in a thousand.
    EXPECT_LT(unmatched_pixels(fitted, reference), pixels / 200);
    EXPECT_LT(unmatched_pixels(reference, fitted), pixels / 200);
    // The bands only split the work: strokes cut at a band's edge differ by
    // anti-aliasing alone.
    EXPECT_LT(unmatched_pixels(banded, fitted), pixels / 5000);
    EXPECT_LT(unmatched_pixels(fitted, banded), pixels / 5000);
  }
  // The same measure sees one selected room left out.
  EntityList fewer = drawing;
  fewer.erase(fewer.begin() + 3);
  const QImage full = paint(drawing, 1, 1.0), less = paint(fewer, 1, 1.0);
  EXPECT_GT(unmatched_pixels(full, less), full.width() * full.height() / 5000);
}

}  // namespace
}  // namespace korvane
