// The zone panel and the scale application on the window: base scale,
// clearing, deleting and editing zones, the whole-drawing zone of an applied
// scale, and the confirmation dialog's accept, reject and closing.
#include "ui/dialogs/scale_confirm_dialog.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"
#include "support/manual_shapes.h"
#include "support/scale_zone_fixtures.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/scale_zone_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

namespace korvane {
namespace {

using testing::WindowTest;

using testing::make_zone;

// The room's closed outline as a figure of the canvas (area in drawing units²).
EntityPtr the_region(DrawingView& v) {
  // Returns the first LWPOLYLINE the view holds. If there is none, it builds a rectangle from the
  // drawing's extent and adds it, so a second call finds that same figure here instead of adding
  // another.
  for (const EntityPtr& e : v.entities) {
    if (e->entity_type == "LWPOLYLINE") return e;
  }
  // The extent starts at 0 and only grows, so the rectangle runs from the origin to the largest x
  // and y. That fits a room whose lower left corner is at (0, 0); a drawing that starts elsewhere
  // would get too large an area. For the 45 × 40 room this gives 45 · 40 = 1800.
  double w = 0, h = 0;
  for (const EntityPtr& e : v.entities) {
    for (const PointF& p : e->points) {
      w = std::max(w, p.x);
      h = std::max(h, p.y);
    }
  }
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 9000);
  e->points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  e->area = w * h;
  e->centroid = {w / 2, h / 2};
  // The view keeps the figure, so its entity list is one longer after the first call that gets
  // this far. A test that counts entities has to allow for that.
  v.entities.push_back(e);
  return e;
}

// Fixture for tests that change zones through the controller or the panel's own widgets and then
// compare the view's zone list with the panel's row texts.
class ScaleZonePanelTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The skip setting is static and so does not belong to one window. It is put back here, so
    // that a test that expects the dialog does not depend on what ran before it.
    ScaleConfirmDialog::set_skip(false);
  }
  DrawingView& view() { return *window->_view; }
  QStringList rows() { return window->scale_zones().panel()->row_texts(); }
};

// The factor of a figure is its zone's scale divided by the base scale, and areas take it squared.
// Zone 100 over base 50 gives ×2: 1800 mm² · 4 = 7200 mm² = 0.0072 m². Over base 100 it is ×1,
// which leaves 0.0018 m². The part in brackets names the zone's scale and stays 1/100 throughout.
TEST_F(ScaleZonePanelTest, TheBaseScaleDividesEveryZoneFactor) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(45, 40))));
  // A 4.5 m × 4.0 m room drawn at 1/100 in paper millimetres.
  const EntityPtr region = the_region(view());
  ASSERT_TRUE(region);
  ASSERT_DOUBLE_EQ(region->area, 1800.0);
  view()._scale_zones = {make_zone(-10, -10, 100, 100, 100)};
  ASSERT_EQ(window->scale_zones().panel()->base_scale_combo()->currentText(), QStringLiteral("1/50"));
  EXPECT_DOUBLE_EQ(view().get_scale_factor_for_entity(*region), 2.0);
  EXPECT_EQ(view()._area_label_text(*region), "0.0072m² [1/100]");
  // The answer has to be queued before the index changes, because the question comes up while
  // setCurrentIndex is still running.
  prompts.answers = {QMessageBox::Yes};  // the zones' factors change: asked first
  window->scale_zones().panel()->base_scale_combo()->setCurrentIndex(window->scale_zones().panel()->base_scale_combo()->findData(100));
  EXPECT_DOUBLE_EQ(view()._base_scale, 100.0);
  EXPECT_DOUBLE_EQ(view().get_scale_factor_for_entity(*region), 1.0);
  EXPECT_EQ(view()._area_label_text(*region), "0.0018m² [1/100]");
  EXPECT_EQ(rows(), QStringList{QStringLiteral("■ Zone 1: 1/100")});

  // The same room with the scale applied as the whole-drawing zone.
  window->scale_zones()._apply_detected_scale_as_zone(100);
  // Applying has already written the zone and the base scale to the view; the panel is read only
  // after this second step. With base 1 the factor is ×100, so 1800 mm² · 10,000 = 18 m².
  window->scale_zones()._after_scale_applied();
  EXPECT_EQ(window->scale_zones().panel()->base_scale_combo()->currentText(), QStringLiteral("1/1"));
  EXPECT_EQ(view()._area_label_text(*region), "18.0000m² [1/100]");
}

// A zone dragged on the canvas in the manual mode is no line edit: the edit
// counter stays, the status keeps to the manual mode, the panel lists the
// zone and the project counts as changed.
TEST_F(ScaleZonePanelTest, AZoneDrawnInTheManualModeIsNoLineEdit) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(45, 40))));
  // Loading a drawing can leave the modeless scale confirmation open, so it is closed before the
  // canvas gets mouse events.
  window->scale_zones()._close_scale_confirm_dialog();
  window->show();
  window->modes()._switch_mode(AppMode::MANUAL);
  // Cleared only after the load and the mode switch, so that the changed state checked at the end
  // can come from the new zone alone.
  window->project().set_unsaved(false);
  const int edits = window->undo().edit_change_count();
  // The load may already have made a zone of its own, so the test counts from here and not from
  // zero.
  const std::size_t zones = view()._scale_zones.size();

  window->scale_zones().panel()->add_zone_button()->click();
  // Turns drawing coordinates into the widget pixels that QTest expects, using the view's current
  // zoom and offset. It rounds to the nearest pixel, where a plain cast would cut towards zero.
  auto at = [&](double x, double y) {
    const PointF p = view()._to_screen(x, y);
    return QPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  };
  // Queued ahead of the drag, since the zone has to be in the list as soon as the release returns.
  prompts.choice_answers = {6};  // 1/100
  QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, at(0, 0));
  QTest::mouseMove(&view(), at(30, 30));
  QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, at(30, 30));
  ASSERT_EQ(view()._scale_zones.size(), zones + 1);
  EXPECT_EQ(window->undo().edit_change_count(), edits);
  EXPECT_FALSE(status().startsWith(QStringLiteral("編集モード"))) << status().toStdString();
  EXPECT_EQ(rows().size(), static_cast<int>(zones + 1));
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_EQ(view().app_mode, AppMode::MANUAL);
}

// Clearing asks only when there is something to clear, and the question gives the number of zones.
// いいえ leaves the three zones as they are; はい empties the list and the panel shows its placeholder
// row.
TEST_F(ScaleZonePanelTest, ClearingAllZonesAsksFirst) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(4))));
  prompts.shown.clear();
  window->scale_zones()._on_clear_scale_zones();  // no zones: no question
  EXPECT_TRUE(prompts.shown.empty());

  view()._scale_zones = {make_zone(0, 0, 100, 100, 100), make_zone(200, 0, 100, 100, 200), make_zone(400, 0, 100, 100, 50)};
  prompts.answers = {QMessageBox::No};
  window->scale_zones()._on_clear_scale_zones();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("スケールゾーンクリア"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("全てのスケールゾーン（3件）を削除しますか？"));
  EXPECT_EQ(view()._scale_zones.size(), 3u);

  // Applying a scale replaces the three zones by one over the whole drawing and sets the base
  // scale to 1. The clearing below therefore starts from one zone with base 1, and with no zone
  // left the factor at any point is 1.
  window->scale_zones()._apply_detected_scale_as_zone(200);
  window->scale_zones()._after_scale_applied();
  prompts.answers = {QMessageBox::Yes};
  window->scale_zones()._on_clear_scale_zones();
  EXPECT_TRUE(view()._scale_zones.empty());
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  EXPECT_DOUBLE_EQ(view().get_scale_factor(50, 50), 1.0);
  EXPECT_EQ(rows(), QStringList{QStringLiteral("ゾーンなし（自動検出またはキャリブレーションで設定）")});
}

// Zones are addressed by their index from 0 but shown to the user from 1, so index 1 is "Zone 2"
// in the question and in the status. The third zone has scale 0.5 and printed scale 200: its row
// shows the printed scale first and the conversion after it.
TEST_F(ScaleZonePanelTest, DeletingAZoneRenumbersTheRows) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(4))));
  view()._scale_zones = {make_zone(0, 0, 100, 100, 100), make_zone(200, 0, 100, 100, 200), make_zone(400, 0, 100, 100, 0.5, 200)};
  // The zones were written straight into the view's list, so the rows are rebuilt here before they
  // are read.
  window->scale_zones()._update_scale_zone_list();
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("■ Zone 1: 1/100"), QStringLiteral("■ Zone 2: 1/200"),
                                 QStringLiteral("■ Zone 3: 1/200（計測の換算 ×0.5）")}));
  prompts.shown.clear();
  prompts.answers = {QMessageBox::No};
  window->scale_zones()._delete_scale_zone(1);
  EXPECT_EQ(view()._scale_zones.size(), 3u);
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("ゾーン削除"));
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("Zone 2 (1/200) を削除しますか？"));

  // Through the row's own button, which goes away with the list it belongs to.
  prompts.answers = {QMessageBox::Yes};
  // The search goes through every row of the container, and the tooltip alone does not tell one
  // row from another. The button wanted is the one whose parent is the widget at layout position
  // 1, the second row.
  auto buttons = window->scale_zones().panel()->zone_container()->findChildren<QPushButton*>();
  QPushButton* delete_second = nullptr;
  for (QPushButton* b : buttons) {
    if (b->toolTip() == QStringLiteral("このゾーンを削除") && b->parentWidget() ==
        window->scale_zones().panel()->zone_container_layout()->itemAt(1)->widget())
      delete_second = b;
  }
  ASSERT_NE(delete_second, nullptr);
  delete_second->click();
  // No event loop runs in the test, so deletions put off with deleteLater are carried out here by
  // hand. The row cannot be destroyed during the click, because its button is still sending the
  // signal. The pointers collected above must not be used after this line.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(view()._scale_zones.size(), 2u);
  // The former third zone has moved up to index 1 with its scale of 0.5 unchanged; only its number
  // in the row differs.
  EXPECT_DOUBLE_EQ(view()._scale_zones[1].scale, 0.5);
  EXPECT_EQ(rows(), (QStringList{QStringLiteral("■ Zone 1: 1/100"), QStringLiteral("■ Zone 2: 1/200（計測の換算 ×0.5）")}));
  EXPECT_EQ(status(), QStringLiteral("Zone 2 を削除しました"));
  window->scale_zones()._delete_scale_zone(5);  // outside the list: nothing
  EXPECT_EQ(view()._scale_zones.size(), 2u);
}

// What an edit writes depends on the zones present. With a main zone of ×1, editing that zone
// changes only its printed scale, and a layer zone gets its own scale divided by the main printed
// scale. Without such a main zone, the chosen value becomes the zone's scale itself.
TEST_F(ScaleZonePanelTest, EditingZones) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(4))));
  // A real-size JWW drawing: main zone ×1 printed 1/100, a layer drawn at 1/50.
  view()._scale_zones = {make_zone(-100, -100, 1000, 400, 1, 100), make_zone(0, 0, 100, 100, 0.5, 50),
                         make_zone(200, 0, 100, 100, 0.37, 50)};
  view()._base_scale = 1;
  prompts.choice_answers = {6};  // 1/200
  window->scale_zones()._edit_scale_zone(0);
  ASSERT_FALSE(prompts.choices.empty());
  // This refers to an entry of the recorded choices, which the next edit adds to. It is read only
  // before that edit; later checks call back() afresh.
  const auto& c = prompts.choices.back();
  EXPECT_EQ(c.title, QStringLiteral("Zone 1 の縮尺変更"));
  EXPECT_EQ(c.items[c.current], QStringLiteral("1/100"));
  EXPECT_TRUE(c.label.startsWith(QStringLiteral("図面記載の縮尺（表示用）を選択してください（現在: 1/100）\n"
                                                "※ 座標は実寸 mm＝計測の換算 ×1 は変わりません。")));
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 1.0);
  EXPECT_EQ(view()._scale_zones[0].print_scale, std::optional<double>(200.0));
  // The zone had 0.5 = 50 / 100, its own printed scale over the main one. With the main zone at
  // 1/200 the same relation gives 50 / 200 = 0.25.
  EXPECT_DOUBLE_EQ(view()._scale_zones[1].scale, 0.25);  // follows the main scale
  // 0.37 is not 50 / 100, so this zone was not derived from the main scale, and a change of the
  // main zone must leave it alone.
  EXPECT_DOUBLE_EQ(view()._scale_zones[2].scale, 0.37);  // set another way: kept
  EXPECT_EQ(status(), QStringLiteral("Zone 1 の図面記載の縮尺を 1/200 に変更しました（計測の換算 ×1 のまま）"));
  EXPECT_EQ(rows()[0], QStringLiteral("■ Zone 1: 1/200（座標は実寸・計測の換算 ×1）"));

  // A layer zone under that main zone: 1/100 over main 1/200 is ×0.5.
  prompts.choice_answers = {5};
  window->scale_zones()._edit_scale_zone(1);
  EXPECT_EQ(prompts.choices.back().items[5], QStringLiteral("1/100（計測の換算 ×0.5）"));
  EXPECT_DOUBLE_EQ(view()._scale_zones[1].scale, 0.5);
  EXPECT_EQ(view()._scale_zones[1].print_scale, std::optional<double>(100.0));
  EXPECT_EQ(status(), QStringLiteral("Zone 2 の縮尺を 1/100（計測の換算 ×0.5） に変更しました"));

  // The main zone to 1/1: its printed scale goes.
  prompts.choice_answers = {0};
  window->scale_zones()._edit_scale_zone(0);
  // 1/1 says the same as the zone's scale of 1, so no separate printed scale is stored.
  EXPECT_FALSE(view()._scale_zones[0].print_scale.has_value());

  // Cancel changes nothing.
  prompts.choice_answers = {std::nullopt};
  window->scale_zones()._edit_scale_zone(2);
  EXPECT_DOUBLE_EQ(view()._scale_zones[2].scale, 0.37);

  // No main zone: a hand-placed zone set to 1/200.
  view()._scale_zones = {make_zone(0, 0, 100, 100, 100, 30)};
  view()._base_scale = 50;
  prompts.choice_answers = {6};
  window->scale_zones()._edit_scale_zone(0);
  EXPECT_EQ(prompts.choices.back().label, QStringLiteral("新しい縮尺を選択してください（現在: 1/100）"));
  EXPECT_EQ(prompts.choices.back().current, 5);
  // The stored scale is the plain 200, not 200 / 50. The base scale comes in only when a factor is
  // asked for.
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 200.0);
  EXPECT_FALSE(view()._scale_zones[0].print_scale.has_value());
  EXPECT_EQ(status(), QStringLiteral("Zone 1 の縮尺を 1/200 に変更しました"));
}

// Each way of changing a scale must bring both totals up to date without a further call from the
// test. The square is 1,000,000 mm² and the distance 1000 mm at ×1, so a factor f should show f²
// m² and f m.
TEST_F(ScaleZonePanelTest, EveryScaleChangeRebuildsTheManualAndDistanceTables) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(1000, 1000))));
  // A 1000 × 1000 traced square and a 1000-unit distance inside one zone of 1/100.
  view()._scale_zones = {make_zone(-100, -100, 3000, 3000, 100)};
  view()._manual_shapes = {testing::closed_rect_shape(0, 0, 0, 1000, 1000)};
  auto g = std::make_shared<DistanceGroup>();
  g->name = "計測1";
  DistanceSegment seg;
  seg.p1 = {0, 0};
  seg.p2 = {1000, 0};
  // The length is stored as drawn, without a zone factor; the total shown below applies the
  // factor. That is why the same segment can read 1, 2 and 4 m in turn.
  seg.dist_mm = 1000;
  seg.label = "計測1-A";
  g->segments = {seg};
  // The total is worked out from the segments, so this has to come after they are set.
  g->recompute_total();
  view()._dist_groups = {g};
  window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2
  window->distance().widgets()._dist_unit_combo->setCurrentIndex(1);    // m
  // Reads both totals in one string, so each step checks the squared and the linear factor after
  // the same change.
  auto shown = [&] {
    return window->manual().widgets()._lbl_manual_total->text() + QStringLiteral(" | ") + window->distance().widgets()._lbl_dist_total->text();
  };
  // A base scale change under zones asks first: the user agrees.
  prompts.answers = {QMessageBox::Yes};
  window->scale_zones().panel()->base_scale_combo()->setCurrentIndex(window->scale_zones().panel()->base_scale_combo()->findData(100));  // ×1
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 1.00 m2 | 総合計: 1.000 m"));

  prompts.answers = {QMessageBox::Yes};
  window->scale_zones().panel()->base_scale_combo()->setCurrentIndex(window->scale_zones().panel()->base_scale_combo()->findData(50));  // ×2
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 4.00 m2 | 総合計: 2.000 m"));

  prompts.choice_answers = {6};  // 1/200 over base 1/50: ×4
  window->scale_zones()._edit_scale_zone(0);
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 16.00 m2 | 総合計: 4.000 m"));

  prompts.answers = {QMessageBox::Yes};
  // The base scale is still 50 here, yet the factor becomes 1 and not 1/50: outside a zone the
  // base scale is not divided in.
  window->scale_zones()._delete_scale_zone(0);  // no zone: ×1
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 1.00 m2 | 総合計: 1.000 m"));

  view()._scale_zones = {make_zone(-100, -100, 3000, 3000, 150)};
  // A zone written directly into the view does not pass through an edit, so the refresh is called
  // by hand. 150 / 50 = ×3 gives 9 m² and 3 m.
  window->scale_zones()._zone_refresh();
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 9.00 m2 | 総合計: 3.000 m"));
  prompts.answers = {QMessageBox::Yes};
  window->scale_zones()._on_clear_scale_zones();
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 1.00 m2 | 総合計: 1.000 m"));

  // A confirmed scale applied as the whole-drawing zone: ×100.
  window->scale_zones()._apply_detected_scale_as_zone(100);
  window->scale_zones()._after_scale_applied();
  EXPECT_EQ(shown(), QStringLiteral("合計面積: 10,000.00 m2 | 総合計: 100.000 m"));
}

// "✏" opens on the zone's own value, also one the list lacks; an OK to
// look changes nothing.
TEST_F(ScaleZonePanelTest, AnOkToLookKeepsTheZone) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(4))));
  struct Case {
    ScaleZone zone;
    const char* shown;
  };
  const Case cases[] = {
      {make_zone(0, 0, 100, 100, 150), "1/150（現在のまま）"},
      {make_zone(0, 0, 100, 100, 100), "1/100"},
      {make_zone(-100, -100, 1000, 400, 1), "未設定（現在のまま）"},  // a real-size main zone, no printed scale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    view()._scale_zones = {c.zone};
    // A zone of scale 1 is tried over base 1, as a real-size drawing has it; the other two are
    // tried over base 50.
    view()._base_scale = c.zone.scale == 1 ? 1 : 50;
    // Only the view's copy loses its printed scale. The case itself stays as built, which is why
    // the last check of the loop picks the expected value by the scale again.
    if (c.zone.scale == 1) view()._scale_zones[0].print_scale = std::nullopt;
    prompts.choice_answers.clear();  // OK on the preselected entry
    window->scale_zones()._edit_scale_zone(0);
    ASSERT_FALSE(prompts.choices.empty());
    const auto& shown = prompts.choices.back();
    EXPECT_EQ(shown.items[shown.current], QString::fromUtf8(c.shown));
    EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, c.zone.scale);
    EXPECT_EQ(view()._scale_zones[0].print_scale, c.zone.scale == 1 ? std::nullopt : c.zone.print_scale);
  }
  // The 1/150 entry sits in order between 1/100 and 1/200.
  view()._scale_zones = {make_zone(0, 0, 100, 100, 150)};
  view()._base_scale = 50;
  window->scale_zones()._edit_scale_zone(0);
  const auto& items = prompts.choices.back().items;
  const int at = prompts.choices.back().current;
  // 150 is not one of the fixed entries, so it is put in for this zone only. Its place by value
  // matters, since a list with it at the end would still preselect it correctly.
  EXPECT_EQ(items[at - 1], QStringLiteral("1/100"));
  EXPECT_EQ(items[at + 1], QStringLiteral("1/200"));
}

// A base scale change under applied zones says what it does to lengths and
// areas first; いいえ keeps everything.
TEST_F(ScaleZonePanelTest, ABaseScaleChangeUnderZonesAsksFirst) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(45, 40))));
  const EntityPtr region = the_region(view());
  window->scale_zones()._apply_detected_scale_as_zone(100);
  window->scale_zones()._after_scale_applied();
  ASSERT_EQ(window->scale_zones().panel()->base_scale_combo()->currentText(), QStringLiteral("1/1"));
  ASSERT_EQ(view()._area_label_text(*region), "18.0000m² [1/100]");
  prompts.shown.clear();

  prompts.answers = {QMessageBox::No};
  window->scale_zones().panel()->base_scale_combo()->setCurrentIndex(window->scale_zones().panel()->base_scale_combo()->findData(100));
  // The combo already shows 1/100 when the question appears and has to be put back after いいえ.
  // Exactly one prompt means that putting it back does not ask a second time.
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("基準縮尺の変更"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("基準縮尺を 1/1 から 1/100 に変えると、縮尺ゾーン 1件 の中の計測がすべて換算し直されます。\n"
                           "  長さ: 1/100 倍\n  面積: 1/10000 倍\n\n"
                           "縮尺ゾーンは図面の縮尺をすでに反映しています（例: 1/100 のゾーンは長さ ×100）。\n"
                           "図面の縮尺を直すときは、基準縮尺ではなくゾーンの ✏ かキャリブレーション（📏）を使ってください。\n\n"
                           "基準縮尺を変更しますか？"));
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  EXPECT_EQ(window->scale_zones().panel()->base_scale_combo()->currentText(), QStringLiteral("1/1"));
  EXPECT_EQ(view()._area_label_text(*region), "18.0000m² [1/100]");
  EXPECT_EQ(status(), QStringLiteral("基準縮尺の変更を取りやめました（1/1 のまま）"));

  prompts.answers = {QMessageBox::Yes};
  window->scale_zones().panel()->base_scale_combo()->setCurrentIndex(window->scale_zones().panel()->base_scale_combo()->findData(100));
  // The factor falls from 100 / 1 to 100 / 100. Lengths shrink to 1/100 and areas to 1/10000, as
  // the question announced: 18 m² becomes 0.0018 m².
  EXPECT_DOUBLE_EQ(view()._base_scale, 100.0);
  EXPECT_EQ(view()._area_label_text(*region), "0.0018m² [1/100]");
}

// The new zone replaces the ones before it and reaches past the drawing's extent by a tenth of its
// width and height on each side. The lines span 1000 × 500, so the margins are 100 and 50, and the
// zone runs from (-100, -50) to (1100, 550).
TEST_F(ScaleZonePanelTest, ApplyingAScaleCoversTheDrawingWithAWidenedZone) {
  using testing::dxf_line;
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_of(dxf_line(0, 0, 1000, 0) +
                                                                               dxf_line(1000, 0, 1000, 500) +
                                                                               dxf_line(0, 500, 300, 200)))));
  view()._scale_zones = {make_zone(0, 0, 10, 10, 30), make_zone(0, 0, 20, 20, 40)};
  window->scale_zones()._apply_detected_scale_as_zone(100, 100.0);
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  // Refers into the zone list, which the next apply replaces, so it is not read after that call.
  const ScaleZone& z = view()._scale_zones[0];
  EXPECT_DOUBLE_EQ(z.rect.x, -100.0);
  EXPECT_DOUBLE_EQ(z.rect.y, -50.0);
  EXPECT_DOUBLE_EQ(z.rect.x + z.rect.width, 1100.0);
  EXPECT_DOUBLE_EQ(z.rect.y + z.rect.height, 550.0);
  EXPECT_DOUBLE_EQ(z.scale, 100.0);
  EXPECT_FALSE(z.print_scale.has_value());  // the same as the scale
  EXPECT_EQ(z.color, (Color{100, 200, 255}));
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  window->scale_zones()._apply_detected_scale_as_zone(1, 200.0);
  EXPECT_EQ(view()._scale_zones[0].print_scale, std::optional<double>(200.0));

  // No vertex at all: only the base scale changes.
  for (const EntityPtr& e : view().entities) e->deleted = true;
  window->scale_zones()._apply_detected_scale_as_zone(200);
  EXPECT_DOUBLE_EQ(view()._base_scale, 200.0);
  EXPECT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 1.0);
}

// The dialog does not block: the test opens it, works its widgets and reads the result from the
// view. The three ways out differ. Accepting applies the chosen scale, the close box keeps the
// zones and writes a status, and closing by the controller writes nothing.
TEST_F(ScaleZonePanelTest, TheConfirmationDialogAppliesOrKeepsTheScale) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("room.dxf"), testing::dxf_room(45, 40))));
  ScaleDetectionResult r;
  r.detected_scale = 200;
  r.confidence = 0.9;
  r.method = "filename";
  ScaleConfirmDialog* dlg = window->scale_zones()._open_scale_confirm_dialog(r);
  ASSERT_EQ(dlg, window->scale_zones().confirm_dialog());
  EXPECT_EQ(dlg->parentWidget(), window.get());
  // The choice differs from the detected 200, so the zone below shows that the user's scale is
  // applied and not the detected one.
  dlg->scale_combo()->setCurrentIndex(dlg->scale_combo()->findData(100));
  dlg->accept_button()->click();
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 100.0);
  EXPECT_DOUBLE_EQ(view()._base_scale, 1.0);
  EXPECT_EQ(status(), QStringLiteral("縮尺確定: 1 / 100（計測の換算 ×100）"));
  EXPECT_EQ(QString::fromStdString(view()._toast_text), QStringLiteral("✅ 縮尺を反映しました: 1/100"));
  EXPECT_EQ(view()._area_label_text(*the_region(view())), "18.0000m² [1/100]");
  EXPECT_EQ(rows(), QStringList{QStringLiteral("■ Zone 1: 1/100")});

  // A new dialog replaces it; its close box keeps the zones and says so.
  ScaleConfirmDialog* second = window->scale_zones()._open_scale_confirm_dialog(r);
  second->close();
  EXPECT_EQ(status(), QStringLiteral("縮尺: 自動認識の暫定値のまま（縮尺ゾーンパネルでいつでも変更できます）"));
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 100.0);

  // Closing without a decision writes nothing.
  window->scale_zones()._open_scale_confirm_dialog(r);
  // A marker text: if the closing below wrote any status, it would be overwritten.
  window->window_status(QStringLiteral("before"));
  window->scale_zones()._close_scale_confirm_dialog();
  EXPECT_EQ(window->scale_zones().confirm_dialog(), nullptr);
  EXPECT_EQ(status(), QStringLiteral("before"));
}

TEST_F(ScaleZonePanelTest, ALoadThatOpensNoDialogClosesTheOpenOne) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plan_1-200_a.dxf"), testing::dxf_squares(4))));
  // A QPointer turns null when its dialog is destroyed, so the check at the end can tell a deleted
  // dialog from one that is merely hidden.
  QPointer<ScaleConfirmDialog> first = window->scale_zones().confirm_dialog();
  ASSERT_TRUE(first);
  // A load whose road opens no dialog (here: a project restore's).
  window->project().set_restoring(true);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("plan_1-50_b.dxf"), testing::dxf_squares(2))));
  window->project().set_restoring(false);
  // Carries out a deletion put off with deleteLater, which would otherwise wait for an event loop
  // that does not run here.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(first);
  EXPECT_EQ(window->scale_zones().confirm_dialog(), nullptr);
  ASSERT_EQ(view()._scale_zones.size(), 1u);
  // Leaving out the dialog does not leave out the scale: the second drawing, with 1-50 in its
  // name, still gets its own zone in place of the first drawing's.
  EXPECT_DOUBLE_EQ(view()._scale_zones[0].scale, 50.0);
}

}  // namespace
}  // namespace korvane
