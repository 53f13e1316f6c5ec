// The print frame on the canvas and the three image renderers, on real
// widgets offscreen: image sizes, the frame's placement and drag by mouse,
// the floor block through a stand-in window, the snapshot's box, and the
// canvas put back after every render, also after a painter failure.
#include "core/canvas/canvas_fixtures.h"
#include "support/label_probe_view.h"
#include "support/image_pixels.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_line;
using testing_canvas::make_square;

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &ev);
}

// A window stand-in that answers the floor summary and the label decimals.
class FloorHost : public CanvasHost {
 public:
  std::optional<FloorSummary> summary;
  std::optional<int> decimals;
  bool throw_summary = false;
  void canvas_status_message(const QString&, int) override {}
  QString canvas_drawing_path() const override { return {}; }
  QString canvas_drawing_hash() const override { return {}; }
  void canvas_request_mode(AppMode) override {}
  std::optional<FloorSummary> canvas_floor_summary() const override {
    if (throw_summary) throw std::runtime_error("no panel");
    return summary;
  }
  std::optional<int> canvas_label_decimals() const override { return decimals; }
};

using ProbeView = testing::LabelProbeView;

FloorRecord floor_rec(int floor, double m2) { return FloorRecord{floor, m2, {{"G", m2}}}; }

// The outline of a 42,000 × 29,700 drawing (A3 at 1:100) with a cross in
// the middle, on an 800 × 600 canvas.
class PrintFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view.set_entities({make_line(1, 0, 0, 42000, 0), make_line(2, 42000, 0, 42000, 29700),
                       make_line(3, 42000, 29700, 0, 29700), make_line(4, 0, 29700, 0, 0),
                       make_line(5, 21000, 0, 21000, 29700), make_line(6, 0, 14850, 42000, 14850)});
    view._scale = 0.015;
    view._offset = {85.0, 520.0};
  }
  // Everything the renders put back.
  struct State {
    double scale;
    PointF offset;
    std::optional<PixelSize> target;
    bool print, output, force;
    int label, dist;
    bool operator==(const State&) const = default;
  };
  State state() const {
    return {view._scale,           view._offset,         view._render_target_size,     view._print_rendering,
            view._output_rendering, view._force_labels_for_capture, view._label_font_size, view._dist_font_size};
  }
  QPointF handle(const std::string& name) const {
    for (const auto& h : view.tools().print_frame.handles_screen()) {
      if (h.name == name) return {h.x, h.y};
    }
    ADD_FAILURE() << "no handle " << name;
    return {};
  }
  ProbeView view;
};

int dark_pixels(const QImage& img, QRect area) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 200 ? 1 : 0;
  }
  return n;
}

TEST_F(PrintFrame, PageSizesOnWhite) {
  view._print_frame_world = RectF{0, 0, 42000, 29700};
  struct Case {
    bool lock;
    const char* paper;
    const char* orient;
    int dpi;
    QSize want;
  };
  for (const Case& c : {Case{true, "A3", "landscape", 300, {4960, 3507}}, Case{true, "A3", "landscape", 600, {8000, 5656}},
                        Case{true, "A4", "portrait", 150, {1240, 1753}}, Case{false, "A3", "landscape", 150, {6300, 4455}},
                        Case{false, "A3", "landscape", 300, {8000, 5657}}}) {
    SCOPED_TRACE(std::string(c.paper) + " " + std::to_string(c.dpi) + (c.lock ? " lock" : " free"));
    view._print_frame_aspect_lock = c.lock;
    view._print_frame_paper = c.paper;
    view._print_frame_orient = c.orient;
    const QImage img = view.images().render_print_area(c.dpi, false);
    ASSERT_EQ(img.size(), c.want);
    EXPECT_EQ(img.format(), QImage::Format_RGB32);
    EXPECT_EQ(img.pixel(img.width() * 3 / 10, img.height() * 4 / 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(img.width() * 7 / 10, img.height() * 8 / 10), qRgb(255, 255, 255));
    // The middle cross is drawn dark at the centre of the page.
    EXPECT_GT(dark_pixels(img, QRect(img.width() / 2 - 4, img.height() / 4, 9, 20)), 10);
  }
}

TEST_F(PrintFrame, ContentIsCentredWithBandsAfterAnEdgeDrag) {
  // Lock on, A3 landscape 300 dpi: the frame twice as wide as A3 (an edge
  // drag) leaves white bands above and below the scaled drawing.
  view._print_frame_world = RectF{0, 0, 84000, 29700};
  const QImage img = view.images().render_print_area(300, false);
  ASSERT_EQ(img.size(), QSize(4960, 3507));
  // s = 4960 / 84000; the frame's 29,700 units are 1753.7 px, centred:
  // the drawing's bottom edge at y = 2630, its top at 877.
  const double s = 4960.0 / 84000.0;
  const int top = static_cast<int>(std::round((3507 - 29700 * s) / 2));
  EXPECT_EQ(dark_pixels(img, QRect(0, 0, 4960, top - 6)), 0);
  EXPECT_EQ(dark_pixels(img, QRect(0, 3507 - top + 6, 4960, top - 6)), 0);
  EXPECT_GT(dark_pixels(img, QRect(200, top - 3, 1500, 6)), 1000);         // the top outline line
  EXPECT_GT(dark_pixels(img, QRect(200, 3507 - top - 3, 1500, 6)), 1000);  // the bottom one
  // The drawing spans the left half of the frame: the right half is white.
  EXPECT_EQ(dark_pixels(img, QRect(2480 + 20, top + 10, 2400, 1700)), 0);
}

TEST_F(PrintFrame, NoFrameAndViewImageAreCapped) {
  // Without a frame: the view at ×3.
  const QImage fallback = view.images().render_print_area(300, true);
  EXPECT_EQ(fallback.size(), QSize(2400, 1800));
  // A 3840 × 2160 canvas at ×3 would be 11,520 × 6,480: capped at 8000.
  view.resize(3840, 2160);
  const State before = state();
  const QImage big = view.images().render_to_image(3.0);
  EXPECT_EQ(big.size(), QSize(8000, 4500));
  EXPECT_EQ(state(), before);
  // The capped image shows the same view: the drawing's left edge (x = 85
  // on the widget) at 85 × 8000 / 3840.
  const int x = static_cast<int>(std::round(85.0 * 8000.0 / 3840.0));
  const int y = static_cast<int>(std::round(300.0 * 8000.0 / 3840.0));
  EXPECT_GT(qGray(big.pixel(x, y)), 60);
  EXPECT_LT(qGray(big.pixel(x + 40, y)), 60);
}

TEST_F(PrintFrame, PlacementWithAndWithoutPaperHint) {
  view._print_frame_paper = "A4";
  view._print_frame_orient = "portrait";
  view.tools().print_frame.place();
  ASSERT_TRUE(view._print_frame_world);
  const RectF f = *view._print_frame_world;
  EXPECT_NEAR(f.width / f.height, 210.0 / 297.0, 1e-12);
  EXPECT_NEAR(f.x + f.width / 2, 21000.0, 1e-6);
  EXPECT_NEAR(f.y + f.height / 2, 14850.0, 1e-6);
  EXPECT_NEAR(f.width, 0.8 * 42000.0, 1e-6);  // the extent is wider than the paper
  EXPECT_FALSE(view.tools().print_frame.active());          // placing never switches the mode
  // A paper hint (JWW sheet): the whole extent inside, widened by 2 %.
  view._fit_rect_hint = RectF{0, 0, 420, 297};
  view._print_frame_paper = "A3";
  view._print_frame_orient = "landscape";
  view.tools().print_frame.place();
  const RectF g = *view._print_frame_world;
  EXPECT_NEAR(g.width, 42000 * 1.02, 1e-6);
  EXPECT_NEAR(g.height, 42000 * 1.02 * 297 / 420, 1e-6);
  // Without entities nothing happens.
  view.set_entities({});
  view._print_frame_world.reset();
  view.tools().print_frame.place();
  EXPECT_FALSE(view._print_frame_world);
}

TEST_F(PrintFrame, HandlesHitTestAndMouseDrag) {
  view._print_frame_world = RectF{10000, 5000, 20000, 20000 * 297 / 420.0};
  view.tools().print_frame.set_active(true);
  const QPointF br = handle("br");
  const PointF exp_br = view._to_screen(30000, 5000);
  EXPECT_DOUBLE_EQ(br.x(), exp_br.x);
  EXPECT_DOUBLE_EQ(br.y(), exp_br.y);
  EXPECT_EQ(view.tools().print_frame.handles_screen().size(), 8u);
  EXPECT_EQ(view.tools().print_frame.hit_test(br.x() + 16, br.y() - 16), "br");
  EXPECT_EQ(view.tools().print_frame.hit_test(br.x() + 16.5, br.y()), "");
  EXPECT_EQ(view.tools().print_frame.hit_test(handle("t").x(), handle("t").y() + 10), "t");

  // Corner drag by mouse with the lock on: the top-left corner stays.
  const RectF start = *view._print_frame_world;
  mouse(view, QEvent::MouseButtonPress, br, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view.tools().print_frame.drag_state(), "br");
  mouse(view, QEvent::MouseMove, br + QPointF(60, 6), Qt::NoButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, br + QPointF(60, 6), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(view.tools().print_frame.drag_state().empty());
  EXPECT_FALSE(view.tools().print_frame.drag_start_rect());
  const RectF f = *view._print_frame_world;
  EXPECT_NEAR(f.x, start.x, 1e-6);
  EXPECT_NEAR(f.y + f.height, start.y + start.height, 1e-6);
  EXPECT_NEAR(f.width, start.width + 60 / 0.015, 1e-6);
  EXPECT_NEAR(f.width / f.height, 420.0 / 297.0, 1e-9);

  // Move: press inside, drag by (30, −15) px.
  const RectF before_move = *view._print_frame_world;
  const PointF inside = view._to_screen(20000, 9000);
  mouse(view, QEvent::MouseButtonPress, QPointF(inside.x, inside.y), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(view.tools().print_frame.drag_state(), "move");
  mouse(view, QEvent::MouseMove, QPointF(inside.x + 30, inside.y - 15), Qt::NoButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, QPointF(inside.x + 30, inside.y - 15), Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(view._print_frame_world->x, before_move.x + 2000, 1e-6);
  EXPECT_NEAR(view._print_frame_world->y, before_move.y + 1000, 1e-6);

  // An edge dragged across the opposite edge: the last valid frame stays.
  const RectF before_cross = *view._print_frame_world;
  const QPointF r = handle("r");
  mouse(view, QEvent::MouseButtonPress, r, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseMove, r - QPointF(100, 0), Qt::NoButton, Qt::LeftButton);
  const RectF valid = *view._print_frame_world;
  EXPECT_NEAR(valid.width, before_cross.width - 100 / 0.015, 1e-6);
  EXPECT_NEAR(valid.height, before_cross.height, 1e-9);
  mouse(view, QEvent::MouseMove, r - QPointF(2000, 0), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(*view._print_frame_world, valid);
  mouse(view, QEvent::MouseButtonRelease, r - QPointF(2000, 0), Qt::LeftButton, Qt::NoButton);
}

// Switching the frame off in the middle of a drag ends the drag: when the
// frame is shown again, a move without a press leaves it where it is.
TEST_F(PrintFrame, ADragEndsWhenTheFrameIsSwitchedOff) {
  view._print_frame_world = RectF{10000, 5000, 20000, 20000 * 297 / 420.0};
  view.tools().print_frame.set_active(true);
  const QPointF br = handle("br");
  mouse(view, QEvent::MouseButtonPress, br, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(view.tools().print_frame.drag_state(), "br");
  view.tools().print_frame.set_active(false);  // the dialog closed; its release never came
  EXPECT_TRUE(view.tools().print_frame.drag_state().empty());
  EXPECT_FALSE(view.tools().print_frame.drag_start_rect());
  view.tools().print_frame.set_active(true);
  const RectF shown = *view._print_frame_world;
  mouse(view, QEvent::MouseMove, br + QPointF(80, 40), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(*view._print_frame_world, shown) << "the frame followed a drag from before it was switched off";
}

TEST_F(PrintFrame, APaperUnitDrawingUsesTheZonesRealSize) {
  // The same A3 sheet drawn in paper millimetres at 1/100: 420 × 297 units,
  // one zone of 1/100 over it (base scale 1), so one unit is 100 real mm.
  view.set_entities({make_line(1, 0, 0, 420, 0), make_line(2, 420, 0, 420, 297), make_line(3, 420, 297, 0, 297),
                     make_line(4, 0, 297, 0, 0), make_line(5, 210, 0, 210, 297)});
  ScaleZone z;
  z.rect = {-50, -50, 520, 400};
  z.scale = 100;
  view._scale_zones = {z};
  view._base_scale = 1;
  view._scale = 1.5;
  view._offset = {85.0, 520.0};
  view.tools().print_frame.set_active(true);
  view._print_frame_world = RectF{0, 0, 420, 297};
  EXPECT_DOUBLE_EQ(view.tools().print_frame.mm_per_unit(), 100.0);
  // PNG (lock off) at 150 DPI: the frame's 42 × 29.7 real metres, as for
  // the real-size drawing above, not 63 × 44 px.
  view._print_frame_aspect_lock = false;
  EXPECT_EQ(view.images().render_print_area(150, false).size(), QSize(6300, 4455));

  // The frame moves and resizes although it is far below 100 units.
  const PointF inside = view._to_screen(100, 100);
  mouse(view, QEvent::MouseButtonPress, QPointF(inside.x, inside.y), Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(view.tools().print_frame.drag_state(), "move");
  mouse(view, QEvent::MouseMove, QPointF(inside.x + 15, inside.y), Qt::NoButton, Qt::LeftButton);
  mouse(view, QEvent::MouseButtonRelease, QPointF(inside.x + 15, inside.y), Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(view._print_frame_world);
  EXPECT_NEAR(view._print_frame_world->x, 10.0, 1e-9);
  EXPECT_NEAR(view._print_frame_world->width, 420.0, 1e-9);

  const QPointF r = handle("r");
  mouse(view, QEvent::MouseButtonPress, r, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(view.tools().print_frame.drag_state(), "r");
  mouse(view, QEvent::MouseMove, r - QPointF(300, 0), Qt::NoButton, Qt::LeftButton);  // 200 units narrower
  mouse(view, QEvent::MouseButtonRelease, r - QPointF(300, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(view._print_frame_world->width, 220.0, 1e-9);
  // Below 100 real mm (one unit) it is refused.
  const QPointF r2 = handle("r");
  mouse(view, QEvent::MouseButtonPress, r2, Qt::LeftButton, Qt::LeftButton);
  mouse(view, QEvent::MouseMove, r2 - QPointF(329.5, 0), Qt::NoButton, Qt::LeftButton);  // 0.33 units left
  mouse(view, QEvent::MouseButtonRelease, r2 - QPointF(329.5, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_NEAR(view._print_frame_world->width, 220.0, 1e-9);
}

TEST_F(PrintFrame, ScreenShowsShadeHandlesAndCaptionButImagesNever) {
  view._print_frame_world = RectF{10000, 5000, 20000, 20000 * 297 / 420.0};
  view.tools().print_frame.set_active(true);
  const QImage screen = view.grab().toImage();
  const QPointF tl = handle("tl");
  // Yellow handles; the outside shaded darker than the background.
  EXPECT_GT(testing::pixels_near(screen.copy(QRect(tl.toPoint() - QPoint(6, 6), QSize(12, 12))), QColor(255, 200, 0), 10),
            40);
  EXPECT_LT(qGray(screen.pixel(20, 580)), 30);
  // The caption above the frame in (255, 230, 100).
  EXPECT_GT(testing::pixels_near(screen.copy(QRect(tl.toPoint() + QPoint(0, -22), QSize(300, 18))), QColor(255, 230, 100),
                                 60),
            20);
  for (const QImage& img : {view.images().render_print_area(150, false), view.images().render_to_image(1.0), view.images().render_fit_snapshot(800)}) {
    EXPECT_EQ(testing::pixels_near(img, QColor(255, 200, 0), 20), 0);
    EXPECT_EQ(testing::pixels_near(img, QColor(255, 230, 100), 20), 0);
  }
}

TEST_F(PrintFrame, FloorBlockThroughTheWindow) {
  FloorHost host;
  view._main_window_ref = &host;
  view._print_frame_world = RectF{0, 0, 42000, 29700};
  // Keep the drawing out of the corner: only the block is dark there.
  view.set_entities({make_line(1, 10000, 20000, 20000, 20000)});
  const int dpi = 150, margin = 12 * dpi / 96;
  const auto block = [&](std::vector<FloorRecord> floors, double site) {
    FloorSummary s;
    s.floors = std::move(floors);
    if (site > 0) {
      ProjectInfo info;
      info.site_area_m2 = site;
      s.legal = legal_check(s, s.total_floor_area_m2(), info);
    }
    host.summary = s;
    const QImage img = view.images().render_print_area(dpi, true);
    // Bounds of the grey text in the lower right quarter.
    QRect box;
    for (int y = img.height() / 2; y < img.height(); ++y) {
      for (int x = img.width() / 2; x < img.width(); ++x) {
        if (qGray(img.pixel(x, y)) < 200) box |= QRect(x, y, 1, 1);
      }
    }
    return box;
  };
  QFont font;
  font.setPointSize(std::max(6, static_cast<int>(std::floor(0.8 * scaled_font_size(9, dpi)))));
  QImage probe(10, 10, QImage::Format_RGB32);
  const QFontMetricsF fm(font, &probe);
  const double line_h = fm.height() + 2;
  const int W = 2480, H = 1753;

  struct Case {
    std::vector<FloorRecord> floors;
    double site;
    int lines;
  };
  for (const Case& c : {Case{{floor_rec(1, 120), floor_rec(2, 80)}, 200.0, 5}, Case{{floor_rec(1, 120)}, 0.0, 1},
                        Case{{floor_rec(1, 120), floor_rec(2, 80)}, 0.0, 3}, Case{{floor_rec(-1, 10), floor_rec(1, 120)}, 0.0, 3}}) {
    SCOPED_TRACE(c.lines);
    const QRect box = block(c.floors, c.site);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_LE(box.right(), W - margin);
    EXPECT_GE(box.right(), W - margin - 4);
    EXPECT_LE(box.bottom(), H - margin);
    const double top_line = H - margin - c.lines * line_h;
    EXPECT_GE(box.top(), top_line - 1);
    EXPECT_LT(box.top(), top_line + line_h);
  }
  // Decimals from the label-decimals box: 4 decimals give a wider block than 2 (unreadable box).
  const std::vector<FloorRecord> one{floor_rec(1, 120)};
  host.decimals.reset();
  const int w2 = block(one, 0).width();
  host.decimals = 4;
  const int w4 = block(one, 0).width();
  EXPECT_GT(w4, w2 + 5);
  host.decimals = 2;
  EXPECT_EQ(block(one, 0).width(), w2);
  // Off, no floors, no answer, or a failing window: no block, the image goes on.
  host.summary = FloorSummary{};
  const auto corner_dark = [&](const QImage& img) { return dark_pixels(img, QRect(W / 2, H / 2, W / 2, H / 2)); };
  EXPECT_EQ(corner_dark(view.images().render_print_area(dpi, true)), 0);
  host.summary.reset();
  EXPECT_EQ(corner_dark(view.images().render_print_area(dpi, true)), 0);
  host.summary = FloorSummary{{floor_rec(1, 120)}, std::nullopt};
  EXPECT_EQ(corner_dark(view.images().render_print_area(dpi, false)), 0);
  EXPECT_FALSE(view._print_show_floor_info);
  host.throw_summary = true;
  const State before = state();
  const QImage img = view.images().render_print_area(dpi, true);
  EXPECT_EQ(img.size(), QSize(W, H));
  EXPECT_EQ(corner_dark(img), 0);
  EXPECT_EQ(state(), before);
  view._main_window_ref = nullptr;
}

TEST_F(PrintFrame, FontSizesScaleByDpiAndEveryRenderPutsTheCanvasBack) {
  view._label_font_size = 9;
  view._dist_font_size = 9;
  view.dist_new_group();
  view._dist_append_segment({5000, 5000}, {15000, 5000});
  view._print_frame_world = RectF{0, 0, 42000, 29700};
  for (auto [dpi, want] : {std::pair{150, 14}, {200, 19}, {300, 28}, {600, 56}}) {
    view.label_sizes.clear();
    view.dist_sizes.clear();
    view.images().render_print_area(dpi, false);
    ASSERT_FALSE(view.dist_sizes.empty());
    EXPECT_EQ(view.dist_sizes.front(), want) << dpi;
    EXPECT_EQ(view.label_sizes.front(), want) << dpi;
  }
  view._label_font_size = 10;
  view._dist_font_size = 7;
  view._force_labels_for_capture = false;
  const State before = state();
  view.images().render_print_area(300, false);
  EXPECT_EQ(state(), before);
  view.images().render_fit_snapshot(1000);
  EXPECT_EQ(state(), before);
  view.images().render_to_image(2.0);
  EXPECT_EQ(state(), before);

  // A failing layer painter: the failure reaches the caller, the canvas is as before.
  view.fail = true;
  EXPECT_THROW(view.images().render_print_area(300, true), std::runtime_error);
  EXPECT_EQ(state(), before);
  EXPECT_THROW(view.images().render_fit_snapshot(1000), std::runtime_error);
  EXPECT_EQ(state(), before);
  EXPECT_THROW(view.images().render_to_image(1.0), std::runtime_error);
  EXPECT_EQ(state(), before);
}

TEST_F(PrintFrame, FitSnapshotFramesTheFigures) {
  auto a = make_square(1, 0, 0, 1000);
  auto b = make_square(2, 9000, 4000, 1000);
  view.set_entities({a, b});
  const State before = state();
  // Nothing selected: both squares, 10,000 × 5,000 widened by 3 % a side.
  QImage img = view.images().render_fit_snapshot(2200);
  EXPECT_EQ(img.size(), QSize(2200, 1100));
  EXPECT_EQ(state(), before);
  EXPECT_EQ(img.pixel(1100, 550), qRgb(30, 30, 30));
  // s = 2200 / 10,600: square a's bottom edge at y = 1100 − 0.03 × 5,000 × s,
  // square b's right edge at x = (0.03 × 10,000 + 10,000) × s.
  const double s = 2200.0 / 10600.0;
  const auto lit = [&](const QImage& im, double x, double y) {
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy) best = std::max(best, qGray(im.pixel(int(x), int(y) + dy)));
    return best > 80;
  };
  const auto lit_x = [&](const QImage& im, double x, double y) {
    int best = 0;
    for (int dx = -1; dx <= 1; ++dx) best = std::max(best, qGray(im.pixel(int(x) + dx, int(y))));
    return best > 80;
  };
  EXPECT_TRUE(lit(img, (300 + 500) * s, 1100 - 150 * s));
  EXPECT_TRUE(lit_x(img, (300 + 10000) * s, 1100 - (150 + 4500) * s));
  // One selected: only it, square.
  b->selected = true;
  img = view.images().render_fit_snapshot(500);
  EXPECT_EQ(img.size(), QSize(500, 500));
  EXPECT_TRUE(lit(img, 250, 500 - 500 * 0.03 / 1.06));
  // A given box, and an empty one (the view at ×2).
  img = view.images().render_fit_snapshot(100, 0.0, std::array<double, 4>{0, 0, 4000, 1000});
  EXPECT_EQ(img.size(), QSize(400, 100));
  EXPECT_EQ(view.images().render_fit_snapshot(2200, 0.03, std::array<double, 4>{0, 0, 0, 1000}).size(), QSize(1600, 1200));
  // No figures at all: the current view at twice its size.
  view.set_entities({});
  EXPECT_EQ(view.images().render_fit_snapshot(2200).size(), QSize(1600, 1200));
}

}  // namespace
}  // namespace korvane
