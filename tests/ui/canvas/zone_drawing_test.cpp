// Zones drawn on the canvas: the drag, the scale question, the calibration
// inside a zone, the caution text of outputs, the toast and the edge-length
// unit. Questions are answered by a scripted prompter.
#include "support/scripted_prompter.h"
#include "support/scale_zone_fixtures.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace korvane {
namespace {

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

using testing::make_zone;

class ZoneDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    // One drawing unit per pixel, the drawing's origin at the lower left.
    view._scale = 1.0;
    view._offset = {0.0, 600.0};
  }
  QPoint at(double x, double y) const {
    const PointF s = view._to_screen(x, y);
    return QPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
  }
  // A left drag in drawing coordinates, as the user makes it.
  void drag(double x0, double y0, double x1, double y1) {
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, at(x0, y0));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(x1, y1)), view.mapToGlobal(QPointF(at(x1, y1))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, at(x1, y1));
  }
  void click(double x, double y) { QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, at(x, y)); }
  // Zone mode from the panel's button, then a drag of 200 × 100 units.
  void add_zone_by_drag() {
    view.tools().zone_drawing.start();
    drag(100, 100, 300, 200);
  }
  QString toast() const { return QString::fromStdString(view._toast_text); }

  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  DrawingView view;
};

TEST_F(ZoneDrawingTest, ASmallDragEndsZoneModeWithoutAQuestion) {
  view.tools().zone_drawing.start();
  EXPECT_TRUE(view.tools().zone_drawing.active());
  drag(100, 100, 108, 150);  // 8 × 50 units
  EXPECT_FALSE(view.tools().zone_drawing.active());
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(view._scale_zones.empty());
  // A press and release without a drag leaves the mode on.
  view.tools().zone_drawing.start();
  click(100, 100);
  EXPECT_TRUE(view.tools().zone_drawing.active());
}

TEST_F(ZoneDrawingTest, ALayerZoneOnARealSizeDrawing) {
  // A real-size JWW drawing: main zone ×1 with printed 1/100.
  view._scale_zones = {make_zone(-100, -100, 2000, 2000, 1, 100)};
  view._base_scale = 1;
  QSignalSpy edited(&view, &DrawingView::scaleZonesChanged);
  prompts.choice_answers = {5};  // "1/50（計測の換算 ×0.5）"
  add_zone_by_drag();
  ASSERT_EQ(prompts.choices.size(), 1u);
  const auto& c = prompts.choices[0];
  EXPECT_EQ(c.title, QStringLiteral("縮尺ゾーン設定"));
  EXPECT_EQ(c.items[0], QStringLiteral("📏 キャリブレーションで測定（2点クリック＋実寸入力）"));
  EXPECT_EQ(c.items[5], QStringLiteral("1/50（計測の換算 ×0.5）"));
  EXPECT_EQ(c.items[6], QStringLiteral("1/100（主縮尺と同じ＝ゾーン不要）"));
  EXPECT_EQ(c.current, 0);
  EXPECT_FALSE(c.editable);
  EXPECT_EQ(c.label, QStringLiteral("このゾーンの縮尺（図面記載の縮尺）を選択してください\n"
                                    "（座標は実寸 mm・主縮尺 1/100＝計測の換算 ×1）\n"
                                    "※ 縮尺の違う層は「1/N」を選ぶと、その範囲の計測の換算が N/M になります。\n"
                                    "※ 縮尺が不明な場合は先頭の「キャリブレーション」を選び、\n"
                                    "\u3000 既知寸法の2点をクリックして実寸を入力してください。"));
  ASSERT_EQ(view._scale_zones.size(), 2u);
  const ScaleZone& z = view._scale_zones[1];
  EXPECT_DOUBLE_EQ(z.rect.x, 100.0);
  EXPECT_DOUBLE_EQ(z.rect.y, 100.0);
  EXPECT_DOUBLE_EQ(z.rect.width, 200.0);
  EXPECT_DOUBLE_EQ(z.rect.height, 100.0);
  EXPECT_DOUBLE_EQ(z.scale, 0.5);
  EXPECT_EQ(z.print_scale, std::optional<double>(50.0));
  EXPECT_EQ(z.color, (Color{0, 200, 100}));  // the second zone colour
  EXPECT_EQ(edited.count(), 1);
  EXPECT_EQ(toast(), QStringLiteral("✅ 縮尺ゾーンを追加しました: 1/50（計測の換算 ×0.5）"));
  EXPECT_EQ(view.get_zone_label(200, 150), "[1/50]");
  EXPECT_DOUBLE_EQ(view.get_scale_factor(200, 150), 0.5);

  // 1/100 is the main scale: no zone, a toast says why.
  prompts.choice_answers = {6};
  add_zone_by_drag();
  EXPECT_EQ(view._scale_zones.size(), 2u);
  EXPECT_EQ(toast(), QStringLiteral("1/100 は主縮尺と同じなので縮尺ゾーンは要りません（計測の換算 ×1 のまま）"));
}

TEST_F(ZoneDrawingTest, AMissingMainScaleIsAskedFirstAndKept) {
  view._scale_zones = {make_zone(-100, -100, 2000, 2000, 1)};
  view._base_scale = 1;
  prompts.choice_answers = {5, std::nullopt};  // 1/200, then cancel the zone's scale
  add_zone_by_drag();
  ASSERT_EQ(prompts.choices.size(), 2u);
  EXPECT_EQ(prompts.choices[0].title, QStringLiteral("この図面の主縮尺"));
  EXPECT_EQ(prompts.choices[0].items.size(), 12);
  EXPECT_EQ(prompts.choices[0].items.back(), QStringLiteral("分からない（この範囲は用紙 mm で描かれている＝換算 ×N のまま）"));
  EXPECT_EQ(prompts.choices[1].items[5], QStringLiteral("1/50（計測の換算 ×0.25）"));
  ASSERT_EQ(view._scale_zones.size(), 1u);
  EXPECT_EQ(view._scale_zones[0].print_scale, std::optional<double>(200.0));

  // "Don't know": the zone's scale is asked as on a drawing without a main zone.
  view._scale_zones = {make_zone(-100, -100, 2000, 2000, 1)};
  prompts.choice_answers = {11, 5};
  add_zone_by_drag();
  EXPECT_TRUE(prompts.choices.back().label.startsWith(QStringLiteral("このゾーンの縮尺を選択してください\n（基準縮尺: 1/1）")));
  ASSERT_EQ(view._scale_zones.size(), 2u);
  EXPECT_DOUBLE_EQ(view._scale_zones[1].scale, 50.0);
  EXPECT_FALSE(view._scale_zones[0].print_scale.has_value());
}

TEST_F(ZoneDrawingTest, AZoneAtTheBaseScaleIsAddedOnlyBesideOthers) {
  view._base_scale = 50;
  prompts.choice_answers = {5};  // 1/50
  add_zone_by_drag();
  EXPECT_TRUE(view._scale_zones.empty());
  view._scale_zones = {make_zone(1000, 1000, 100, 100, 100)};
  prompts.choice_answers = {5};
  add_zone_by_drag();
  ASSERT_EQ(view._scale_zones.size(), 2u);
  EXPECT_DOUBLE_EQ(view._scale_zones[1].scale, 50.0);
  EXPECT_DOUBLE_EQ(view.get_scale_factor(200, 150), 1.0);
  EXPECT_DOUBLE_EQ(view.get_scale_factor(1050, 1050), 2.0);
}

TEST_F(ZoneDrawingTest, CalibrationInsideAZone) {
  struct Case {
    const char* typed;
    double raw;   // drawing distance of the two clicks
    std::optional<int> button;  // answer to the rounding question, if one comes
    double scale;
  };
  const Case cases[] = {
      {"3.6m", 36, std::nullopt, 100.0},       // exactly 1/100
      {"3,000", 30.4, 1, 100.0},               // 1/98.68: rounded on request
      {"3000mm", 30.4, 0, 3000.0 / 30.4},      // measured value kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    view._scale_zones.clear();
    prompts.choices.clear();
    prompts.button_boxes.clear();
    prompts.choice_answers = {0};
    prompts.text_answers = {QString::fromUtf8(c.typed)};
    if (c.button) prompts.button_answers = {*c.button};
    add_zone_by_drag();
    EXPECT_TRUE(view.tools().calibration.active());
    ASSERT_TRUE(view.tools().calibration.zone_rect().has_value());
    // Zoomed in to ten pixels a unit for clicks a tenth of a unit apart.
    view._scale = 10.0;
    click(5, 5);
    click(5 + c.raw, 5);
    view._scale = 1.0;
    EXPECT_FALSE(view.tools().calibration.active());
    EXPECT_FALSE(view.tools().calibration.zone_rect().has_value());
    EXPECT_EQ(prompts.button_boxes.size(), c.button ? 1u : 0u);
    ASSERT_EQ(view._scale_zones.size(), 1u);
    EXPECT_NEAR(view._scale_zones[0].scale, c.scale, 1e-9);
    EXPECT_DOUBLE_EQ(view._scale_zones[0].rect.width, 200.0);
  }
  // The question shows both values and prefers the measured one.
  ASSERT_EQ(prompts.button_boxes.size(), 1u);
  const auto& box = prompts.button_boxes[0];
  EXPECT_EQ(box.title, QStringLiteral("縮尺を適用"));
  EXPECT_EQ(box.default_index, 0);
  ASSERT_EQ(box.buttons.size(), 3u);
  EXPECT_EQ(box.buttons[0].text, QStringLiteral("実測どおり 1/98.684"));
  EXPECT_EQ(box.buttons[1].text, QStringLiteral("標準縮尺 1/100 に丸める"));
  EXPECT_EQ(box.buttons[2].role, QMessageBox::RejectRole);
  EXPECT_EQ(box.text, QStringLiteral("計算結果:\n  図面上: 30.40mm\n  実寸:  3000.00mm (3.000m)\n  実測縮尺:      1/98.684\n"
                                     "  最寄り標準縮尺: 1/100（差 1.33%）\n\n⚠ 標準縮尺に丸めると、この基準線だけで約 40mm の\n"
                                     "  誤差が全計測に乗ります（ベクターPDF等は実測どおりを推奨）。\n\nどちらの縮尺を適用しますか？"));
  // The text question of the last run.
  const auto& asked = prompts.shown[prompts.shown.size() - 2];
  EXPECT_EQ(asked.title, QStringLiteral("実寸入力（ゾーン キャリブレーション）"));
  EXPECT_EQ(asked.text, QStringLiteral("図面上の距離: 30.40mm\n\nこの距離は実寸で何mmですか？\n（例: 3000 = 3m、910 = 910mm）"));
}

TEST_F(ZoneDrawingTest, BadCalibrationsAddNoZone) {
  struct Case {
    const char* typed;
    double raw;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {"3000", 0, "キャリブレーション", "2点が同じ位置です。ゾーンは追加されませんでした。"},
      {"abc", 30, "入力エラー", "数値として解釈できません: abc"},
      {"inf", 30, "入力エラー", "数値として解釈できません: inf"},
      {"-5", 30, "入力エラー", "正の数値を入力してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    prompts.shown.clear();
    prompts.choice_answers = {0};
    prompts.text_answers = {QString::fromUtf8(c.typed)};
    add_zone_by_drag();
    click(150, 150);
    click(150 + c.raw, 150);
    EXPECT_TRUE(view._scale_zones.empty());
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().title, QString::fromUtf8(c.title));
    EXPECT_EQ(prompts.shown.back().text, QString::fromUtf8(c.text));
  }
  // Escape during the clicks forgets the zone.
  prompts.choice_answers = {0};
  add_zone_by_drag();
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_FALSE(view.tools().calibration.zone_rect().has_value());
  EXPECT_FALSE(view.tools().calibration.active());
}

TEST_F(ZoneDrawingTest, TheCautionTextNamesTheAppliedScales) {
  EXPECT_EQ(view.scale_reading_note(), "");
  view._scale_zones = {make_zone(0, 0, 10, 10, 100), make_zone(0, 0, 5, 5, 0.5, 200), make_zone(20, 0, 5, 5, 100)};
  const std::string note = view.scale_reading_note();
  EXPECT_EQ(note.rfind("※ 縮尺は読取適用値（1/100・換算 ×0.5（図面記載 1/200））です。", 0), 0u) << note;
  EXPECT_EQ(note.find("※ 記載寸法適用"), std::string::npos);
}

TEST_F(ZoneDrawingTest, AnOlderToastsTimerLeavesANewerToast) {
  view.overlays().show_toast(QStringLiteral("first"), 20);
  view.overlays().show_toast(QStringLiteral("second"), 60'000);
  spin(80);
  EXPECT_EQ(toast(), QStringLiteral("second"));
  view.overlays().show_toast(QStringLiteral("third"), 10);
  spin(80);
  EXPECT_EQ(toast(), QString());
}

TEST_F(ZoneDrawingTest, EdgeLengthsFollowTheAreaUnit) {
  const std::pair<int, std::pair<double, const char*>> cases[] = {
      {0, {1.0, "mm"}}, {1, {1000.0, "m"}}, {2, {10.0, "cm"}}, {3, {1000.0, "m"}}};
  for (const auto& [idx, want] : cases) {
    view.overlays().labels().set_length_unit_from_area_index(idx);
    EXPECT_DOUBLE_EQ(view._length_unit_divisor, want.first) << idx;
    EXPECT_EQ(view._length_unit_suffix, want.second) << idx;
  }
}

TEST_F(ZoneDrawingTest, ZoneFramesArePaintedWithTheirLabels) {
  view._scale_zones = {make_zone(100, 100, 300, 200, 100)};
  view._scale_zones[0].color = {255, 0, 255};
  QImage img(view.size(), QImage::Format_RGB32);
  img.fill(Qt::black);
  view.render(&img);
  // The left edge of the frame runs down x = 100 from y = 300 to 500 on screen.
  int magenta = 0;
  for (int y = 305; y < 495; ++y) {
    const QColor c = img.pixelColor(100, y);
    magenta += (c.red() > 150 && c.blue() > 150 && c.green() < 100) ? 1 : 0;
  }
  EXPECT_GT(magenta, 40);   // dashed: many but not all pixels
  EXPECT_LT(magenta, 190);
  EXPECT_EQ(CanvasOverlays::zone_paint_label(view._scale_zones[0]), "1/100");
}

// A zone wider than the view, as the whole-drawing zone after a load: its
// label, the one place the applied scale is written, stays in the part of
// the zone that is seen.
TEST_F(ZoneDrawingTest, AZoneWiderThanTheViewKeepsItsLabelInSight) {
  view._scale_zones = {make_zone(-2000, -100, 4000, 1100, 1, 100)};  // beyond every edge
  view._base_scale = 1;
  QImage img(view.size(), QImage::Format_RGB32);
  img.fill(Qt::black);
  view.render(&img);
  if (const QByteArray shot = qgetenv("KORVANE_SHOT"); !shot.isEmpty()) img.save(QString::fromLocal8Bit(shot));
  // The label's colour in the band of its first line, at the canvas's left.
  int label = 0, leftmost = img.width();
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 200 && c.green() > 150 && c.green() < 230 && c.blue() < 120) {
        ++label;
        leftmost = std::min(leftmost, x);
      }
    }
  }
  EXPECT_GT(label, 100) << "the zone's label is not on the canvas";
  EXPECT_LT(leftmost, 40);
}

}  // namespace
}  // namespace korvane
