// The measure purpose on the window: the two combos, the setter, the banner
// after a plan drawing opens under glass or sash, and the AI bulk button.
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace korvane::testing {
namespace {

// Checks that the measure purpose stays the same in the places that hold it: the view, the measure
// combo, the manual combo and the stored setting. A change comes in through
// `_set_measure_purpose`, through either combo, or through opening a plan drawing, and the AI
// button's text and enabled state follow it. Opening a plan under glass or sash switches to
// unspecified and shows a banner that can take the switch back. The setting is read through a
// fresh store each time, so a test sees what was saved and not what the window remembers.
QString stored_purpose() {
  return SettingsStore(SettingsScope::Program).value(QStringLiteral("measure_purpose")).toString();
}

// Finds a button of the banner by its exact label and gives null when none has it, so the text
// passed in must match the label character for character.
QPushButton* banner_button(MainWindow& w, const QString& text) {
  for (QPushButton* b : w.measure().widgets()._purpose_nudge->findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

TEST_F(WindowTest, AnUnknownPurposeIsUnspecifiedEverywhere) {
  MainWindow& w = *window;
  // Starts from glass. From unspecified, the fallback below would have nothing to change and the
  // checks would prove nothing.
  w.manual().widgets()._manual_purpose_combo->setCurrentIndex(1);
  ASSERT_EQ(w.measure().widgets()._meas_purpose_combo->currentIndex(), 1);
  w.purpose()._set_measure_purpose(QStringLiteral("roof"), QString());
  EXPECT_EQ(w._view->_measure_purpose, "unspecified");
  EXPECT_EQ(w.measure().widgets()._meas_purpose_combo->currentIndex(), 0);
  EXPECT_EQ(w.manual().widgets()._manual_purpose_combo->currentIndex(), 0);
  // The fallback is what gets saved, not the unknown word, so the next start does not meet it
  // again.
  EXPECT_EQ(stored_purpose(), QStringLiteral("unspecified"));
  EXPECT_EQ(status(), QStringLiteral("🎯 計測目的を「未指定」に切替えました"));
  EXPECT_FALSE(w.ai_suggest().widgets().suggest_btn->isEnabled());
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🤖 AI提案（要 Purpose 指定）"));
}

TEST_F(WindowTest, TheManualComboMovesTheMeasureComboWithoutASecondCall) {
  MainWindow& w = *window;
  // The entries are unspecified, glass, sash and structure at indexes 0 to 3; the tests below
  // choose by these numbers.
  EXPECT_EQ(w.manual().widgets()._manual_purpose_combo->count(), 4);
  EXPECT_EQ(w.manual().widgets()._manual_purpose_combo->itemData(3).toString(), QStringLiteral("structure"));
  // The spy has to exist before the manual combo changes, or it would miss a signal. With the
  // signals left on, moving one combo would call the setter again through the other.
  QSignalSpy measure_slot(w.measure().widgets()._meas_purpose_combo, &QComboBox::currentIndexChanged);
  w.manual().widgets()._manual_purpose_combo->setCurrentIndex(2);
  EXPECT_EQ(w.measure().widgets()._meas_purpose_combo->currentText(), QStringLiteral("サッシ"));
  EXPECT_EQ(measure_slot.count(), 0);  // moved with its signals blocked
  EXPECT_EQ(w._view->_measure_purpose, "sash");
  // The sash unit combo can be used only under sash; the switch to structure further down disables
  // it again.
  EXPECT_TRUE(w.measure().widgets()._sash_unit_combo->isEnabled());
  EXPECT_EQ(stored_purpose(), QStringLiteral("sash"));
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🤖 サッシを一括認識"));
  EXPECT_TRUE(w.ai_suggest().widgets().suggest_btn->isEnabled());
  // Only the beginning and the end of the tooltip are compared, so the text between them may
  // change without breaking this test.
  EXPECT_TRUE(w.ai_suggest().widgets().suggest_btn->toolTip().startsWith(
      QStringLiteral("サッシ Purpose の学習データから類似形状を一括選択します\n\n● 学習データ 10 件以上で動作\n")));
  EXPECT_TRUE(w.ai_suggest().widgets().suggest_btn->toolTip().endsWith(QStringLiteral("━\n⚡ Ollama 不要: ローカル統計で基本動作\n🟢 Ollama があれば更に精度UP")));
  // The measure combo moves the manual one the same way.
  QSignalSpy manual_slot(w.manual().widgets()._manual_purpose_combo, &QComboBox::currentIndexChanged);
  w.measure().widgets()._meas_purpose_combo->setCurrentIndex(3);
  EXPECT_EQ(w.manual().widgets()._manual_purpose_combo->currentIndex(), 3);
  EXPECT_EQ(manual_slot.count(), 0);
  EXPECT_FALSE(w.measure().widgets()._sash_unit_combo->isEnabled());
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🤖 構造物を一括認識"));
  // The next start restores it in both combos.
  window = std::make_unique<MainWindow>();
  // The assignment destroyed the old window, so `w` and its widgets may no longer be used. The new
  // window can know index 3 only from the stored setting.
  EXPECT_EQ(window->manual().widgets()._manual_purpose_combo->currentIndex(), 3);
  EXPECT_EQ(window->_view->_measure_purpose, "structure");
}

TEST_F(WindowTest, APlanDrawingSwitchesSashToUnspecifiedWithAnUndoBanner) {
  MainWindow& w = *window;
  w.purpose()._set_measure_purpose(QStringLiteral("sash"), QString());
  // The file name marks the drawing as a plan. The same room saved under an elevation name causes
  // no switch in the next test.
  const QString plan = write(QStringLiteral("1F平面図.dxf"), dxf_room(4000, 3000));
  ASSERT_TRUE(w.drawing_open()._load_dxf(plan, true));
  EXPECT_EQ(w._view->_measure_purpose, "unspecified");
  EXPECT_EQ(w.measure().widgets()._meas_purpose_combo->currentText(), QStringLiteral("未指定"));
  // The automatic switch is saved like one made by hand.
  EXPECT_EQ(stored_purpose(), QStringLiteral("unspecified"));
  EXPECT_FALSE(w.measure().widgets()._purpose_nudge->isHidden());
  EXPECT_EQ(w.measure().widgets()._purpose_nudge_label->text(),
            QStringLiteral(
                "💡 平面図のため、計測目的を「サッシ」→『未指定』に自動で切り替えました（部屋・一般図形の計測に最適）。"
                "立面のサッシを測る場合は［元に戻す］を押してください。"));
  // The path is recorded as soon as the banner appears, before any button is pressed.
  EXPECT_EQ(w.purpose().nudge_dismissed_path(), plan);

  // Undo returns to the purpose kept from before the switch, saves it and hides the banner. The
  // recorded path stays.
  banner_button(w, QStringLiteral("元に戻す"))->click();
  EXPECT_EQ(w._view->_measure_purpose, "sash");
  EXPECT_EQ(stored_purpose(), QStringLiteral("sash"));
  EXPECT_TRUE(w.measure().widgets()._purpose_nudge->isHidden());
  EXPECT_EQ(status(), QStringLiteral("🎯 計測目的を「サッシ」に戻しました"));
  EXPECT_EQ(w.purpose().nudge_dismissed_path(), plan);

  // The close button keeps the purpose it finds.
  ASSERT_TRUE(w.drawing_open()._load_dxf(plan, true));
  // Sash is active again, so opening the same plan switches once more. The recorded path does not
  // hold that back.
  EXPECT_FALSE(w.measure().widgets()._purpose_nudge->isHidden());
  // Clears the path so that the check after the click shows the close button recording it by
  // itself.
  w.purpose().forget_nudge_dismissal();
  banner_button(w, QStringLiteral("×"))->click();
  EXPECT_TRUE(w.measure().widgets()._purpose_nudge->isHidden());
  EXPECT_EQ(w._view->_measure_purpose, "unspecified");
  EXPECT_EQ(w.purpose().nudge_dismissed_path(), plan);
  // Undo without a kept purpose goes to glass.
  w.purpose().forget_nudge_previous();
  // The previous purpose was just dropped, so there is nothing to return to and glass is the
  // fallback.
  w.purpose()._apply_purpose_nudge();
  EXPECT_EQ(w._view->_measure_purpose, "glass");
  EXPECT_EQ(status(), QStringLiteral("🎯 計測目的を「ガラス」に戻しました"));
}

TEST_F(WindowTest, NoSwitchUnderStructureOrOnAnElevation) {
  MainWindow& w = *window;
  struct Case {
    const char* purpose;
    const char* file;
  };
  // One case for each condition that prevents the switch: structure on a plan, and glass on an
  // elevation. Both files contain the same room, so the name makes the difference.
  for (const Case c : {Case{"structure", "1F平面図.dxf"}, Case{"glass", "南立面図.dxf"}}) {
    w.purpose()._set_measure_purpose(QString::fromUtf8(c.purpose), QString());
    ASSERT_TRUE(w.drawing_open()._load_dxf(write(QString::fromUtf8(c.file), dxf_room(4000, 3000)), true));
    EXPECT_EQ(w._view->_measure_purpose, c.purpose) << c.file;
    EXPECT_EQ(stored_purpose(), QString::fromUtf8(c.purpose));
    EXPECT_TRUE(w.measure().widgets()._purpose_nudge->isHidden()) << c.file;
  }
  // A banner left from a plan goes when the next drawing gives no reason.
  w.purpose()._set_measure_purpose(QStringLiteral("glass"), QString());
  // Glass on a plan does switch, which puts up the banner that the following steps need.
  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("2F平面図.dxf"), dxf_room(4000, 3000)), true));
  EXPECT_FALSE(w.measure().widgets()._purpose_nudge->isHidden());
  // Choosing glass by hand while the banner is up must not hide it; opening the elevation
  // afterwards does.
  w.purpose()._set_measure_purpose(QStringLiteral("glass"), QString());
  EXPECT_FALSE(w.measure().widgets()._purpose_nudge->isHidden());  // glass keeps it
  ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("北立面図.dxf"), dxf_room(4000, 3000)), true));
  EXPECT_TRUE(w.measure().widgets()._purpose_nudge->isHidden());
  EXPECT_EQ(w._view->_measure_purpose, "glass");
}

TEST_F(WindowTest, TheRoomCloserSwitchGivesTheRoomButtonAndTheRangeRow) {
  MainWindow& w = *window;
  {
    // The store is written, synced and closed in its own block before the setter runs, so the new
    // value is in place when the window reads it.
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("use_room_closer"), true);
    s.sync();
  }
  // The call is made for its side effect: it brings the AI button and the range row in line with
  // the changed setting.
  w.purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🏠 部屋を一括検出（実験）"));
  EXPECT_TRUE(w.ai_suggest().widgets().suggest_btn->isEnabled());
  EXPECT_TRUE(w.ai_suggest().widgets().suggest_btn->toolTip().startsWith(
      QStringLiteral("平面図の部屋を壁polygonize+ドア開口の橋渡しで一括検出します\n（室名ラベル TEXT のある面のみ・既定OFFの実験機能）\n\n")));
  EXPECT_FALSE(w.room_closer().widgets().region_row->isHidden());
  // Sets a room region directly, and the assert makes sure it really is there, so its absence
  // after the switch to glass means that it was dropped.
  w._view->_room_region_rect = RectF{0, 0, 100, 100};
  ASSERT_TRUE(w._view->overlays().get_room_region());

  w.measure().widgets()._meas_purpose_combo->setCurrentIndex(1);
  EXPECT_TRUE(w.room_closer().widgets().region_row->isHidden());
  // The region belongs to room detection. Leaving unspecified has to clear it along with the row,
  // or it would remain with no controls to remove it.
  EXPECT_FALSE(w._view->overlays().get_room_region());
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🤖 ガラスを一括認識"));

  // Switched off, unspecified is the disabled default again.
  {
    SettingsStore s(SettingsScope::Program);
    // Written as text this time and not as a bool. A string that is not empty must not count as on
    // merely because it is there.
    s.set_value(QStringLiteral("use_room_closer"), QStringLiteral("false"));
    s.sync();
  }
  w.purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  EXPECT_FALSE(w.ai_suggest().widgets().suggest_btn->isEnabled());
  EXPECT_EQ(w.ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🤖 AI提案（要 Purpose 指定）"));
  EXPECT_TRUE(w.room_closer().widgets().region_row->isHidden());
}

}  // namespace
}  // namespace korvane::testing
