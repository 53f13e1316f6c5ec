// The window shell built offscreen: title, size, toolbar, tool list, panels,
// the main settings store and the GUI-thread hand-off.
#include "ui/panels/distance_panel.h"
#include "ui/panels/edit_panel.h"
#include "window_fixture.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/settings_controller.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QScreen>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace korvane {
namespace {

using testing::WindowTest;

// Checks the main window as built offscreen: its first size and toolbar, the tool list copied from
// the toolbar, the settings it restores, and calls posted from another thread. Tests of live
// behaviour act on the fixture's window, while restore tests write to the main settings store
// first and then construct another MainWindow, because the stored values show up in a newly built
// window. The tool list has to be filled by _populate_overflow_menu before its entries are read,
// and posted calls need the event loop to turn before their effect can be checked.
TEST_F(WindowTest, TitleSizeToolbarAndPanels) {
  EXPECT_EQ(window->windowTitle().toStdString(), "Korvane  v6.2.15");
  const QRect avail = window->screen()->availableGeometry();
  // The expected size comes from the toolbar's real width and the real screen, so the check holds
  // whatever fonts and display the test runs with.
  EXPECT_EQ(window->size(), WindowToolbar::_initial_window_size(QSize(1400, 850), window->toolbar()._toolbar_full_width(), avail));
  EXPECT_LE(window->width(), avail.width());
  EXPECT_TRUE(window->acceptDrops());
  EXPECT_EQ(window->toolbar().widgets()._toolbar->windowTitle(), QStringLiteral("メイン"));
  EXPECT_FALSE(window->toolbar().widgets()._toolbar->isMovable());

  QStringList texts;
  for (QAction* a : window->toolbar().widgets()._toolbar_actions) texts << a->text();
  const QStringList expected{"📂 開く",     "🔁 差し替え", "💾 保存",       "📁 復元",         "📥 学習データ取込",
                             "📐 計測モード", "✏ 編集モード", "📌 手動計測モード", "✏ テキスト注記",   "📏 距離計測",
                             "🖼 画像出力", "📐 計算根拠", "🧰 集計",       "🔧 LINE自動接続を実行", "📤 出力",
                             "❓ ヘルプ",   "⌨ キー設定"};
  // The order counts as well as the texts: the tool-list test relies on index 1 being the replace
  // action and index 5 the measure mode.
  EXPECT_EQ(texts, expected);

  // The tool-list button stands first, then a separator, then the first action.
  const auto all = window->toolbar().widgets()._toolbar->actions();
  // Stops here on a short toolbar, since the next checks index the first three actions.
  ASSERT_GE(all.size(), 3);
  EXPECT_EQ(window->toolbar().widgets()._toolbar->widgetForAction(all[0]), window->toolbar().widgets()._overflow_btn);
  EXPECT_TRUE(all[1]->isSeparator());
  EXPECT_EQ(all[2], window->toolbar().widgets()._act_open_dxf);
  EXPECT_EQ(window->toolbar().widgets()._overflow_btn->objectName(), QStringLiteral("tbOverflow"));

  EXPECT_TRUE(window->toolbar().widgets()._act_measure->isChecked());
  EXPECT_FALSE(window->toolbar().widgets()._act_output->isChecked());
  EXPECT_EQ(window->_view->objectName(), QStringLiteral("drawingView"));
  // isHidden reports a panel's own hidden flag; isVisible would also depend on whether the parent
  // window is shown.
  EXPECT_FALSE(window->modes().panels()._panel_measure->isHidden());
  const ModeController::Panels& panels = window->modes().panels();
  for (QWidget* p : {panels._panel_edit, panels._panel_manual, panels._panel_text, panels._panel_distance,
                     panels._panel_output}) {
    EXPECT_TRUE(p->isHidden());
  }
  // The interval is in milliseconds, so 90000 is a minute and a half.
  EXPECT_EQ(window->autosave().timer()->interval(), 90000);
  EXPECT_EQ(status(), QStringLiteral("図面ファイル（DXF・DWG・JWW）を開いてください。"));
  EXPECT_TRUE(window->styleSheet().contains(QStringLiteral("#4ECDC4")));
}

// The first size shows every toolbar button where the screen is wide
// enough, and never exceeds the screen.
TEST(WindowFirstSize, EveryToolbarButtonWhereTheScreenAllows) {
  struct Case {
    int toolbar;
    QRect available;
    QSize expected;
  };
  // The wanted width is the toolbar plus 16: 1650 gives 1666, while 1200 gives 1216 and so stays
  // at 1400. The third case cuts 1666 to the 1600 available. In the last, the width is cut to 1280
  // and the height to 688, which is 32 less than the available 720.
  const Case cases[] = {
      {1650, {0, 0, 1920, 1040}, {1666, 850}},  // wider than 1400 for the toolbar
      {1200, {0, 0, 1920, 1040}, {1400, 850}},  // the toolbar fits: 1400 stays
      {1650, {0, 0, 1600, 1000}, {1600, 850}},  // as wide as the screen allows
      {1650, {0, 0, 1280, 720}, {1280, 688}},   // a small screen: within it
  };
  for (const Case& c : cases)
    EXPECT_EQ(WindowToolbar::_initial_window_size(QSize(1400, 850), c.toolbar, c.available), c.expected) << c.toolbar;
  // The real toolbar: every button counted, the help button among them. The
  // window reads its settings from a temporary folder (no welcome guide),
  // and any box it asks for is answered by the script.
  testing::TempSettingsHome settings_home;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  // Declared after the settings folder, the prompter and its scope, so it is destroyed before them
  // and both stay in place for its whole life.
  MainWindow w;
  int buttons = 0;
  // The condition yields 0 or 1 per action. Separators are ruled out explicitly because a toolbar
  // has a widget for them too.
  for (QAction* a : w.toolbar().widgets()._toolbar->actions()) buttons += w.toolbar().widgets()._toolbar->widgetForAction(a) && !a->isSeparator();
  // 18 is the 17 named actions plus the tool-list button in front of them.
  EXPECT_GE(buttons, 18);
  EXPECT_GT(w.toolbar()._toolbar_full_width(), 18 * 40);
  // Uses the same 16 pixels of extra width as the size rule above, so the toolbar gets exactly the
  // room that rule grants it.
  w.resize(w.toolbar()._toolbar_full_width() + 16, 850);
  w.show();
  // The layout has to run first, because a toolbar hides the buttons that do not fit only when it
  // is laid out.
  QApplication::processEvents();
  for (QAction* a : w.toolbar().widgets()._toolbar->actions()) {
    if (a->isSeparator()) continue;
    const QWidget* b = w.toolbar().widgets()._toolbar->widgetForAction(a);
    EXPECT_TRUE(b && b->isVisible()) << a->text().toStdString() << " behind the overflow arrow";
  }
}

TEST_F(WindowTest, ToolListMirrorsTheToolbarEachTimeItOpens) {
  // Disabled before the menu is filled, so that entry 1 shows whether the enabled state is carried
  // over.
  window->toolbar().widgets()._act_replace_drawing->setEnabled(false);
  // The second round catches entries left over from the first: with 17 actions the menu must hold
  // 20 entries both times, not 40.
  for (int round = 0; round < 2; ++round) {
    window->toolbar()._populate_overflow_menu();
    const auto entries = window->toolbar().widgets()._overflow_menu->actions();
    // Every action, a separator and the two toggles.
    ASSERT_EQ(entries.size(), static_cast<qsizetype>(window->toolbar().widgets()._toolbar_actions.size()) + 3);
    // The menu words this entry differently from the toolbar, whose button reads only "📂 開く".
    EXPECT_EQ(entries[0]->text(), QStringLiteral("📂 DXFを開く"));
    EXPECT_FALSE(entries[1]->isEnabled());
    EXPECT_TRUE(entries[5]->isChecked());  // measure mode
    EXPECT_EQ(entries.back()->text(), QStringLiteral("📐 DXF を開くたびに縮尺の確認ウィンドウを出す"));
    EXPECT_TRUE(entries.back()->isChecked());
  }
  // Turning the scale confirmation off stores the skip switch.
  window->toolbar().widgets()._overflow_menu->actions().back()->setChecked(false);
  // The stored switch is the inverse of the toggle: unticking "show the confirmation" stores skip
  // as true.
  EXPECT_TRUE(SettingsStore(SettingsScope::Program).value(QStringLiteral("ScaleConfirm/skip")).toBool());
  EXPECT_EQ(status(), QStringLiteral("縮尺の確認ウィンドウ: 出しません（自動で判定した縮尺を使います）"));
  // Filling the menu again shows that the toggle now takes its state from the stored switch, not
  // from a fixed default.
  window->toolbar()._populate_overflow_menu();
  EXPECT_FALSE(window->toolbar().widgets()._overflow_menu->actions().back()->isChecked());

  // Single instance off.
  const auto entries = window->toolbar().widgets()._overflow_menu->actions();
  // The two toggles close the menu, so size − 2 is the first of them, index 18 of 20.
  entries[entries.size() - 2]->setChecked(false);
  EXPECT_EQ(status(), QStringLiteral("二重起動を防ぐ: OFF（次回の起動から 2 本起動できます）"));
}

// The menu entry has to act on the toolbar's own output action: triggering it must leave that
// action checked and the panel shown. The entry is looked up by its text, so its position does not
// matter.
TEST_F(WindowTest, OutputEntryOfTheToolListFlipsThePanel) {
  window->toolbar()._populate_overflow_menu();
  QAction* output_entry = nullptr;
  for (QAction* a : window->toolbar().widgets()._overflow_menu->actions()) {
    if (a->text() == QStringLiteral("📤 出力")) output_entry = a;
  }
  ASSERT_NE(output_entry, nullptr);
  output_entry->trigger();
  EXPECT_TRUE(window->toolbar().widgets()._act_output->isChecked());
  EXPECT_FALSE(window->modes().panels()._panel_output->isHidden());
}

TEST_F(WindowTest, SettingsRoundTrip) {
  window->measure().widgets()._lbl_size_spin->setValue(14);
  window->distance().widgets()._dist_unit_combo->setCurrentIndex(2);
  window->edit().widgets()._tol_spin->setValue(0.25);
  window->edit().widgets()._closure_tol_spin->setValue(2.5);
  window->output().widgets().preset_combo->setCurrentIndex(2);
  window->measure().widgets()._chk_area_lbl->setChecked(false);
  window->layers().widgets().read_hidden_cb->setChecked(true);
  window->project().project_info().project_name = "集合住宅 A棟";
  // Has to be a folder that exists, because a missing one is dropped on restore, as RestoreRules
  // shows.
  window->settings().set_last_dir(files.path());
  window->settings()._save_app_settings();

  // The new window is constructed before the assignment destroys the old one, so it can only see
  // what the explicit save above has stored, not anything written on closing.
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->measure().widgets()._lbl_size_spin->value(), 14);
  EXPECT_EQ(window->_view->_label_font_size, 14);
  EXPECT_EQ(window->distance().widgets()._dist_unit_combo->currentIndex(), 2);
  EXPECT_DOUBLE_EQ(window->edit().widgets()._tol_spin->value(), 0.25);
  // Read from the view rather than the spin box, so the restored value must have reached the
  // canvas as well as the panel.
  EXPECT_DOUBLE_EQ(window->_view->CLOSURE_TOL, 2.5);
  EXPECT_EQ(window->output().widgets().preset_combo->currentIndex(), 2);
  EXPECT_FALSE(window->measure().widgets()._chk_area_lbl->isChecked());
  EXPECT_TRUE(window->layers().widgets().read_hidden_cb->isChecked());
  EXPECT_EQ(window->project().project_info().project_name, "集合住宅 A棟");
  EXPECT_EQ(window->settings().last_dir(), files.path());
  // Non-ASCII text is stored as it is.
  EXPECT_TRUE(SettingsStore(SettingsScope::Main).value(QStringLiteral("project_info")).toString().contains(QStringLiteral("集合住宅")));
}

TEST_F(WindowTest, RestoreRules) {
  struct Case {
    const char* key;
    QVariant stored;
    std::function<void(MainWindow&)> check;
  };
  // This folder is never created, so a stored last_dir pointing to it must come back empty.
  const QString gone = QDir(files.path()).filePath(QStringLiteral("removed"));
  // Each row stores one key alone. A connect_tol of 0.3 is accepted, while 0.31 and 5.0 both fall
  // back to 0.2. Text switches differ by key: show_area_labels is turned off by "FALSE" but not by
  // "0", and jww_read_hidden is turned on by "True" but not by "TRUE". Project info that is a JSON
  // list instead of an object gives the defaults.
  const std::vector<Case> cases = {
      {"connect_tol", 0.3, [](MainWindow& w) { EXPECT_DOUBLE_EQ(w.edit().widgets()._tol_spin->value(), 0.3); }},
      {"connect_tol", 0.31, [](MainWindow& w) { EXPECT_DOUBLE_EQ(w.edit().widgets()._tol_spin->value(), 0.2); }},
      {"connect_tol", 5.0, [](MainWindow& w) { EXPECT_DOUBLE_EQ(w.edit().widgets()._tol_spin->value(), 0.2); }},
      {"closure_tol", 1.0, [](MainWindow& w) { EXPECT_DOUBLE_EQ(w._view->CLOSURE_TOL, 1.0); }},
      {"show_area_labels", QStringLiteral("FALSE"),
       [](MainWindow& w) { EXPECT_FALSE(w.measure().widgets()._chk_area_lbl->isChecked()); }},
      {"show_area_labels", QStringLiteral("0"),
       [](MainWindow& w) { EXPECT_TRUE(w.measure().widgets()._chk_area_lbl->isChecked()); }},
      {"jww_read_hidden", QStringLiteral("TRUE"),
       [](MainWindow& w) { EXPECT_FALSE(w.layers().widgets().read_hidden_cb->isChecked()); }},
      {"jww_read_hidden", QStringLiteral("True"),
       [](MainWindow& w) { EXPECT_TRUE(w.layers().widgets().read_hidden_cb->isChecked()); }},
      {"preset_key", QStringLiteral("nothing"),
       [](MainWindow& w) { EXPECT_EQ(w.output().widgets().preset_combo->currentIndex(), 0); }},
      {"last_dir", gone, [](MainWindow& w) { EXPECT_TRUE(w.settings().last_dir().isEmpty()); }},
      {"project_info", QStringLiteral("[1, 2]"), [](MainWindow& w) { EXPECT_EQ(w.project().project_info(), ProjectInfo{}); }},
      {"project_info", QStringLiteral("{\"location\": \"札幌\"}"),
       [](MainWindow& w) { EXPECT_EQ(w.project().project_info().location, "札幌"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored.toString().toStdString());
    {
      SettingsStore s(SettingsScope::Main);
      // Clearing removes the previous row's key, which could otherwise decide the result of this
      // one.
      s.qsettings().clear();
      s.set_value(QString::fromLatin1(c.key), c.stored);
      s.sync();
    }
    MainWindow w;
    c.check(w);
  }
}

TEST_F(WindowTest, QuantityStandardDecidesTheRounding) {
  {
    SettingsStore s(SettingsScope::Main);
    s.set_value(QStringLiteral("rounding_mode"), QStringLiteral("round"));
    // The two stored values conflict on purpose: the standard must win, so the combo shows
    // truncate although "round" was stored.
    s.set_value(QStringLiteral("sekisan_standard"), QStringLiteral("kenchiku"));
    s.sync();
  }
  MainWindow w;
  EXPECT_EQ(w.output().widgets().rounding_mode_combo->currentData().toString(), QStringLiteral("truncate"));
}

TEST_F(WindowTest, DefaultFolderRule) {
  const QString desktop = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop"));
  // With neither a last folder nor a drawing, the desktop is used, and a given file name is
  // appended to it.
  EXPECT_EQ(window->settings()._default_dir(QStringLiteral("area_result.xlsx")),
            QDir(desktop).filePath(QStringLiteral("area_result.xlsx")));
  // Only the path is set and nothing is loaded; the folder of the drawing now replaces the
  // desktop.
  window->drawing_open().set_drawing_path(QDir(files.path()).filePath(QStringLiteral("plan.dxf")));
  EXPECT_EQ(window->settings()._default_dir(), files.path());
  // Takes a file path and keeps its folder, which from then on comes before the folder of the
  // drawing.
  window->settings()._update_last_dir(QStringLiteral("/tmp/x/y.dxfprj"));
  EXPECT_EQ(window->settings()._default_dir(), QStringLiteral("/tmp/x"));
}

TEST_F(WindowTest, PostedCallsRunOnTheGuiThreadAndFailuresAreLogged) {
  std::atomic<bool> ran_on_gui{false};
  QThread* gui = QThread::currentThread();
  std::thread other([&] {
    // The failing call is posted first, so the second one also proves that an exception does not
    // stop the calls queued behind it.
    window->window_post([] { throw std::runtime_error("posted failure"); });
    window->window_post([&] { ran_on_gui = QThread::currentThread() == gui; });
  });
  // Both calls are queued once the thread has ended, and neither can have run on this thread yet,
  // because its event loop has not turned.
  other.join();

  // A message handler is a plain function pointer, so its lambda cannot capture a local; the list
  // is static and is cleared in case the test runs more than once.
  static QStringList logged;
  logged.clear();
  const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtWarningMsg && ctx.category && QByteArray(ctx.category) == "Korvane") logged << msg;
  });
  testing::spin_events(50);
  // Restored before the checks, so that a failed assertion cannot leave this handler installed for
  // later tests.
  qInstallMessageHandler(previous);
  EXPECT_TRUE(ran_on_gui);
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains(QStringLiteral("posted failure")));
}

}  // namespace
}  // namespace korvane
