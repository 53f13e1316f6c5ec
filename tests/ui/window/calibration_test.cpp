// Two-point calibration of the whole drawing on the window: the start
// question, the clicks on the canvas, the typed length, the choice between
// the measured and the standard scale, and what happens to zones already
// there. Scales are known by construction: 60 units typed as 6000 mm is 1/100.
#include "ui/dialogs/scale_confirm_dialog.h"
#include "window_fixture.h"
#include "support/modal_release.h"
#include "support/scale_zone_fixtures.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/scale_zone_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace korvane {
namespace {

using testing::make_zone;
using testing::WindowTest;

class CalibrationTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ScaleConfirmDialog::set_skip(false);
    window->resize(1400, 900);
  }
  DrawingView& view() { return *window->_view; }
  void load_room(double w = 60, double h = 40) {
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(w, h))));
    window->scale_zones()._close_scale_confirm_dialog();
    prompts.shown.clear();
    prompts.button_boxes.clear();
  }
  // Runs the completion with the typed text and the answer to the scale box
  // (none: its default button).
  void complete(PointF p1, PointF p2, const QString& typed, std::optional<int> button = std::nullopt) {
    prompts.text_answers = {typed};
    if (button) prompts.button_answers = {*button};
    window->scale_zones()._on_calibration_complete(p1, p2);
  }
  QPoint at(double x, double y) const {
    const PointF s = window->_view->_to_screen(x, y);
    return QPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
  }
  // The second point at the wall's right end, answered 6000 mm: the press
  // opens the length box, which takes the press's release.
  void second_point_released_into_the_box() {
    prompts.text_answers = {QStringLiteral("6000")};
    prompts.while_next_text_input = [this] { testing::release_while_modal_box(view(), at(60, 0)); };
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at(60, 0));
  }
  // QTest stamps its events with a clock of its own that does not follow the
  // wall clock. A measure click that took long on a loaded machine makes the
  // canvas drop presses stamped within that time after it, as it should for
  // presses queued while it was busy; move QTest's clock past it.
  static void after_measure_click() { QTest::lastMouseTimestamp += 60000; }
  QString last_title() const { return prompts.shown.empty() ? QString() : prompts.shown.back().title; }
  QString last_text() const { return prompts.shown.empty() ? QString() : prompts.shown.back().text; }
};

TEST_F(CalibrationTest, TwoClicksAndATypedLengthGiveTheWholeDrawingZone) {
  load_room();
  prompts.text_answers = {QStringLiteral("6000")};
  window->scale_zones()._start_calibration();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("キャリブレーション開始"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("📏 スケールキャリブレーション\n\n既知の寸法（例: 壁芯-壁芯、柱芯-柱芯）の2点を順にクリックしてください。\n"
                           "スナップ: 端点・中点に自動吸着します（20px以内）。\n\n開始しますか？"));
  EXPECT_TRUE(view().tools().calibration.active());
  EXPECT_EQ(status(), QStringLiteral("📏 キャリブレーション中: 1点目をクリックしてください"));

  // The wall's two ends, a pixel off: the end-point snap takes the corners.
  QTest::mouseMove(&view(), at(0, 0) + QPoint(1, 1));
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0) + QPoint(1, 1));
  ASSERT_TRUE(view().tools().calibration.p1().has_value());
  QTest::mouseMove(&view(), at(60, 0) + QPoint(-1, 1));
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(60, 0) + QPoint(-1, 1));
  EXPECT_FALSE(view().tools().calibration.active());

  ASSERT_EQ(prompts.button_boxes.size(), 1u);
  const auto& box = prompts.button_boxes[0];
  EXPECT_EQ(box.title, QStringLiteral("縮尺を適用"));
  EXPECT_EQ(box.text, QStringLiteral("計算結果:\n  図面上: 60.00mm\n  実寸:  6000.00mm (6.000m)\n  実測縮尺:      1/100\n"
                                     "  最寄り標準縮尺: 1/100（差 0.00%）\n\nどちらの縮尺を適用しますか？"));
  ASSERT_EQ(box.buttons.size(), 3u);
  EXPECT_EQ(box.buttons[0].text, QStringLiteral("実測どおり 1/100"));
  EXPECT_EQ(box.buttons[0].role, QMessageBox::AcceptRole);
  EXPECT_EQ(box.buttons[1].text, QStringLiteral("標準縮尺 1/100 に丸める"));
  EXPECT_EQ(box.buttons[1].role, QMessageBox::ActionRole);
  EXPECT_EQ(box.buttons[2].text, QStringLiteral("キャンセル"));
  EXPECT_EQ(box.buttons[2].role, QMessageBox::RejectRole);
  EXPECT_EQ(box.default_index, 1);  // the standard one: no difference

  // One zone over the drawing plus 10 % each side, base scale 1.
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  const ScaleZone& z = view()._scale_zones[0];
  EXPECT_DOUBLE_EQ(z.scale, 100.0);
  EXPECT_FALSE(z.print_scale.has_value());
  EXPECT_DOUBLE_EQ(z.rect.x, -6.0);
  EXPECT_DOUBLE_EQ(z.rect.y, -4.0);
  EXPECT_DOUBLE_EQ(z.rect.width, 72.0);
  EXPECT_DOUBLE_EQ(z.rect.height, 48.0);
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  EXPECT_EQ(window->scale_zones().panel()->base_scale_combo()->currentText(), QStringLiteral("1/1"));
  EXPECT_EQ(status(), QStringLiteral("✅ キャリブレーション完了: 1/100 (全図面ゾーン自動作成)"));
  EXPECT_EQ(view().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(CalibrationTest, TheCalibratedFactorGivesTheRoomItsRealArea) {
  // A 4.5 m × 4.0 m room at 1/100: 45 × 40 units, the wall typed as 4.5 m.
  load_room(45, 40);
  complete({0, 0}, {45, 0}, QStringLiteral("4.5m"));
  auto region = std::make_shared<DrawingEntity>("LWPOLYLINE", 9000);
  region->points = {{0, 0}, {45, 0}, {45, 40}, {0, 40}};
  region->area = 45.0 * 40.0;
  region->centroid = {22.5, 20};
  const double f = view().get_scale_factor_for_entity(*region);
  EXPECT_DOUBLE_EQ(f, 100.0);
  EXPECT_DOUBLE_EQ(region->area * f * f / 1e6, 18.0);  // m²
  EXPECT_DOUBLE_EQ(45.0 * view().get_scale_factor_for_segment({0, 0}, {45, 0}), 4500.0);
}

TEST_F(CalibrationTest, AScaleOffTheStandardOneIsTakenAsMeasured) {
  load_room();
  // 60 units typed as 6024 mm: 1/100.4, 0.4 % off 1/100.
  complete({0, 0}, {60, 0}, QStringLiteral("6024"));
  ASSERT_EQ(prompts.button_boxes.size(), 1u);
  const auto& box = prompts.button_boxes[0];
  EXPECT_EQ(box.text, QStringLiteral("計算結果:\n  図面上: 60.00mm\n  実寸:  6024.00mm (6.024m)\n  実測縮尺:      1/100.4\n"
                                     "  最寄り標準縮尺: 1/100（差 0.40%）\n\n⚠ 標準縮尺に丸めると、この基準線だけで約 24mm の\n"
                                     "  誤差が全計測に乗ります（ベクターPDF等は実測どおりを推奨）。\n\nどちらの縮尺を適用しますか？"));
  EXPECT_EQ(box.default_index, 0);  // the exact one
  EXPECT_EQ(box.buttons[0].text, QStringLiteral("実測どおり 1/100.4"));
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_NEAR(view()._scale_zones[0].scale, 100.4, 1e-12);
  // A segment along the clicked line measures what was typed.
  EXPECT_NEAR(60.0 * view().get_scale_factor_for_segment({0, 0}, {60, 0}), 6024.0, 1e-9);
  EXPECT_NEAR(30.0 * view().get_scale_factor_for_segment({10, 0}, {40, 0}), 3012.0, 1e-9);
  EXPECT_EQ(status(), QStringLiteral("✅ キャリブレーション完了: 1/100.4 (全図面ゾーン自動作成)"));

  // The same line rounded on request: 1/100.
  view()._scale_zones.clear();
  prompts.button_boxes.clear();
  complete({0, 0}, {60, 0}, QStringLiteral("6024"), 1);
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 100.0);
}

TEST_F(CalibrationTest, NoStandardScaleNearbyOffersTheRoundedMeasuredOne) {
  load_room();
  complete({0, 0}, {60, 0}, QStringLiteral("8220"));  // 1/137
  ASSERT_EQ(prompts.button_boxes.size(), 1u);
  EXPECT_EQ(prompts.button_boxes[0].buttons[1].text, QStringLiteral("標準縮尺 1/137 に丸める"));
  EXPECT_EQ(prompts.button_boxes[0].default_index, 1);
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 137.0);
}

TEST_F(CalibrationTest, TheTypedLengthIsReadOrRefused) {
  load_room();
  struct Case {
    const char* typed;
    std::optional<double> scale;  // the zone's scale, or none when refused
    const char* warning;          // the refusal's text
  };
  const Case cases[] = {
      {"6000", 100.0, ""},
      {"6m", 100.0, ""},
      {"6,000mm", 100.0, ""},
      {" 6000MM ", 100.0, ""},
      {"6.0M", 100.0, ""},
      {"abc", std::nullopt, "数値として解釈できません: abc"},
      {"6000cm", std::nullopt, "数値として解釈できません: 6000cm"},
      {"inf", std::nullopt, "数値として解釈できません: inf"},
      {"nan", std::nullopt, "数値として解釈できません: nan"},
      {"1e400", std::nullopt, "数値として解釈できません: 1e400"},
      {"0", std::nullopt, "正の数値を入力してください。"},
      {"-6000", std::nullopt, "正の数値を入力してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view()._scale_zones = {make_zone(0, 0, 10, 10, 50)};
    view()._base_scale = 50;
    prompts.shown.clear();
    prompts.answers = {QMessageBox::Yes};  // replace the zone there
    complete({0, 0}, {60, 0}, QString::fromUtf8(c.typed));
    if (c.scale) {
      ASSERT_EQ(view()._scale_zones.size(), 1u);
      EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, *c.scale);
      EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
    } else {
      EXPECT_EQ(last_title(), QStringLiteral("入力エラー"));
      EXPECT_EQ(last_text(), QString::fromUtf8(c.warning));
      ASSERT_EQ(view()._scale_zones.size(), 1u);
      EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 50.0);
      EXPECT_DOUBLE_EQ(view()._base_scale, 50.0);
    }
    EXPECT_FALSE(view().tools().calibration.active());
  }
  // The field starts with the whole part of the distance.
  prompts.shown.clear();
  complete({0, 0}, {60.75, 0}, QString());
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("実寸入力"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("図面上の距離: 60.75mm (縮尺補正前)\n\nこの距離は実寸で何mmですか？\n"
                                                  "（例: 3000 = 3m、910 = 910mm、1820.5 = 1820.5mm）"));
  EXPECT_EQ(status(), QStringLiteral("キャリブレーションキャンセル"));
}

TEST_F(CalibrationTest, WithZonesThereTheUserChoosesToReplaceOrAdd) {
  load_room();
  const std::vector<ScaleZone> two = {make_zone(0, 0, 10, 10, 50), make_zone(20, 0, 10, 10, 200)};

  // No: a third zone around a line 1000 long and 0 high.
  view()._scale_zones = two;
  view()._base_scale = 50;
  prompts.answers = {QMessageBox::No};
  complete({0, 0}, {1000, 0}, QStringLiteral("100000"));
  const auto& q = prompts.shown.back();
  EXPECT_EQ(q.title, QStringLiteral("既存ゾーンの扱い"));
  EXPECT_EQ(q.text, QStringLiteral("既にスケールゾーンが 2件定義されています。\n\n"
                                   "Yes: 既存ゾーンを削除して全図面を 1/100 で覆う（推奨: 単一スケール図面）\n"
                                   "No: 既存ゾーンを残して今回のキャリブレーションを追加\n"
                                   "Cancel: キャリブレーション結果を適用しない"));
  EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  ASSERT_EQ(view()._scale_zones.size(), 3u);
  const ScaleZone& z = view()._scale_zones[2];
  EXPECT_DOUBLE_EQ(z.rect.x, -500.0);
  EXPECT_DOUBLE_EQ(z.rect.y, -150.0);
  EXPECT_DOUBLE_EQ(z.rect.width, 2000.0);
  EXPECT_DOUBLE_EQ(z.rect.height, 300.0);
  EXPECT_DOUBLE_EQ(z.scale, 100.0);
  EXPECT_FALSE(z.print_scale.has_value());
  EXPECT_EQ(z.color, (Color{200, 100, 255}));  // third of the six colours
  // The base scale stays, so the zone's factor is 100 ÷ 50.
  EXPECT_DOUBLE_EQ(view()._base_scale, 50.0);
  EXPECT_DOUBLE_EQ(view().get_scale_factor(500, 0), 2.0);
  EXPECT_EQ(status(), QStringLiteral("✅ キャリブレーション完了: 1/100 (全図面ゾーン自動作成)"));

  // A line 40 × 30: size 100, margins 20 and 15.
  view()._scale_zones = two;
  prompts.answers = {QMessageBox::No};
  complete({100, 100}, {140, 130}, QStringLiteral("5000"));
  ASSERT_EQ(view()._scale_zones.size(), 3u);
  const ScaleZone& small = view()._scale_zones[2];
  EXPECT_DOUBLE_EQ(small.rect.x, 80.0);
  EXPECT_DOUBLE_EQ(small.rect.y, 85.0);
  EXPECT_DOUBLE_EQ(small.rect.width, 80.0);
  EXPECT_DOUBLE_EQ(small.rect.height, 60.0);
  // Seven zones before it: the palette comes round again.
  view()._scale_zones.assign(7, make_zone(0, 0, 1, 1, 50));
  prompts.answers = {QMessageBox::No};
  complete({100, 100}, {140, 130}, QStringLiteral("5000"));
  EXPECT_EQ(view()._scale_zones.back().color, (Color{0, 200, 100}));

  // Cancel: nothing applied.
  view()._scale_zones = two;
  view()._base_scale = 50;
  prompts.answers = {QMessageBox::Cancel};
  complete({0, 0}, {60, 0}, QStringLiteral("6000"));
  ASSERT_EQ(view()._scale_zones.size(), 2u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[1].scale, 200.0);
  EXPECT_DOUBLE_EQ(view()._base_scale, 50.0);
  EXPECT_EQ(status(), QStringLiteral("キャリブレーションをキャンセルしました"));

  // Yes: one whole-drawing zone instead.
  prompts.answers = {QMessageBox::Yes};
  complete({0, 0}, {60, 0}, QStringLiteral("6000"));
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].rect.width, 72.0);
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
}

TEST_F(CalibrationTest, CancelsAndBadClicksChangeNothing) {
  // Without a drawing: a warning and no mode.
  window->scale_zones()._start_calibration();
  EXPECT_EQ(last_title(), QStringLiteral("キャリブレーション"));
  EXPECT_EQ(last_text(), QStringLiteral("DXFを読み込んでからご利用ください。"));
  EXPECT_FALSE(view().tools().calibration.active());

  load_room();
  // No at the start question.
  prompts.answers = {QMessageBox::No};
  window->scale_zones()._start_calibration();
  EXPECT_FALSE(view().tools().calibration.active());

  // Both clicks on one point.
  prompts.answers = {QMessageBox::Yes};
  window->scale_zones()._start_calibration();
  ASSERT_TRUE(view().tools().calibration.active());
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 20));
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 20));
  EXPECT_EQ(last_title(), QStringLiteral("キャリブレーション"));
  EXPECT_EQ(last_text(), QStringLiteral("2点が同じ位置です。やり直してください。"));
  EXPECT_FALSE(view().tools().calibration.active());
  EXPECT_EQ(status(), QStringLiteral("キャリブレーション中止"));
  EXPECT_TRUE(view()._scale_zones.empty());

  // A right click ends the mode without the completion.
  prompts.shown.clear();
  window->scale_zones()._start_calibration();
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  QTest::mouseClick(&view(), Qt::RightButton, Qt::NoModifier, at(60, 0));
  EXPECT_FALSE(view().tools().calibration.active());
  EXPECT_FALSE(view().tools().calibration.p1().has_value());
  EXPECT_EQ(prompts.shown.size(), 1u);  // the start question only

  // Cancel in the scale box.
  view()._scale_zones = {make_zone(0, 0, 10, 10, 50)};
  complete({0, 0}, {60, 0}, QStringLiteral("6000"), 2);
  EXPECT_EQ(status(), QStringLiteral("キャリブレーション結果は適用しませんでした"));
  complete({0, 0}, {60, 0}, QStringLiteral("6000"), -1);
  EXPECT_EQ(status(), QStringLiteral("キャリブレーション結果は適用しませんでした"));
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 50.0);
}

TEST_F(CalibrationTest, TheFirstPointIsMarkedOnTheCanvas) {
  load_room();
  window->show();
  prompts.answers = {QMessageBox::Yes};
  window->scale_zones()._start_calibration();
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  QTest::mouseMove(&view(), at(30, 20));
  const QImage img = view().grab().toImage();
  const QPoint p1 = at(0, 0);
  int marker = 0;
  for (int dy = -8; dy <= 8; ++dy) {
    for (int dx = -8; dx <= 8; ++dx) {
      const QColor c = img.pixelColor(p1 + QPoint(dx, dy));
      marker += (c.red() > 150 && c.blue() > 150 && c.green() < 140) ? 1 : 0;
    }
  }
  EXPECT_GT(marker, 20);
  view().tools().calibration.cancel();
}

// The same after a calibration inside a dragged zone: the room click that
// follows it toggles the room.
TEST_F(CalibrationTest, TheClickAfterAZoneCalibrationActs) {
  load_room();
  window->show();
  window->scale_zones()._on_add_scale_zone();
  prompts.choice_answers = {0};  // "📏 キャリブレーションで測定（2点クリック＋実寸入力）"
  QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at(-5, -5));
  QTest::mouseMove(&view(), at(65, 45));
  QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at(65, 45));
  ASSERT_TRUE(view().tools().calibration.active());
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  second_point_released_into_the_box();
  ASSERT_FALSE(view().tools().calibration.active());
  ASSERT_EQ(view()._scale_zones.size(), 1u);

  QSignalSpy selection(&view(), &DrawingView::selectionChanged);
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 20));
  EXPECT_FALSE(selection.isEmpty()) << "the room click after the zone calibration was lost";
}

// The second calibration point opens the length box inside its press, so
// that press's release goes to the box. The canvas then takes the next
// clicks as usual: a room click toggles the room, a vertex drag in the edit
// mode ends where the button comes up.
TEST_F(CalibrationTest, TheClickAfterACalibrationActs) {
  load_room();
  window->show();
  window->scale_zones()._start_calibration();
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  second_point_released_into_the_box();
  ASSERT_FALSE(view().tools().calibration.active());
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 100.0);

  QSignalSpy selection(&view(), &DrawingView::selectionChanged);
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 20));
  EXPECT_FALSE(selection.isEmpty()) << "the room click after the calibration was lost";
  const auto selected = std::count_if(view().entities.begin(), view().entities.end(),
                                      [](const EntityPtr& e) { return e && e->selected && !e->deleted; });
  EXPECT_EQ(selected, 1);

  // Once more, then a vertex drag in the edit mode.
  after_measure_click();
  window->scale_zones()._start_calibration();
  QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  second_point_released_into_the_box();
  ASSERT_FALSE(view().tools().calibration.active());
  window->modes()._switch_mode(AppMode::EDIT);
  QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at(60, 40));
  ASSERT_TRUE(view().tools().edit.dragged()) << "no vertex taken at the room's corner";
  const EntityPtr dragged = view().tools().edit.dragged();
  QTest::mouseMove(&view(), at(70, 50));
  QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at(70, 50));
  EXPECT_FALSE(view().tools().edit.dragged()) << "the drag went on after the release";
  const PointList after_release = dragged->points;
  const QPointF away(at(200, -100));
  QMouseEvent hover(QEvent::MouseMove, away, view().mapToGlobal(away), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view(), &hover);
  EXPECT_EQ(dragged->points, after_release) << "the vertex follows the pointer without a button";
}

// A calibration, then a switch through every mode and back: the room click
// in the measure mode toggles the room, whatever mode came between.
TEST_F(CalibrationTest, TheClickAfterACalibrationAndAModeSwitchActs) {
  load_room();
  window->show();
  for (const AppMode via : {AppMode::EDIT, AppMode::MANUAL, AppMode::TEXT, AppMode::DISTANCE, AppMode::MEASURE}) {
    SCOPED_TRACE(static_cast<int>(via));
    for (const EntityPtr& e : view().entities) e->selected = false;
    after_measure_click();
    window->scale_zones()._start_calibration();
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
    second_point_released_into_the_box();
    ASSERT_FALSE(view().tools().calibration.active());
    window->modes()._switch_mode(via);
    window->modes()._switch_mode(AppMode::MEASURE);
    QSignalSpy selection(&view(), &DrawingView::selectionChanged);
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 20));
    EXPECT_FALSE(selection.isEmpty()) << "the room click after the calibration was lost";
  }
}

}  // namespace
}  // namespace korvane
