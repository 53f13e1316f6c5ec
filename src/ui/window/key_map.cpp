/*
 * Turns key texts, stored settings and key events into one canonical spelling, Qt's portable text,
 * so that bindings can be compared as plain strings. Loading starts from the normalized defaults
 * and lays the stored values over them; saving writes back only what differs. A key event takes
 * the same spelling before it is looked up in the map, and the native spelling is used for display
 * alone.
 */
#include "ui/window/key_map.h"

#include "io/platform/settings_store.h"

#include <QKeySequence>

#include <memory>

namespace korvane::shortcuts {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const QString kGroup = QStringLiteral("shortcuts/");

// The store to use: the given one, or a main store owned by `holder`.
SettingsStore& store_or_main(SettingsStore* settings, std::unique_ptr<SettingsStore>& holder) {
  // The caller's holder owns a store made here, so it must outlive every use of the returned
  // reference.
  if (settings) return *settings;
  holder = std::make_unique<SettingsStore>(SettingsScope::Main);
  return *holder;
}

}  // namespace

std::string normalize(std::string_view text) {
  const QString trimmed = qstr(text).trimmed();
  if (trimmed.isEmpty()) return {};
  const QKeySequence seq = QKeySequence::fromString(trimmed, QKeySequence::PortableText);
  if (seq.isEmpty()) return {};
  // A text that Qt parses but cannot name as a key counts as no key.
  if (seq[0].key() == Qt::Key_unknown) return {};
  // Only the first combination survives: "Ctrl+K, Ctrl+C" becomes "Ctrl+K".
  return QKeySequence(seq[0]).toString(QKeySequence::PortableText).toStdString();
}

KeyMap default_keymap() {
  KeyMap map;
  for (const auto& a : key_actions()) map[std::string(a.id)] = normalize(a.default_key);
  return map;
}

KeyMap load_keymap(SettingsStore* settings) {
  KeyMap map = default_keymap();
  std::unique_ptr<SettingsStore> holder;
  SettingsStore& store = store_or_main(settings, holder);
  for (const auto& a : key_actions()) {
    const QString key = kGroup + qstr(a.id);
    // The presence test keeps a missing entry, which leaves the default, apart from a stored empty
    // text, which removes the key. A stored text that cannot be read also ends up empty.
    if (!store.contains(key)) continue;
    const QVariant v = store.value(key);
    map[std::string(a.id)] = normalize(v.toString().toStdString());
  }
  return map;
}

void save_keymap(const KeyMap& keymap, SettingsStore* settings) {
  std::unique_ptr<SettingsStore> holder;
  SettingsStore& store = store_or_main(settings, holder);
  // Both sides are compared after normalize, so a different spelling of a default is no change. A
  // change without a value means that the stored entry goes.
  for (const auto& [id, value] : keymap_store_changes(keymap, normalize)) {
    const QString key = kGroup + qstr(id);
    if (value) {
      store.set_value(key, qstr(*value));
    } else {
      store.remove(key);
    }
  }
  store.sync();
}

std::string event_sequence(int key, Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case 0:
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_unknown:
      return {};
    default:
      break;
  }
  // The keypad flag is dropped so that 5 on the number pad and 5 in the digit row both give "5".
  const Qt::KeyboardModifiers mods =
      modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  const QKeyCombination combo(mods, static_cast<Qt::Key>(key));
  return QKeySequence(combo).toString(QKeySequence::PortableText).toStdString();
}

std::optional<std::string> action_for(const KeyMap& keymap, int key,
                                      Qt::KeyboardModifiers modifiers,
                                      std::optional<KeyScope> scope) {
  const std::string text = event_sequence(key, modifiers);
  if (text.empty()) return std::nullopt;
  const Qt::KeyboardModifiers mods =
      modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
  // With Shift alone, the text without Shift is offered as well, since some characters need Shift
  // to be typed: the plus key gives "Shift++" and the base "+". With Ctrl+Shift the base stays
  // empty.
  const std::string base = mods == Qt::ShiftModifier ? event_sequence(key, Qt::NoModifier)
                                                     : std::string();
  return action_for_key_text(keymap, text, base, scope);
}

QString display(std::string_view text) {
  const std::string norm = normalize(text);
  if (norm.empty()) return QStringLiteral("（なし）");
  const QString native =
      QKeySequence::fromString(qstr(norm), QKeySequence::PortableText).toString(QKeySequence::NativeText);
  return native.isEmpty() ? qstr(norm) : native;
}

QString shortcut_help_html(const KeyMap& keymap, const QString& app_version) {
  // This calls the overload with a formatting callback, which supplies the native key names, and
  // not this function again.
  return qstr(korvane::shortcuts::shortcut_help_html(
      keymap, app_version.toStdString(),
      [](std::string_view key) { return display(key).toStdString(); }));
}

}  // namespace korvane::shortcuts
