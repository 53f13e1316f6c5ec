/*
 * Checks how a map from action id to key text behaves against the built-in action table: which
 * keys collide, which action a key press selects, which changes get stored and what the help page
 * shows. The tests that change keys start from the defaults, overwrite a few entries and compare
 * the outcome with expected ids or HTML fragments. Table order matters, since it also sets the
 * order in which conflicts are reported.
 */
#include "core/platform/key_bindings.h"

#include <gtest/gtest.h>

namespace korvane::shortcuts {
namespace {

KeyMap table_defaults() {
  KeyMap m;
  // Actions without a default key are entered too, with an empty string, so the map holds all 20
  // ids.
  for (const auto& a : key_actions()) m[std::string(a.id)] = std::string(a.default_key);
  return m;
}

// Identity callback, so the expected strings in the tests are the texts just as the tested
// functions hand them over.
std::string same(std::string_view s) { return std::string(s); }

TEST(KeyBindings, TableOrderAndDefaults) {
  const auto& actions = key_actions();
  ASSERT_EQ(actions.size(), 20u);
  EXPECT_EQ(actions.front().id, "undo");
  EXPECT_EQ(actions.back().id, "help");
  int without_key = 0;
  for (const auto& a : actions) without_key += a.default_key.empty() ? 1 : 0;
  EXPECT_EQ(without_key, 10);
  EXPECT_EQ(find_key_action("delete")->default_key, "Del");
  EXPECT_EQ(find_key_action("select_similar")->default_key, "Tab");
  EXPECT_EQ(find_key_action("save_project")->scope, KeyScope::Window);
}

TEST(KeyBindings, ConflictsGroupKeysAndReserveEsc) {
  KeyMap m = table_defaults();
  EXPECT_TRUE(conflicts(m).empty());

  m["open_drawing"] = "Ctrl+S";
  // One action is enough here: Esc is reported although no second action uses it, while the other
  // two keys need a pair.
  m["help"] = "Esc";
  m["mode_edit"] = "Ctrl+Z";
  const auto found = conflicts(m);
  ASSERT_EQ(found.size(), 3u);
  // Keys in order of first occurrence in the table, then the Esc entries.
  EXPECT_EQ(found[0], (KeyConflict{"Ctrl+Z", {"undo", "mode_edit"}}));
  EXPECT_EQ(found[1], (KeyConflict{"Ctrl+S", {"save_project", "open_drawing"}}));
  EXPECT_EQ(found[2], (KeyConflict{"Esc", {"help"}}));
}

TEST(KeyBindings, EmptyKeysNeverConflict) {
  KeyMap m = table_defaults();
  m["undo"] = "";
  m["redo"] = "";
  EXPECT_TRUE(conflicts(m).empty());
}

TEST(KeyBindings, MatchingOrderScopeAndShiftTolerance) {
  KeyMap m = table_defaults();
  EXPECT_EQ(action_for_key_text(m, "Ctrl+Z", "", KeyScope::View), "undo");
  EXPECT_EQ(action_for_key_text(m, "Ctrl+S", "", KeyScope::View), std::nullopt);
  EXPECT_EQ(action_for_key_text(m, "Ctrl+S", "", KeyScope::Window), "save_project");
  // With no scope given, the Window action is found as well.
  EXPECT_EQ(action_for_key_text(m, "Ctrl+S", "", std::nullopt), "save_project");
  // Shift+H falls back to the bare key for the two line constraints only.
  EXPECT_EQ(action_for_key_text(m, "Shift+H", "H", KeyScope::View), "constraint_h");
  m["undo"] = "Q";
  // undo sits on the bare key Q, yet Shift+Q does not reach it.
  EXPECT_EQ(action_for_key_text(m, "Shift+Q", "Q", KeyScope::View), std::nullopt);
  // A binding of Shift+H itself wins over the fallback.
  m["redo"] = "Shift+H";
  EXPECT_EQ(action_for_key_text(m, "Shift+H", "H", KeyScope::View), "redo");
  // Ten actions have an empty key by default, and an empty key press must not select the first of
  // them.
  EXPECT_EQ(action_for_key_text(m, "", "", KeyScope::View), std::nullopt);
}

TEST(KeyBindings, StoreChangesKeepOnlyDifferences) {
  KeyMap m = table_defaults();
  for (const auto& [id, value] : keymap_store_changes(m, same)) {
    EXPECT_FALSE(value.has_value()) << id;
  }
  // An empty string is a value to store (the key was removed), whereas an empty optional means
  // that the entry equals its default.
  m["undo"] = "";
  m["help"] = "F1";
  m.erase("redo");  // missing entries count as the default
  int written = 0;
  for (const auto& [id, value] : keymap_store_changes(m, same)) {
    if (!value) continue;
    ++written;
    if (id == "undo") EXPECT_EQ(*value, "");
    if (id == "help") EXPECT_EQ(*value, "F1");
  }
  EXPECT_EQ(written, 2);
}

TEST(KeyBindings, HelpPageFollowsTheMap) {
  const std::string full = shortcut_help_html(table_defaults(), "6.2.15", same);
  EXPECT_NE(full.find("⌨️ ショートカット一覧"), std::string::npos);
  EXPECT_NE(full.find("選択図形のコピー / ペースト"), std::string::npos);
  EXPECT_NE(full.find("Ctrl+C / Ctrl+V"), std::string::npos);
  EXPECT_NE(full.find("📏 距離計測モード固有"), std::string::npos);
  EXPECT_NE(full.find("Del / Backspace"), std::string::npos);
  // Actions without a key have no row.
  EXPECT_EQ(full.find("計算根拠を見る"), std::string::npos);
  // An empty map means the defaults.
  EXPECT_EQ(shortcut_help_html({}, "6.2.15", same), full);

  KeyMap m = table_defaults();
  // With copy and paste both empty their shared row goes; giving copy a key again further down
  // brings the row back with that key alone.
  m["copy"] = "";
  m["paste"] = "";
  m["delete"] = "";
  m["show_formula"] = "F9";
  const std::string cut = shortcut_help_html(m, "6.2.15", same);
  EXPECT_EQ(cut.find("選択図形のコピー / ペースト"), std::string::npos);
  EXPECT_EQ(cut.find("📏 距離計測モード固有"), std::string::npos);
  EXPECT_NE(cut.find(">F9</td><td>計算根拠を見る"), std::string::npos);

  m["copy"] = "Ctrl+K";
  EXPECT_NE(shortcut_help_html(m, "6.2.15", same).find(">Ctrl+K</td><td>選択図形のコピー / ペースト"),
            std::string::npos);
}

TEST(KeyBindings, HelpPageWidthOnTheNamedFirstRows) {
  const std::string full = shortcut_help_html(table_defaults(), "6.2.15", same);
  std::size_t count = 0;
  for (std::size_t p = full.find("width:200px"); p != std::string::npos;
       p = full.find("width:200px", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 5u);
}

}  // namespace
}  // namespace korvane::shortcuts
