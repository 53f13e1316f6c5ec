// The drawing layer's shortcuts change no picture: arcs and circles drawn
// with the point count their size on screen needs, and the layer painted in
// bands side by side, look the same as every stored point painted in one
// pass, up to anti-aliasing; the level of detail changes no pixel outside
// the hairline figures it simplified; the end of a pan paints what a full
// paint would.
#include "core/canvas/spatial_grid.h"
#include "core/conversion/entity_shapes.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <memory>
#include <random>
#include <vector>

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

struct Painted {
  QImage image;
  double scale = 0.0;
  PointF offset;
};

// A canvas of 1200 × 800 at the fit view over fresh copies of the figures:
// installing a drawing may compose regions from its lines, so each canvas
// starts from the same figures.
std::unique_ptr<DrawingView> fitted_view(const EntityList& list, int bands) {
  EntityList copies;
  for (const EntityPtr& e : list) copies.push_back(std::make_shared<DrawingEntity>(*e));
  auto view = std::make_unique<DrawingView>();
  view->resize(1200, 800);
  view->set_entities(copies);
  view->_fit_view();
  view->layer_painter().set_bands_override(bands);
  return view;
}

Painted paint_view(const EntityList& list, int bands, double zoom, bool full_detail) {
  const std::unique_ptr<DrawingView> canvas = fitted_view(list, bands);
  DrawingView& view = *canvas;
  const double cx = 600, cy = 400;
  view._scale *= zoom;
  view._offset = {cx - (cx - view._offset.x) * zoom, cy - (cy - view._offset.y) * zoom};
  view.layer_painter().set_full_detail(full_detail);
  Painted out{QImage(view.size(), QImage::Format_RGB32), view._scale, view._offset};
  view.render(&out.image);
  return out;
}

QImage paint(const EntityList& list, int bands, double zoom) { return paint_view(list, bands, zoom, false).image; }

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

// A drawing zoomed out to fill the middle rows of the view only: the bands
// share those rows between them (none is left with the empty margins
// alone) and still paint what one pass paints.
TEST(PaintingFidelity, BandsShareTheRowsTheDrawingFills) {
  const EntityList drawing = mixed_drawing(3000);
  for (const int bands : {3, 5}) {
    SCOPED_TRACE(bands);
    const std::unique_ptr<DrawingView> canvas = fitted_view(drawing, bands);
    DrawingView& view = *canvas;
    const double zoom = 0.4, cx = 600, cy = 400;
    view._scale *= zoom;
    view._offset = {cx - (cx - view._offset.x) * zoom, cy - (cy - view._offset.y) * zoom};
    QImage banded(view.size(), QImage::Format_RGB32);
    view.render(&banded);
    double top = 1e9, bottom = -1e9;
    for (const EntityPtr& e : drawing) {
      for (const PointF& p : e->points) {
        top = std::min(top, view._to_screen(p.x, p.y).y);
        bottom = std::max(bottom, view._to_screen(p.x, p.y).y);
      }
    }
    ASSERT_LT(bottom - top, 0.6 * view.height());
    const std::vector<int> edges = view.layer_painter().last_band_edges();
    ASSERT_EQ(edges.size(), static_cast<std::size_t>(bands) + 1);
    EXPECT_EQ(edges.front(), 0);
    EXPECT_EQ(edges.back(), view.height());
    for (std::size_t b = 1; b < edges.size() - 1; ++b) {
      EXPECT_GT(edges[b], top) << b;
      EXPECT_LT(edges[b], bottom) << b;
      EXPECT_LT(edges[b - 1], edges[b]) << b;
    }
    view.layer_painter().set_bands_override(1);
    QImage one_pass(view.size(), QImage::Format_RGB32);
    view.render(&one_pass);
    const int pixels = one_pass.width() * one_pass.height();
    EXPECT_LT(unmatched_pixels(banded, one_pass), pixels / 5000);
    EXPECT_LT(unmatched_pixels(one_pass, banded), pixels / 5000);
  }
}

// The level of detail at rest against the full-detail paint, with the same
// bands: a hairline figure within one pixel both ways becomes a dot (or, below
// half a pixel, nothing) and a hairline arc or circle loses the points its
// size does not need. Every pixel away from those figures is the same, so
// every figure drawn with a wider pen, such as a selected room, is painted
// exactly as at full detail; and every dot inks its pixel.
TEST(PaintingFidelity, LevelOfDetailChangesNoPixelAwayFromSimplifiedHairlines) {
  EntityList drawing = mixed_drawing(3000);
  // Selected arcs and circles are drawn with a wide pen at every point.
  for (std::size_t i = 1; i < drawing.size(); i += 60) drawing[i]->selected = true;
  const QColor background(30, 30, 30);
  for (const int bands : {1, 4}) {
    for (const double zoom : {1.0, 6.0}) {
      SCOPED_TRACE(testing::Message() << bands << " bands, zoom " << zoom);
      const Painted lod = paint_view(drawing, bands, zoom, false);
      const Painted full = paint_view(drawing, bands, zoom, true);
      ASSERT_EQ(lod.scale, full.scale);
      const int w = lod.image.width(), h = lod.image.height();
      // The pixels the level of detail may change: around a figure within a
      // pixel, and along a hairline arc or circle (its thinned outline stays
      // within a quarter pixel of every stored point).
      QImage simplified(w, h, QImage::Format_Grayscale8);
      simplified.fill(0);
      QPainter mask(&simplified);
      QPen reach(Qt::white);
      reach.setWidthF(5.0);  // the stroke and its anti-aliasing, two pixels either side
      mask.setPen(reach);
      mask.setBrush(Qt::white);
      std::vector<QPoint> dots;
      for (const EntityPtr& e : drawing) {
        if (e->selected || e->entity_type == "TEXT") continue;
        const BBox b = points_box(*e);
        const double x0 = b.min_x * lod.scale + lod.offset.x, x1 = b.max_x * lod.scale + lod.offset.x;
        const double y0 = -b.max_y * lod.scale + lod.offset.y, y1 = -b.min_y * lod.scale + lod.offset.y;
        if (x1 - x0 < 1.0 && y1 - y0 < 1.0) {
          if (x1 - x0 >= 0.5 || y1 - y0 >= 0.5) dots.emplace_back(int(std::floor((x0 + x1) / 2)), int(std::floor((y0 + y1) / 2)));
          mask.drawRect(QRectF(x0 - 2, y0 - 2, x1 - x0 + 4, y1 - y0 + 4));
        } else if (e->entity_type == "ARC" || e->entity_type == "CIRCLE") {
          QPolygonF outline;
          for (const PointF& p : e->points) outline << QPointF(p.x * lod.scale + lod.offset.x, -p.y * lod.scale + lod.offset.y);
          mask.drawPolyline(outline);
        }
      }
      mask.end();
      int differing = 0, compared = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if (qGray(simplified.pixel(x, y)) != 0) continue;
          ++compared;
          differing += lod.image.pixel(x, y) != full.image.pixel(x, y) ? 1 : 0;
        }
      }
      EXPECT_EQ(differing, 0);
      EXPECT_GT(compared, w * h / 4);
      if (zoom == 1.0) {
        ASSERT_GT(dots.size(), 50u);
        int inked = 0;
        for (const QPoint& p : dots) {
          if (p.x() >= 0 && p.y() >= 0 && p.x() < w && p.y() < h) inked += lod.image.pixelColor(p) != background ? 1 : 0;
        }
        EXPECT_EQ(inked, static_cast<int>(dots.size()));
      }
    }
  }
}

void middle(DrawingView& view, QEvent::Type type, QPointF at) {
  const bool press = type != QEvent::MouseButtonRelease;
  QMouseEvent event(type, at, view.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::MiddleButton,
                    press ? Qt::MiddleButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &event);
}

// The frame that ends a pan paints only the strips the pan uncovered over
// the last picture moved by the pan; it looks like a full paint of the new
// view (figures met in another order blend their anti-aliased edges in
// another order, nothing more). A figure that changes during the pan makes
// the final frame a full paint.
TEST(PaintingFidelity, PanEndPaintsOnlyTheUncoveredStripsLikeAFullPaint) {
  const EntityList drawing = mixed_drawing(3000);
  struct Case {
    double dx, dy;
  };
  for (const Case c : {Case{160, 0}, Case{0, -90}, Case{-130, 70}}) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    const std::unique_ptr<DrawingView> canvas = fitted_view(drawing, 4);
    DrawingView& view = *canvas;
    QImage before(view.size(), QImage::Format_RGB32);
    view.render(&before);
    const QPointF start(600, 400), end = start + QPointF(c.dx, c.dy);
    middle(view, QEvent::MouseButtonPress, start);
    middle(view, QEvent::MouseMove, (start + end) / 2);
    middle(view, QEvent::MouseMove, end);
    middle(view, QEvent::MouseButtonRelease, end);
    EXPECT_FALSE(view._interacting) << "the view rests on the release";
    QImage final_frame(view.size(), QImage::Format_RGB32);
    view.render(&final_frame);
    EXPECT_TRUE(view.layer_painter().last_paint_shifted());
    // Any later paint is a full one.
    QImage full(view.size(), QImage::Format_RGB32);
    view.render(&full);
    EXPECT_FALSE(view.layer_painter().last_paint_shifted());
    const int pixels = full.width() * full.height();
    // Besides the order, the kept part was cut into bands at other rows.
    EXPECT_LT(differing_pixels(final_frame, full), pixels / 50);
    EXPECT_LT(unmatched_pixels(final_frame, full), pixels / 5000);
    EXPECT_LT(unmatched_pixels(full, final_frame), pixels / 5000);
  }

  const std::unique_ptr<DrawingView> canvas = fitted_view(drawing, 0);
  DrawingView& view = *canvas;
  QImage before(view.size(), QImage::Format_RGB32);
  view.render(&before);
  middle(view, QEvent::MouseButtonPress, {600, 400});
  middle(view, QEvent::MouseMove, {640, 420});
  for (const EntityPtr& e : view.entities) e->selected = e->selected || e->entity_type == "LWPOLYLINE";
  middle(view, QEvent::MouseButtonRelease, {640, 420});
  QImage final_frame(view.size(), QImage::Format_RGB32);
  view.render(&final_frame);
  EXPECT_FALSE(view.layer_painter().last_paint_shifted());
  QImage full(view.size(), QImage::Format_RGB32);
  view.render(&full);
  EXPECT_EQ(differing_pixels(final_frame, full), 0);
}

// A full paint at rest keeps its plan of the layer, and the next paint at
// the same view paints from it: the same picture, pixel for pixel. Any
// change to what the plan read (a selection, a hidden layer, an edited,
// recoloured or deleted figure, a text shrunk out of sight, another mode)
// or to the view makes the next paint plan afresh; with a plan kept or not,
// the picture is what a canvas that never kept a plan paints for the same
// figures, highlights included.
TEST(PaintingFidelity, KeptPlanPaintsTheSamePictureUntilAnythingItReadChanges) {
  EntityList drawing = mixed_drawing(3000);
  // A room that already carries a block of rarely set members, as a
  // highlighted figure does.
  drawing[15]->extra_mut().thickness_mm = 120.0;
  const auto find = [](DrawingView& view, long long id) -> DrawingEntity& {
    for (const EntityPtr& e : view.entities) {
      if (e->entity_id == id) return *e;
    }
    throw std::runtime_error("no figure " + std::to_string(id));
  };
  struct Change {
    const char* what;
    std::function<void(DrawingView&)> apply;
    bool replans = true;
  };
  const std::vector<Change> changes{
      {"a polyline selected", [&](DrawingView& v) { find(v, 9).selected = true; }},
      {"a layer hidden", [&](DrawingView& v) { v._hidden_layers.insert("2"); }},
      {"a line moved",
       [&](DrawingView& v) { DrawingView::_set_line_points(find(v, 6), {1000, 1000}, {19000, 13000}); }},
      {"a line recoloured", [&](DrawingView& v) { find(v, 12).color = {255, 0, 0}; }},
      {"a room deleted", [&](DrawingView& v) { find(v, 3).deleted = true; }},
      {"a text shrunk below the readable height", [&](DrawingView& v) { find(v, 4).text_mut().text_height = 10; }},
      {"the edit mode", [&](DrawingView& v) { v.app_mode = AppMode::EDIT; }},
      {"a zoom",
       [&](DrawingView& v) {
         v._scale *= 1.5;
         v._offset = {600 - (600 - v._offset.x) * 1.5, 400 - (400 - v._offset.y) * 1.5};
       }},
      {"a room highlighted", [&](DrawingView& v) { find(v, 21).extra_mut()._highlight_color = Color{0, 255, 0}; }},
      {"a room with extras highlighted",
       [&](DrawingView& v) { find(v, 15).extra_mut()._highlight_color = Color{0, 255, 0}; }, false}};
  for (const int bands : {1, 4}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(testing::Message() << bands << " bands, " << change.what);
      const std::unique_ptr<DrawingView> kept = fitted_view(drawing, bands);
      QImage first(kept->size(), QImage::Format_RGB32), again(kept->size(), QImage::Format_RGB32);
      kept->render(&first);
      EXPECT_FALSE(kept->layer_painter().last_plan_kept());
      kept->render(&again);
      EXPECT_TRUE(kept->layer_painter().last_plan_kept());
      EXPECT_EQ(differing_pixels(first, again), 0);

      change.apply(*kept);
      QImage changed(kept->size(), QImage::Format_RGB32);
      kept->render(&changed);
      EXPECT_EQ(kept->layer_painter().last_plan_kept(), !change.replans);
      EXPECT_GT(differing_pixels(changed, first), 0) << "the change shows";

      const std::unique_ptr<DrawingView> fresh = fitted_view(drawing, bands);
      change.apply(*fresh);
      QImage reference(fresh->size(), QImage::Format_RGB32);
      fresh->render(&reference);
      EXPECT_EQ(differing_pixels(changed, reference), 0);
    }
  }
}

// A kept plan whose figures changed only in their selection is brought up
// to them instead of planned afresh: the changed figures alone are decided
// again, also where that gives them a place in the plan (a composed region
// shown only while selected, a figure too small to draw until selected), or
// takes it away, or moves them among the figures beyond the view. The
// picture is what a canvas that never kept a plan paints. Many changes at
// once, or any change besides the selection, plan afresh.
TEST(PaintingFidelity, SelectionChangesBringTheKeptPlanUpToThePicture) {
  EntityList drawing = mixed_drawing(3000);
  // A composed region, shown in the measure mode only while selected, and a
  // circle too small to draw at fit unless selected.
  auto region = std::make_shared<DrawingEntity>("LWPOLYLINE", 90001);
  region->points = {{5000, 5000}, {9000, 5000}, {9000, 8000}, {5000, 8000}};
  region->is_closed = true;
  region->is_composed = true;
  region->area = 4000.0 * 3000.0;
  region->centroid = {7000, 6500};
  drawing.push_back(region);
  auto speck = std::make_shared<DrawingEntity>("CIRCLE", 90002);
  speck->points = circle_points(12000, 3000, 1.5);
  speck->centroid = {12000, 3000};
  speck->area = 3.14159 * 1.5 * 1.5;
  drawing.push_back(speck);
  const auto find = [](DrawingView& view, long long id) -> DrawingEntity& {
    for (const EntityPtr& e : view.entities) {
      if (e->entity_id == id) return *e;
    }
    throw std::runtime_error("no figure " + std::to_string(id));
  };
  // The rooms of the drawing (ids 3, 9, 15, …; 3 is selected) far from the
  // middle of the view, where a zoom does not reach.
  const auto far_rooms = [&](DrawingView& view) {
    std::vector<long long> ids;
    for (const EntityPtr& e : view.entities) {
      if (e->entity_type != "LWPOLYLINE" || e->is_composed) continue;
      const PointF c = e->centroid;
      if (std::abs(c.x - 10000) > 6000 || std::abs(c.y - 7000) > 4500) ids.push_back(e->entity_id);
    }
    return ids;
  };
  const auto zoom_in = [](DrawingView& v) {
    v._scale *= 6.0;
    v._offset = {600 - (600 - v._offset.x) * 6.0, 400 - (400 - v._offset.y) * 6.0};
  };
  const auto late_room = [] {
    auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 90003);
    e->points = {{11000, 9000}, {15000, 9000}, {15000, 12000}, {11000, 12000}};
    e->is_closed = true;
    e->area = 4000.0 * 3000.0;
    e->centroid = {13000, 10500};
    return e;
  };
  enum Outcome { kPatched, kKept, kPlanned };
  struct Change {
    const char* what;
    std::function<void(DrawingView&)> before;  // applied to both canvases before the first paint
    std::function<void(DrawingView&)> apply;
    Outcome outcome = kPatched;
    bool shows = true;
  };
  const auto nothing = [](DrawingView&) {};
  const std::vector<Change> changes{
      {"a room selected", nothing, [&](DrawingView& v) { find(v, 9).selected = true; }},
      {"a selected room deselected", nothing, [&](DrawingView& v) { find(v, 3).selected = false; }},
      {"one room selected and another deselected", nothing,
       [&](DrawingView& v) {
         find(v, 21).selected = true;
         find(v, 3).selected = false;
       }},
      {"a composed region selected", nothing, [&](DrawingView& v) { find(v, 90001).selected = true; }},
      {"a selected composed region deselected", [&](DrawingView& v) { find(v, 90001).selected = true; },
       [&](DrawingView& v) { find(v, 90001).selected = false; }},
      {"a figure too small to draw selected", nothing, [&](DrawingView& v) { find(v, 90002).selected = true; }},
      {"a text selected", nothing, [&](DrawingView& v) { find(v, 4).selected = true; }},
      // Figures appended after the grid was built are not in its answer:
      // a selected one is painted beyond it.
      {"a room the grid does not hold selected", [&](DrawingView& v) { v.entities.push_back(late_room()); },
       [&](DrawingView& v) { find(v, 90003).selected = true; }},
      {"a selected room the grid does not hold deselected",
       [&](DrawingView& v) {
         v.entities.push_back(late_room());
         find(v, 90003).selected = true;
       },
       [&](DrawingView& v) { find(v, 90003).selected = false; }},
      {"a room beyond the zoomed view selected", zoom_in,
       [&](DrawingView& v) {
         for (const long long id : far_rooms(v)) {
           if (!find(v, id).selected) {
             find(v, id).selected = true;
             return;
           }
         }
       },
       kPatched, false},
      {"a selected room beyond the zoomed view deselected",
       [&](DrawingView& v) {
         zoom_in(v);
         find(v, far_rooms(v).at(1)).selected = true;
       },
       [&](DrawingView& v) { find(v, far_rooms(v).at(1)).selected = false; }, kPatched, false},
      {"a room selected and deselected again", nothing,
       [&](DrawingView& v) {
         find(v, 9).selected = true;
         find(v, 9).selected = false;
       },
       kKept, false},
      {"a room selected and a line recoloured", nothing,
       [&](DrawingView& v) {
         find(v, 9).selected = true;
         find(v, 12).color = {255, 0, 0};
       },
       kPlanned},
      {"every room selected", nothing,
       [&](DrawingView& v) {
         for (const EntityPtr& e : v.entities) e->selected = e->selected || e->entity_type == "LWPOLYLINE";
       },
       kPlanned}};
  for (const int bands : {1, 4}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(testing::Message() << bands << " bands, " << change.what);
      const std::unique_ptr<DrawingView> kept = fitted_view(drawing, bands);
      change.before(*kept);
      QImage first(kept->size(), QImage::Format_RGB32), again(kept->size(), QImage::Format_RGB32);
      kept->render(&first);
      kept->render(&again);
      ASSERT_TRUE(kept->layer_painter().last_plan_kept());

      change.apply(*kept);
      QImage changed(kept->size(), QImage::Format_RGB32);
      kept->render(&changed);
      EXPECT_EQ(kept->layer_painter().last_plan_patched(), change.outcome == kPatched);
      EXPECT_EQ(kept->layer_painter().last_plan_kept(), change.outcome == kKept);
      EXPECT_EQ(differing_pixels(changed, first) > 0, change.shows);

      const std::unique_ptr<DrawingView> fresh = fitted_view(drawing, bands);
      change.before(*fresh);
      change.apply(*fresh);
      QImage reference(fresh->size(), QImage::Format_RGB32);
      fresh->render(&reference);
      EXPECT_FALSE(fresh->layer_painter().last_plan_kept() || fresh->layer_painter().last_plan_patched());
      EXPECT_EQ(differing_pixels(changed, reference), 0);

      // The plan brought up to the change is kept as any other.
      QImage later(kept->size(), QImage::Format_RGB32);
      kept->render(&later);
      EXPECT_TRUE(kept->layer_painter().last_plan_kept());
      EXPECT_EQ(differing_pixels(later, reference), 0);
    }
  }
}

}  // namespace
}  // namespace korvane
