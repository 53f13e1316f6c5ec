// The table of keyboard actions and the key-map rules that do not need Qt.
//
// A key text is one key combination in Qt's portable text form ("Ctrl+Z",
// "Del", "H"); the empty text means "no key". The functions here expect the
// entries of a key map to be in canonical form already; the Qt side
// (ui/key_map.h) normalises texts before they reach a map.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::shortcuts {

enum class KeyScope { View, Window };

struct KeyAction {
  std::string_view id;
  std::string_view label;
  std::string_view default_key;  // portable text, empty when the action has no default
  KeyScope scope;
};

// action id -> key text; one entry per action.
using KeyMap = std::map<std::string, std::string>;

struct FixedKey {
  std::string_view key;
  std::string_view text;
};

// Every action in table order (the order of matching, of the dialog's rows
// and of conflict reports).
const std::vector<KeyAction>& key_actions();
const KeyAction* find_key_action(std::string_view id);

// Keys that are shown but can never be bound.
const std::vector<FixedKey>& fixed_keys();

// Actions also matched when Shift is held with their key.
bool is_shift_tolerant(std::string_view id);

// The entry of `id` in `keymap`, or the table default when the map lacks it.
std::string key_or_default(const KeyMap& keymap, std::string_view id);

struct KeyConflict {
  std::string key;
  std::vector<std::string> ids;
  bool operator==(const KeyConflict&) const = default;
};

// Keys held by two or more actions (in order of first occurrence), then one
// entry per action bound to "Esc", which is reserved for cancelling.
std::vector<KeyConflict> conflicts(const KeyMap& keymap);

// Matches an event's key text against the map. `shift_base` is the key text
// of the same key without modifiers, given only when the modifiers are
// exactly Shift. No scope means every action.
std::optional<std::string> action_for_key_text(const KeyMap& keymap, std::string_view key_text,
                                               std::string_view shift_base,
                                               std::optional<KeyScope> scope);

// What saving a map does to the store: per action in table order, the value
// to write, or nullopt when the stored key is to be removed (equal to the
// default). `normalize` brings a text into canonical form.
std::vector<std::pair<std::string, std::optional<std::string>>> keymap_store_changes(
    const KeyMap& keymap, const std::function<std::string(std::string_view)>& normalize);

// The HTML of the shortcut page. `display` turns a key text into the form
// shown to the user; an empty or missing map means the defaults.
std::string shortcut_help_html(const KeyMap& keymap, std::string_view app_version,
                               const std::function<std::string(std::string_view)>& display);

}  // namespace korvane::shortcuts
