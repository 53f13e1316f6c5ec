#include "core/canvas/canvas_fixtures.h"
#include "support/image_pixels.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>
#include <unordered_set>
#include <vector>

namespace korvane {
namespace {

using testing::pixels_near;
using testing_canvas::make_square;

void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &ev);
}

// A canvas whose score calculator answers fixed figures.
class HintView : public DrawingView {
 public:
  std::unordered_set<const DrawingEntity*> hints;
  HintView() { set_overlays(std::make_unique<Hints>(*this)); }

 private:
  struct Hints : CanvasOverlays {
    explicit Hints(HintView& view) : CanvasOverlays(view), view(view) {}
    std::unordered_set<const DrawingEntity*> candidate_hint_entities() const override { return view.hints; }
    HintView& view;
  };
};

// An 800 × 600 canvas at 0.1 px per drawing unit: drawing (x, y) lies at
// screen (100 + 0.1 x, 500 − 0.1 y).
class Overlays : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view.app_mode = AppMode::MEASURE;
  }
  QPoint at(double x, double y) const {
    const PointF p = view._to_screen(x, y);
    return QPointF(p.x, p.y).toPoint();
  }
  // Two 2000-unit squares side by side, 1000 units apart, ids 1 and 2.
  std::pair<EntityPtr, EntityPtr> two_squares() {
    auto a = make_square(1, 0, 0, 2000);
    auto b = make_square(2, 3000, 0, 2000);
    view.set_entities({a, b});
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    return {a, b};
  }
  int near_in(const QImage& img, QRect area, QColor c, int tol = 30) const {
    return pixels_near(img.copy(area), c, tol);
  }
  HintView view;
};

TEST_F(Overlays, SnapMarkerByMode) {
  view._active_snap = std::make_shared<SnapPoint>(SnapPoint{2000, 2000, std::string(SnapEngine::KIND_ENDPOINT)});
  const QRect around(at(2000, 2000) - QPoint(12, 12), QSize(25, 25));
  const QColor green(50, 220, 100);
  struct Case {
    AppMode mode;
    bool calibrating;
    bool drawn;
  };
  for (const Case& c : {Case{AppMode::MEASURE, false, true}, Case{AppMode::DISTANCE, false, true},
                        Case{AppMode::EDIT, true, true}, Case{AppMode::EDIT, false, false},
                        Case{AppMode::TEXT, false, false}}) {
    view.app_mode = c.mode;
    if (c.calibrating) view.tools().calibration.start({});
    else view.tools().calibration.cancel();
    // Starting or ending a calibration drops the snap: the marker's point comes after.
    view._active_snap = std::make_shared<SnapPoint>(SnapPoint{2000, 2000, std::string(SnapEngine::KIND_ENDPOINT)});
    const QImage img = view.grab().toImage();
    EXPECT_EQ(near_in(img, around, green) > 10, c.drawn) << static_cast<int>(c.mode) << " " << c.calibrating;
  }
}

TEST_F(Overlays, TabHintOnlyWithTwoSimilarShapesAtTheFirst) {
  const auto [a, b] = two_squares();
  const QColor cyan(0, 200, 255);
  // "Tab" is written 10 px right of and above the first shape's mean point.
  const QRect tab_area(at(1000, 1000) + QPoint(8, -30), QSize(40, 26));
  view._similar_highlights = {a};
  EXPECT_LT(near_in(view.grab().toImage(), tab_area, cyan, 40), 3);
  view._similar_highlights = {a, b};
  a->selected = true;  // not outlined, the text still at it
  const QImage img = view.grab().toImage();
  EXPECT_GT(near_in(img, tab_area, cyan, 40), 5);
  EXPECT_LT(near_in(img, QRect(at(0, 1000) - QPoint(2, 20), QSize(5, 40)), cyan, 40), 3);  // a not outlined
  EXPECT_GT(near_in(img, QRect(at(3000, 1000) - QPoint(2, 40), QSize(5, 80)), cyan, 40), 5);  // b outlined
}

TEST_F(Overlays, HintThatIsASimilarShapeIsDrawnOnce) {
  const auto [a, b] = two_squares();
  view.hints = {a.get(), b.get()};
  view._similar_highlights = {a};
  const QImage img = view.grab().toImage();
  const QColor green(94, 164, 94);  // (120, 220, 120) at alpha 180 over the background
  const QRect left_a(at(0, 1000) - QPoint(2, 60), QSize(5, 120));
  const QRect left_b(at(3000, 1000) - QPoint(2, 60), QSize(5, 120));
  EXPECT_LT(near_in(img, left_a, green, 12), 3);
  EXPECT_GT(near_in(img, left_b, green, 12), 5);
  // Switched off, no hint at all.
  view._show_composed_hints = false;
  EXPECT_LT(near_in(view.grab().toImage(), left_b, green, 12), 3);
}

TEST_F(Overlays, HighlightWithEveryCornerOutsideTheViewIsDrawn) {
  auto big = make_square(1, -20000, -20000, 23000);  // right edge at x = 3000, corners far off
  big->extra_mut()._highlight_color = Color{255, 255, 0, 180};
  view.set_entities({big});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  for (AppMode m : {AppMode::MEASURE, AppMode::TEXT}) {
    view.app_mode = m;
    const QImage img = view.grab().toImage();
    EXPECT_GT(near_in(img, QRect(at(3000, 1000) - QPoint(3, 50), QSize(7, 100)), QColor(255, 255, 0), 90), 50);
  }
}

TEST_F(Overlays, MarkersOfPendingToolsAndTheRange) {
  view.set_entities({testing_canvas::make_line(1, 1000, 1000, 1000, 3000)});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  view.tools().corner_repair.connect_click(at(1000, 1000));
  ASSERT_EQ(view.tools().corner_repair.corner_first(), (std::optional<PointF>(PointF{1000, 1000})));
  view._room_region_rect = RectF{2000, 2000, 2000, 1000};
  const QImage img = view.grab().toImage();
  EXPECT_GT(near_in(img, QRect(at(1000, 1000) - QPoint(12, 12), QSize(25, 25)), QColor(0, 220, 255)), 20);
  // The range's dashed frame: its bottom edge lies at y = 2000.
  EXPECT_GT(near_in(img, QRect(at(2000, 2000) + QPoint(0, -1), QSize(200, 3)), QColor(255, 160, 0)), 40);
  // An overlay-only frame paints it too, over the kept drawing layer.
  view.tools().corner_repair.cancel();
  view._update_overlay(QRect(at(1000, 1000) - QPoint(14, 14), QSize(29, 29)), QRect());
  const QImage again = view.grab().toImage();
  EXPECT_LT(near_in(again, QRect(at(1000, 1000) - QPoint(12, 12), QSize(25, 25)), QColor(0, 220, 255)), 3);
}

class RoomRegion : public Overlays {};

TEST_F(RoomRegion, DragSetsOrClearsTheRange) {
  QSignalSpy spy(&view, &DrawingView::roomRegionChanged);
  const auto drag = [&](QPointF from, QPointF to) {
    view.overlays().start_room_region_pick();
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    if (to != from) mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  };
  drag({100, 100}, {121, 121});
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.takeFirst().at(0).toBool());
  const auto r = view.overlays().get_room_region();
  ASSERT_TRUE(r);
  EXPECT_NEAR((*r)[0], 0.0, 1e-9);
  EXPECT_NEAR((*r)[2], 210.0, 1e-9);
  EXPECT_NEAR((*r)[1], 3790.0, 1e-9);
  EXPECT_NEAR((*r)[3], 4000.0, 1e-9);
  EXPECT_FALSE(view._room_region_mode);

  // Armed, the old range is still answered until the press.
  view.overlays().start_room_region_pick();
  EXPECT_TRUE(view._room_region_mode);
  EXPECT_TRUE(view.overlays().get_room_region());

  drag({100, 100}, {400, 115});  // 300 × 15 px: too low
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.takeFirst().at(0).toBool());
  EXPECT_FALSE(view.overlays().get_room_region());

  drag({100, 100}, {121, 121});
  spy.clear();
  drag({200, 200}, {200, 200});  // no move: no rectangle
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.takeFirst().at(0).toBool());
  EXPECT_FALSE(view.overlays().get_room_region());

  drag({100, 100}, {121, 121});
  spy.clear();
  view.overlays().clear_room_region();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FALSE(spy.takeFirst().at(0).toBool());
  EXPECT_FALSE(view.overlays().get_room_region());
}

}  // namespace
}  // namespace korvane

#include <QTest>

namespace korvane {
namespace {

// The shown canvas: a note, a detection range and the edge labels of a
// selected figure on one screen. KORVANE_SHOT names a PNG to keep the view.
TEST(OverlayScreen, NoteRangeAndEdgeLabelsTogether) {
  DrawingView view;
  view.resize(800, 600);
  auto room = testing_canvas::make_square(1, 0, 0, 3640, true);
  room->is_closed = true;
  view.set_entities({room});
  view._scale = 0.1;
  view._offset = {100.0, 500.0};
  view._dxf_vtx_mode = MODE_VALUE_ONLY;
  view._room_region_rect = RectF{-500, -500, 5000, 5000};
  view._annotations.push_back(std::make_shared<TextAnnotation>(0, 1000, 2000, "洋室"));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QImage img = view.grab().toImage();
  if (const QByteArray shot = qgetenv("KORVANE_SHOT"); !shot.isEmpty()) img.save(QString::fromLocal8Bit(shot));
  std::vector<QString> texts;
  for (const auto& l : view.overlays().labels().last_edge_labels()) texts.push_back(l.text);
  EXPECT_EQ(texts, std::vector<QString>(4, QStringLiteral("3.6400m")));
  EXPECT_GT(pixels_near(img, QColor(255, 160, 0), 20), 100);    // the range's frame
  EXPECT_GT(pixels_near(img, QColor(255, 255, 100), 60), 10);   // the note's text
  EXPECT_GT(pixels_near(img, QColor(100, 160, 255), 60), 10);   // level edge labels
}

}  // namespace
}  // namespace korvane
