// Key bindings on the Qt side: canonical key texts, the stored key map and
// matching of key events. The action table lives in core/key_bindings.h.
#pragma once

#include "core/platform/key_bindings.h"

#include <QString>
#include <Qt>

#include <optional>
#include <string>

namespace korvane {
class SettingsStore;
}

namespace korvane::shortcuts {

// Canonical portable text of the first key combination of `text` ("ctrl+z"
// gives "Ctrl+Z", "Delete" gives "Del"); empty when empty or unreadable.
std::string normalize(std::string_view text);

KeyMap default_keymap();

// The stored map: defaults, overridden by every "shortcuts/<id>" present (a
// stored empty text means no key). Without `settings`, the main store.
KeyMap load_keymap(SettingsStore* settings = nullptr);

// Stores only the differences from the defaults: a value equal to the
// default removes the stored key, any other value (also empty) is written.
void save_keymap(const KeyMap& keymap, SettingsStore* settings = nullptr);

// Key text of a key event; empty for a lone modifier or an unknown key.
std::string event_sequence(int key, Qt::KeyboardModifiers modifiers);

std::optional<std::string> action_for(const KeyMap& keymap, int key,
                                      Qt::KeyboardModifiers modifiers,
                                      std::optional<KeyScope> scope = KeyScope::View);

// The text shown to the user: the native form of the key, "（なし）" for none.
QString display(std::string_view text);

QString shortcut_help_html(const KeyMap& keymap, const QString& app_version);

}  // namespace korvane::shortcuts
