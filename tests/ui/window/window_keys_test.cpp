// The window's key bindings: "⌨ キー設定" opens the key dialog, and the keys
// it saves reach the toolbar actions (shortcuts and tooltips) and the canvas
// at once.
#include "window_fixture.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/keys_controller.h"
#include "ui/window/shortcut_dialog.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace korvane {
namespace {

using testing::WindowTest;

int row_of(std::string_view id) {
  const auto& actions = shortcuts::key_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// A dialog answer that sets the keys of some actions and presses "保存".
std::function<int(QDialog&)> set_keys_and_save(std::vector<std::pair<std::string, QString>> keys) {
  return [keys](QDialog& d) {
    auto& dialog = dynamic_cast<ShortcutDialog&>(d);
    for (const auto& [id, key] : keys) dialog.editor(row_of(id))->setKeySequence(QKeySequence(key));
    dialog.save_button()->click();
    return dialog.result();
  };
}

TEST_F(WindowTest, DefaultKeysAreOnTheToolbarActionsAndTheirTooltips) {
  EXPECT_EQ(window->toolbar().widgets()._act_save->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
  EXPECT_EQ(window->toolbar().widgets()._act_save->toolTip(),
            QStringLiteral("計測状態をプロジェクト（.dxfprj）に保存します（") +
                QKeySequence(QStringLiteral("Ctrl+S")).toString(QKeySequence::NativeText) + QStringLiteral("）"));
  EXPECT_TRUE(window->toolbar().widgets()._act_edit->shortcut().isEmpty());
  EXPECT_EQ(window->toolbar().widgets()._act_edit->toolTip(), QStringLiteral("線分の修復・追加・削除モード"));
  EXPECT_EQ(window->_view->_keymap, window->keys().keymap());
}

TEST_F(WindowTest, KeyDialogSavesAppliesAndReportsTheNewKeys) {
  // The welcome guide's start-up timer would put its dialog first when showing the window is slow.
  SettingsStore(SettingsScope::Main).set_value(QStringLiteral("welcome_guide_shown"), true);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  prompts.dialog_answers.push_back(set_keys_and_save({{"mode_edit", QStringLiteral("F2")}, {"save_project", {}}}));
  window->toolbar().widgets()._act_keys->trigger();

  ASSERT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("キー操作（ショートカット）の設定")});
  EXPECT_EQ(status(), QStringLiteral("⌨ キーの割り当てを保存しました（ヘルプの「ショートカット」にも反映）"));
  EXPECT_EQ(window->toolbar().widgets()._act_edit->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(window->toolbar().widgets()._act_edit->toolTip(), QStringLiteral("線分の修復・追加・削除モード（F2）"));
  // An emptied key clears both the shortcut and the key in the tooltip.
  EXPECT_TRUE(window->toolbar().widgets()._act_save->shortcut().isEmpty());
  EXPECT_EQ(window->toolbar().widgets()._act_save->toolTip(), QStringLiteral("計測状態をプロジェクト（.dxfprj）に保存します"));
  EXPECT_EQ(window->keys().keymap().at("mode_edit"), "F2");
  EXPECT_EQ(window->_view->_keymap.at("mode_edit"), "F2");
  {
    SettingsStore store(SettingsScope::Main);
    EXPECT_EQ(store.value(QStringLiteral("shortcuts/mode_edit")).toString(), QStringLiteral("F2"));
    EXPECT_TRUE(store.contains(QStringLiteral("shortcuts/save_project")));
    EXPECT_EQ(store.value(QStringLiteral("shortcuts/save_project")).toString(), QString());
  }

  // The new key works at once: F2 anywhere in the window triggers the edit mode action.
  int triggered = 0;
  QObject::connect(window->toolbar().widgets()._act_edit, &QAction::triggered, [&triggered] { ++triggered; });
  window->activateWindow();
  QTest::qWaitForWindowActive(window.get());
  QTest::keyClick(window.get(), Qt::Key_F2);
  EXPECT_EQ(triggered, 1);

  // A second run shows the saved keys; cancelling it changes nothing.
  prompts.dialog_answers.push_back([](QDialog& d) {
    auto& dialog = dynamic_cast<ShortcutDialog&>(d);
    EXPECT_EQ(dialog.editor(row_of("mode_edit"))->keySequence(), QKeySequence(Qt::Key_F2));
    dialog.editor(row_of("mode_edit"))->setKeySequence(QKeySequence(Qt::Key_F3));
    dialog.cancel_button()->click();
    return dialog.result();
  });
  window->window_status(QStringLiteral("前の知らせ"));
  window->toolbar().widgets()._act_keys->trigger();
  EXPECT_EQ(window->toolbar().widgets()._act_edit->shortcut(), QKeySequence(Qt::Key_F2));
  EXPECT_EQ(status(), QStringLiteral("前の知らせ"));
}

TEST_F(WindowTest, KeysSavedInAnEarlierRunAreOnTheActionsOfANewWindow) {
  prompts.dialog_answers.push_back(set_keys_and_save({{"help", QStringLiteral("F1")}}));
  window->toolbar().widgets()._act_keys->trigger();
  window.reset();
  window = std::make_unique<MainWindow>();
  EXPECT_EQ(window->toolbar().widgets()._act_help->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(window->toolbar().widgets()._act_help->toolTip(), QStringLiteral("各モードの操作ガイドを表示（F1）"));
}

}  // namespace
}  // namespace korvane
