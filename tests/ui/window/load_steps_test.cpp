// The later steps of a load: the scale step, repair notes, the purge of
// implausible selections; and the wheel filter of the panel column.
#include "ui/dialogs/scale_confirm_dialog.h"
#include "window_fixture.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QComboBox>
#include <QSpinBox>
#include <QWheelEvent>

namespace korvane {
namespace {

using testing::WindowTest;

TEST_F(WindowTest, AScaleInTheFileNameIsAppliedProvisionally) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plan_1-200_平面図.dxf"), testing::dxf_squares(4))));
  DrawingView& v = *window->_view;
  // One zone over the drawing (0..700 × 0..100) widened by a tenth on each
  // side, measured at 200 over base 1.
  ASSERT_EQ(v._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].scale, 200.0);
  EXPECT_DOUBLE_EQ(v._base_scale, 1.0);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].rect.x, -70.0);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].rect.y, -10.0);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].rect.width, 840.0);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].rect.height, 120.0);
  EXPECT_DOUBLE_EQ(v.get_scale_factor(350, 50), 200.0);
  EXPECT_EQ(QString::fromStdString(v._toast_text), QStringLiteral("縮尺を自動認識して反映: 1/200（暫定＝確認ウィンドウで変更できます）"));
  // The confirmation window is open beside the canvas.
  QPointer<ScaleConfirmDialog> first = window->scale_zones().confirm_dialog();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(first->isModal());

  // A drawing without any hint applies nothing, and the zone of the
  // previous drawing does not stay behind; its dialog is gone.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plain.dxf"), testing::dxf_squares(4))));
  EXPECT_TRUE(v._scale_zones.empty());
  EXPECT_DOUBLE_EQ(v._base_scale, 50.0);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
}

TEST_F(WindowTest, AnInchDrawingMeasuresInInches) {
  // A 100 × 50 inch room (3.2258 m²) with three dimensions that state their
  // lengths 1:1, in a drawing whose header says imperial inches.
  auto dim = [](double len, double y) {
    return "  0\nDIMENSION\n  8\n0\n  2\n*D1\n 10\n0\n 20\n" + std::to_string(y) + "\n 70\n0\n 13\n0\n 23\n" +
           std::to_string(y) + "\n 14\n" + std::to_string(len) + "\n 24\n" + std::to_string(y) + "\n 42\n" +
           std::to_string(len) + "\n";
  };
  const std::string room_outline =
      "  0\nLWPOLYLINE\n  8\n0\n 90\n4\n 70\n1\n 10\n0\n 20\n0\n 10\n100\n 20\n0\n 10\n100\n 20\n50\n 10\n0\n 20\n50\n";
  const std::string body = room_outline + dim(100, -10) + dim(50, -20) + dim(80, -30);
  const std::string dxf = "  0\nSECTION\n  2\nHEADER\n  9\n$MEASUREMENT\n 70\n0\n  9\n$INSUNITS\n 70\n1\n  0\nENDSEC\n" +
                          testing::dxf_of(body);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("imperial.dxf"), dxf)));
  DrawingView& v = *window->_view;
  ASSERT_EQ(v._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].scale, 25.4);
  EXPECT_EQ(v._scale_zones[0].print_scale, std::optional<double>(1.0));
  EntityPtr room;
  for (const EntityPtr& e : v.entities) {
    if (e->area > 0 && std::abs(e->area - 5000.0) < 1e-6) room = e;
  }
  ASSERT_TRUE(room);
  v._dxf_vtx_mode = MODE_FULL;
  EXPECT_EQ(v._area_label_text(*room).substr(0, std::string("3.2258m²").size()), "3.2258m²");
  // The confirmation window is shown: an inch drawing is not taken silently.
  ASSERT_TRUE(window->scale_zones().confirm_dialog());
  EXPECT_TRUE(window->scale_zones().confirm_dialog()->isVisible());
}

// A drawing in paper millimetres: every length is the real one ÷ scale.
std::string paper_plan_at_100() {
  auto text = [](double x, double y, const std::string& value) {
    return "  0\nTEXT\n  8\nDIM\n 10\n" + std::to_string(x) + "\n 20\n" + std::to_string(y) +
           "\n 40\n2.5\n  1\n" + value + "\n";
  };
  // The room of 4.5 m × 4.0 m drawn as 45 × 40.
  std::string body = testing::dxf_line(100, 100, 145, 100) + testing::dxf_line(145, 100, 145, 140) +
                     testing::dxf_line(145, 140, 100, 140) + testing::dxf_line(100, 140, 100, 100);
  // Written dimensions below the room: "4500" over 45 units and the like.
  for (int i = 0; i < 10; ++i) {
    const double x = 100.0 + i * 30.0, real = 1000.0 + 100.0 * i, len = real / 100.0;
    body += text(x, 80, std::to_string(static_cast<int>(real))) + testing::dxf_line(x - len / 2, 75, x + len / 2, 75, "DIM");
  }
  return testing::dxf_of(body);
}

TEST_F(WindowTest, ADetectedScaleIsAppliedAsTheWholeDrawingZone) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("paper.dxf"), paper_plan_at_100())));
  DrawingView& v = *window->_view;
  ASSERT_EQ(v._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].scale, 100.0);
  EXPECT_DOUBLE_EQ(v._base_scale, 1.0);
  EXPECT_EQ(v._scale_zones[0].color, (Color{100, 200, 255}));
  EntityPtr room;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed && std::abs(e->area - 45.0 * 40.0) < 1e-6) room = e;
  }
  ASSERT_TRUE(room);
  // 45 × 40 drawing units at 1/100 are 4.5 m × 4.0 m.
  v._dxf_vtx_mode = MODE_FULL;
  EXPECT_EQ(v._area_label_text(*room).substr(0, std::string("18.0000m²").size()), "18.0000m²");

  // The zone reaches a tenth of the drawing beyond each side, so figures on
  // the edge lie inside it.
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const EntityPtr& e : v.entities) {
    for (const PointF& p : e->points) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const RectF& r = v._scale_zones[0].rect;
  EXPECT_NEAR(r.x, x0 - 0.1 * (x1 - x0), 1e-9);
  EXPECT_NEAR(r.y, y0 - 0.1 * (y1 - y0), 1e-9);
  EXPECT_NEAR(r.width, 1.2 * (x1 - x0), 1e-9);
  EXPECT_NEAR(r.height, 1.2 * (y1 - y0), 1e-9);
}

TEST_F(WindowTest, AScaleInTheFileNameGivesBaseOneAndAZone) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("平面図_1-50_A.dxf"), testing::dxf_squares(4))));
  DrawingView& v = *window->_view;
  ASSERT_EQ(v._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(v._scale_zones[0].scale, 50.0);
  EXPECT_DOUBLE_EQ(v._base_scale, 1.0);
  // A printed scale equal to the applied one is not kept twice.
  EXPECT_FALSE(v._scale_zones[0].print_scale.has_value() && *v._scale_zones[0].print_scale == 50.0);
}

TEST_F(WindowTest, ARepairedReadIsReported) {
  // Two lines with the same handle: the strict read fails, the recover
  // read gives the second a new one and keeps every value.
  std::string broken = testing::dxf_squares(4);
  const std::size_t first = broken.find("  0\nLINE\n") + 9;
  broken.insert(broken.find("  0\nLINE\n", first) + 9, "  5\n1F\n");
  broken.insert(first, "  5\n1F\n");
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("repaired.dxf"), broken)));
  // A repair that loses nothing: a note in the status and a toast, no box.
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(status().startsWith(QStringLiteral("読み込み完了: repaired.dxf  (20個: LINE 16, ARC 0, POLY 0, 自動接続 4)"
                                                 "  ℹ DXF を補完して読込（欠落なし）: ")));
  EXPECT_EQ(QString::fromStdString(window->_view->_toast_text),
            QStringLiteral("ℹ DXF を補完して読み込みました（データ欠落なし・20 要素）"));
}

TEST_F(WindowTest, ARepairThatSkipsLinesWarns) {
  // A line without group code in the middle: the recover read skips it and
  // cannot know what it held, so the load warns instead of claiming no loss.
  std::string broken = testing::dxf_squares(4);
  broken.insert(broken.find("  0\nLINE"), "garbage that is no group code\n");
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("skipped.dxf"), broken)));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("DXF修復読み込み"));
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("・復旧できない不正データが 1 件（該当要素を読み飛ばした可能性）")));
  EXPECT_TRUE(window->_view->_toast_text.empty());
}

TEST_F(WindowTest, ImplausibleSelectionsArePurged) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(40))));
  DrawingView& v = *window->_view;
  // A region covering the whole drawing and one ordinary square.
  auto huge = std::make_shared<DrawingEntity>("POLYGON", 999999);
  huge->points = {{0, 0}, {8000, 0}, {8000, 100}, {0, 100}};
  huge->area = 800000;
  huge->is_composed = true;
  huge->selected = true;
  huge->measure_group = 2;
  v.entities.push_back(huge);
  EntityPtr square;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed && e != huge) square = e;
  }
  ASSERT_TRUE(square);
  square->selected = true;
  EXPECT_EQ(window->drawing_open()._purge_huge_selections(), 1);
  EXPECT_FALSE(huge->selected);
  EXPECT_EQ(huge->measure_group, 0);
  EXPECT_TRUE(square->selected);
}

TEST_F(WindowTest, WhatIsDrawnInsideASelectionDoesNotMakeItHuge) {
  // Squares of 100 at x = 200 i along y 0 … 100; each has four line
  // midpoints and a composed region's centre. A region over squares 0 … 6
  // holds 34 of those centres, one over squares 0 … 2 holds 14; both are
  // small against the drawing and fully filled, so both stay: a room full
  // of fixtures or floor boards is still a room.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("row.dxf"), testing::dxf_squares(40))));
  DrawingView& v = *window->_view;
  for (const double right : {1390.0, 590.0}) {
    SCOPED_TRACE(right);
    auto region = std::make_shared<DrawingEntity>("POLYGON", 999000 + static_cast<long long>(right));
    region->points = {{10, -10}, {right, -10}, {right, 110}, {10, 110}};
    region->area = (right - 10) * 120;
    region->centroid = {(right + 10) / 2, 50};
    region->selected = true;
    v.entities.push_back(region);
    EXPECT_EQ(window->drawing_open()._purge_huge_selections(), 0);
    EXPECT_TRUE(region->selected);
    v.entities.pop_back();
  }
}

TEST_F(WindowTest, UnfocusedPanelBoxesPassTheWheelOn) {
  QSpinBox* box = window->measure().widgets()._lbl_size_spin;
  EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
  const int before = box->value();
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(box, &wheel);
  EXPECT_EQ(box->value(), before);
  EXPECT_FALSE(wheel.isAccepted());
}

}  // namespace
}  // namespace korvane
