/*
 * Checks the shortcut key map first as plain data and then through its settings dialog. A map from
 * action id to key text is normalised, saved as differences from the defaults, loaded back, and
 * matched against key events within a scope. The dialog tests fill its editors from such a map,
 * press reset, save or cancel, and read the result, which exists only after an accepted save.
 * Tests that touch settings set up a temporary home before they open a store.
 */
#include "io/platform/settings_store.h"
#include "support/scripted_prompter.h"
#include "support/temp_settings.h"
#include "ui/window/key_map.h"
#include "ui/window/shortcut_dialog.h"

#include <QKeySequenceEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace korvane::shortcuts {
namespace {

TEST(KeyMap, NormalizeToOneCanonicalForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Text that names no key and blank text both come out empty, the same value an unassigned action
  // has. Of a sequence of two chords only the first survives.
  for (const Case& c : {Case{"ctrl+z", "Ctrl+Z"}, Case{"Delete", "Del"}, Case{" Tab ", "Tab"},
                        Case{"", ""}, Case{"   ", ""}, Case{"Ctrl+S, Ctrl+O", "Ctrl+S"},
                        Case{"shift+h", "Shift+H"}, Case{"Ctrl+Nonsense", ""}}) {
    EXPECT_EQ(normalize(c.in), c.out) << '"' << c.in << '"';
  }
}

TEST(KeyMap, EmptyStoreGivesTheDefaults) {
  // Declared before the store, so it is destroyed after it.
  testing::TempSettingsHome home;
  SettingsStore store(SettingsScope::Main);
  const KeyMap map = load_keymap(&store);
  EXPECT_EQ(map, default_keymap());
  EXPECT_EQ(map.at("undo"), "Ctrl+Z");
  EXPECT_EQ(map.at("delete"), "Del");
  EXPECT_EQ(map.at("select_similar"), "Tab");
  int without = 0;
  for (const auto& [id, key] : map) without += key.empty() ? 1 : 0;
  EXPECT_EQ(without, 10);  // every action after open_project
}

TEST(KeyMap, SaveStoresOnlyDifferences) {
  testing::TempSettingsHome home;
  {
    SettingsStore store(SettingsScope::Main);
    // Saving the defaults writes nothing, so a stored key means the user's choice differs.
    save_keymap(default_keymap(), &store);
    EXPECT_TRUE(store.child_keys(QStringLiteral("shortcuts")).isEmpty());

    KeyMap map = default_keymap();
    // A cleared key differs from the default and has to be stored as an empty string; left out, it
    // would load as Ctrl+Z again.
    map["undo"] = "";
    map["help"] = "f1";
    save_keymap(map, &store);
    EXPECT_EQ(store.child_keys(QStringLiteral("shortcuts")),
              QStringList({QStringLiteral("help"), QStringLiteral("undo")}));
    EXPECT_EQ(store.value(QStringLiteral("shortcuts/undo")).toString(), QString());
    EXPECT_EQ(store.value(QStringLiteral("shortcuts/help")).toString(), QStringLiteral("F1"));
  }
  // A fresh store reads what was written (the main store by default).
  const KeyMap loaded = load_keymap();
  EXPECT_EQ(loaded.at("undo"), "");
  EXPECT_EQ(loaded.at("help"), "F1");
  EXPECT_EQ(loaded.at("redo"), "Ctrl+Y");

  // Back to the default removes the stored key again.
  KeyMap back = loaded;
  // Only undo goes back here; help still differs from its default.
  back["undo"] = "Ctrl+Z";
  save_keymap(back);
  SettingsStore store(SettingsScope::Main);
  EXPECT_FALSE(store.contains(QStringLiteral("shortcuts/undo")));
}

TEST(KeyMap, EventSequencesAndMatching) {
  const KeyMap map = default_keymap();
  EXPECT_EQ(event_sequence(Qt::Key_Z, Qt::ControlModifier), "Ctrl+Z");
  // A modifier pressed alone is not yet a shortcut, so it gives an empty text and must not match
  // the actions that have no key.
  EXPECT_EQ(event_sequence(Qt::Key_Shift, Qt::ShiftModifier), "");
  EXPECT_EQ(event_sequence(Qt::Key_Control, Qt::ControlModifier), "");
  EXPECT_EQ(event_sequence(0, Qt::NoModifier), "");
  // The keypad flag is dropped, so digits and letters match wherever they are typed.
  EXPECT_EQ(event_sequence(Qt::Key_5, Qt::KeypadModifier), "5");

  EXPECT_EQ(action_for(map, Qt::Key_Z, Qt::ControlModifier), "undo");
  EXPECT_EQ(action_for(map, Qt::Key_Delete, Qt::NoModifier), "delete");
  EXPECT_EQ(action_for(map, Qt::Key_H, Qt::ShiftModifier), "constraint_h");
  EXPECT_EQ(action_for(map, Qt::Key_V, Qt::ShiftModifier | Qt::KeypadModifier), "constraint_v");
  // Modifiers must match exactly: Shift+H with Ctrl held as well is not constraint_h.
  EXPECT_EQ(action_for(map, Qt::Key_H, Qt::ShiftModifier | Qt::ControlModifier), std::nullopt);
  EXPECT_EQ(action_for(map, Qt::Key_Shift, Qt::ShiftModifier), std::nullopt);
  EXPECT_EQ(action_for(map, Qt::Key_S, Qt::ControlModifier), std::nullopt);  // a window action
  EXPECT_EQ(action_for(map, Qt::Key_S, Qt::ControlModifier, KeyScope::Window), "save_project");

  KeyMap other = map;
  // Now redo and constraint_h both hold Shift+H, and the lookup settles on redo.
  other["redo"] = "Shift+H";
  EXPECT_EQ(action_for(other, Qt::Key_H, Qt::ShiftModifier), "redo");
}

TEST(KeyMap, DisplayForms) {
  EXPECT_EQ(display(""), QStringLiteral("（なし）"));
  EXPECT_EQ(display("Ctrl+Z"), QStringLiteral("Ctrl+Z"));
  // Only that some text comes out is fixed here, not its wording.
  EXPECT_FALSE(display("Del").isEmpty());
}

TEST(ShortcutDialog, LayoutAndDefaults) {
  KeyMap map = default_keymap();
  // Two ways to lack a key: an empty entry is a deliberate clearing and stays empty, while a
  // missing entry takes the default.
  map["undo"] = "";
  map.erase("redo");
  ShortcutDialog dialog(map);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("キー操作（ショートカット）の設定"));
  EXPECT_EQ(dialog.size(), QSize(720, 640));
  QTableWidget* table = dialog.table();
  ASSERT_EQ(table->rowCount(), 20);
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("キー"));
  EXPECT_EQ(table->item(0, 0)->toolTip(), QStringLiteral("図面の上で押したときに効きます"));
  EXPECT_EQ(table->item(8, 0)->toolTip(), QStringLiteral("どの画面でも効きます"));
  EXPECT_EQ(table->item(10, 2)->text(), QStringLiteral("（なし）"));
  EXPECT_TRUE(dialog.editor(0)->keySequence().isEmpty());  // cleared in the map
  EXPECT_EQ(dialog.editor(1)->keySequence().toString(), QStringLiteral("Ctrl+Y"));  // missing: default
  EXPECT_EQ(dialog.current_keymap().at("undo"), "");

  // Reset changes the editors only; there is no result until a save.
  dialog.reset_button()->click();
  EXPECT_EQ(dialog.current_keymap(), default_keymap());
  EXPECT_FALSE(dialog.result_keymap().has_value());
}

TEST(ShortcutDialog, SaveRefusesConflictsAndNamesThem) {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  ShortcutDialog dialog(default_keymap());
  // Two different faults in one save, a doubled key and the reserved Esc, must be reported
  // together in a single message.
  dialog.editor(10)->setKeySequence(QKeySequence(QStringLiteral("Ctrl+S")));  // open_drawing
  dialog.editor(19)->setKeySequence(QKeySequence(Qt::Key_Escape));              // help
  dialog.save_button()->click();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("キーが重なっています"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("同じキーが 2 つ以上の操作に割り当てられています。\n\n"
                           "・Ctrl+S: プロジェクト保存／図面を開く\n"
                           "・Esc は取消し専用です（ヘルプ）"));
  EXPECT_FALSE(dialog.result_keymap().has_value());
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  dialog.editor(10)->setKeySequence(QKeySequence(QStringLiteral("Ctrl+Shift+O")));
  // An empty key is never a conflict, although several actions are left without one.
  dialog.editor(19)->clear();
  dialog.save_button()->click();
  ASSERT_TRUE(dialog.result_keymap().has_value());
  EXPECT_EQ(dialog.result_keymap()->at("open_drawing"), "Ctrl+Shift+O");
  EXPECT_EQ(dialog.result_keymap()->at("help"), "");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(ShortcutDialog, CancelLeavesNoResult) {
  ShortcutDialog dialog(default_keymap());
  dialog.cancel_button()->click();
  EXPECT_FALSE(dialog.result_keymap().has_value());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(ShortcutDialog, EditorKeepsOneCombination) {
  ShortcutDialog dialog(default_keymap());
  // The second chord is cut off, as normalize does with text.
  dialog.editor(0)->setKeySequence(QKeySequence(QStringLiteral("Ctrl+K, Ctrl+L")));
  EXPECT_EQ(dialog.current_keymap().at("undo"), "Ctrl+K");
}

}  // namespace
}  // namespace korvane::shortcuts
