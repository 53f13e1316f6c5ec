#include "ui/canvas/drawing_view.h"

#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace korvane {
namespace {

EntityPtr make(const std::string& type, long long id, PointList pts) {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

// A drawing of 1000 × 1000 units: a long line, a selected hatch with a
// square hole and a selected square with a label. At 800 × 600 pixels the
// fit puts drawing (x, y) at screen (130 + 0.54 x, 570 − 0.54 y).
EntityList fixture_drawing() {
  auto line = make("LINE", 1, {{0, 500}, {1000, 500}});
  line->color = {255, 255, 255};
  auto corner = make("LINE", 2, {{0, 0}, {1, 0}});
  auto far_corner = make("LINE", 3, {{999, 1000}, {1000, 1000}});
  auto hatch = make("HATCH", 4,
                    {{100, 600}, {400, 600}, {400, 900}, {100, 900}, {200, 700}, {300, 700}, {300, 800}, {200, 800}});
  hatch->extra_mut().hatch_ring_ends = std::vector<int>{4, 8};
  hatch->area = 80000;
  hatch->centroid = {250, 750};
  hatch->selected = true;
  auto square = make("LWPOLYLINE", 5, {{600, 600}, {900, 600}, {900, 900}, {600, 900}});
  square->is_closed = true;
  square->area = 90000;
  square->centroid = {750, 750};
  square->selected = true;
  return {line, corner, far_corner, hatch, square};
}

bool near_colour(QRgb px, int r, int g, int b, int tol) {
  return std::abs(qRed(px) - r) <= tol && std::abs(qGreen(px) - g) <= tol && std::abs(qBlue(px) - b) <= tol;
}

// Pixels in the box that look like the label yellow (255, 230, 0).
int yellow_pixels(const QImage& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const QRgb px = img.pixel(x, y);
      if (qRed(px) > 180 && qGreen(px) > 160 && qBlue(px) < 90) ++n;
    }
  return n;
}

int brightest_in_column(const QImage& img, int x, int y0, int y1) {
  int best = 0;
  for (int y = y0; y <= y1; ++y) best = std::max(best, qGray(img.pixel(x, y)));
  return best;
}

class DrawingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view.set_entities(fixture_drawing());
  }
  DrawingView view;
};

TEST_F(DrawingViewTest, WidgetSetUp) {
  EXPECT_EQ(view.minimumSize(), QSize(600, 500));
  EXPECT_TRUE(view.hasMouseTracking());
  EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(view._keymap.at("undo"), "Ctrl+Z");
  EXPECT_DOUBLE_EQ(view._scale, 0.54);
  EXPECT_DOUBLE_EQ(view._offset.x, 130);
  EXPECT_DOUBLE_EQ(view._offset.y, 570);
}

TEST_F(DrawingViewTest, GrabShowsLinesHatchHoleAndLabel) {
  const QImage img = view.grab().toImage();
  ASSERT_EQ(img.size(), QSize(800, 600));
  // background
  EXPECT_TRUE(near_colour(img.pixel(20, 580), 30, 30, 30, 2));
  // the white line at screen y 300, dimmed to (167, 167, 167)
  EXPECT_GT(brightest_in_column(img, 400, 297, 303), 90);  // antialiased over two rows
  // inside the hatch's filled band: the selection tint over the background
  EXPECT_TRUE(near_colour(img.pixel(211, 219), 61, 53, 26, 6)) << std::hex << img.pixel(211, 219);
  // inside the hole: untouched background
  EXPECT_TRUE(near_colour(img.pixel(250, 150), 30, 30, 30, 2)) << std::hex << img.pixel(250, 150);
  // no edge joins the outer ring's last corner (100, 900) to the hole's first (200, 700)
  EXPECT_TRUE(near_colour(img.pixel(211, 138), 61, 53, 26, 6)) << std::hex << img.pixel(211, 138);
  // the square's label "[グループ1]" right of and above its centroid (535, 165)
  EXPECT_GT(yellow_pixels(img, 535, 150, 620, 166), 10);
  // nothing yellow left of the label's anchor inside the square
  EXPECT_EQ(yellow_pixels(img, 460, 150, 530, 166), 0);
}

TEST_F(DrawingViewTest, RenderToImageLeavesTheHoleUnpainted) {
  view._dxf_vtx_mode = MODE_FULL;  // the output form ignores the mode
  const double scale_before = view._scale;
  const QImage img = view.images().render_to_image(1.0);
  ASSERT_EQ(img.size(), QSize(800, 600));
  EXPECT_FALSE(view._output_rendering);
  EXPECT_EQ(view._scale, scale_before);
  EXPECT_TRUE(near_colour(img.pixel(211, 219), 61, 53, 26, 6)) << std::hex << img.pixel(211, 219);
  EXPECT_TRUE(near_colour(img.pixel(250, 150), 30, 30, 30, 2)) << std::hex << img.pixel(250, 150);
  // the area label "0.0800m²" at the hatch centroid (265, 165)
  EXPECT_GT(yellow_pixels(img, 265, 150, 330, 166), 10);

  const QImage big = view.images().render_to_image(2.0);
  EXPECT_EQ(big.size(), QSize(1600, 1200));
  EXPECT_TRUE(near_colour(big.pixel(500, 300), 30, 30, 30, 2));
}

TEST_F(DrawingViewTest, HiddenLayerVanishesOnScreenButNotInImages) {
  view.entities[0]->layer = "壁";
  view._hidden_layers = {"壁"};
  const QImage screen = view.grab().toImage();
  EXPECT_LT(brightest_in_column(screen, 400, 297, 303), 40);
  const QImage image = view.images().render_to_image();
  EXPECT_GT(brightest_in_column(image, 400, 297, 303), 90);
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

void spin_events(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(DrawingViewTest, RepaintDebounceAndSettle) {
  view.show();
  spin_events(50);
  PaintCounter counter;
  view.installEventFilter(&counter);
  view._schedule_update();
  const int first_remaining = view.update_timer()->remainingTime();
  view._schedule_update();  // does not postpone the pending repaint
  EXPECT_LE(view.update_timer()->remainingTime(), first_remaining);
  EXPECT_EQ(view.update_timer()->interval(), 16);
  spin_events(120);
  EXPECT_EQ(counter.paints, 1);

  view._begin_interaction();
  EXPECT_TRUE(view._interacting);
  EXPECT_EQ(view.settle_timer()->interval(), 150);
  view._begin_interaction(150);
  spin_events(400);
  EXPECT_FALSE(view._interacting);
  EXPECT_GE(counter.paints, 2);
  view.removeEventFilter(&counter);
}

TEST(DrawingViewText, VerticalTextReadsUpwards) {
  DrawingView view;
  view.resize(800, 600);
  auto text = make("TEXT", 1, {{0, 0}});
  text->text_mut().text_content = "ABCDEFGH";
  text->text_mut().text_height = 40;
  text->text_mut().text_rotation = 90;
  view.set_entities({text});
  view._scale = 1.0;
  view._offset = {400, 500};
  view._show_dxf_text = true;
  const QImage img = view.grab().toImage();
  // the text runs up from its insertion point (400, 500) and stays left of it
  int above = 0, right = 0;
  for (int y = 200; y < 495; ++y)
    for (int x = 360; x < 400; ++x) above += qGray(img.pixel(x, y)) > 100;
  for (int y = 450; y < 510; ++y)
    for (int x = 420; x < 700; ++x) right += qGray(img.pixel(x, y)) > 100;
  EXPECT_GT(above, 50);
  EXPECT_EQ(right, 0);
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Bright pixels of a text drawn at (100, 300) on an otherwise empty view.
int text_pixels(double screen_height, double threshold, bool capture) {
  DrawingView view;
  view.resize(800, 600);
  auto text = make("TEXT", 1, {{0, 0}});
  text->text_mut().text_content = "WWWW";
  text->text_mut().text_height = screen_height;
  view.set_entities({text});
  view._scale = 1.0;
  view._offset = {100, 300};
  view._label_vis_threshold = threshold;
  view._force_labels_for_capture = capture;
  const QImage img = view.grab().toImage();
  int n = 0;
  for (int y = 270; y < 310; ++y)
    for (int x = 95; x < 200; ++x) n += qGray(img.pixel(x, y)) > 90;
  return n;
}

TEST(DrawingViewText, HeightLimitFollowsTheLabelThreshold) {
  struct Case {
    double height;
    double threshold;
    bool capture;
    bool drawn;
  } cases[] = {{7, 40, false, false}, {8, 40, false, true}, {7, 10, false, true},
               {1.9, 10, false, false}, {2, 10, false, true}, {1.5, 40, true, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(text_pixels(k.height, k.threshold, k.capture) > 0, k.drawn)
        << k.height << " px at threshold " << k.threshold;
  }
}

}  // namespace
}  // namespace korvane
