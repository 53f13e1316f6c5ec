/*
 * Settles each switch by asking the environment first, then the program's settings, and then
 * taking a fixed default. Words are trimmed and lower-cased before they are compared, and a word
 * in the environment that is not recognised counts as no answer, so the question passes on to the
 * settings.
 */
#include "io/geometry/geometry_engine.h"

#include "io/platform/settings_store.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

#include <optional>

namespace korvane {

namespace {

QString word_of(const QString& text) { return text.trimmed().toLower(); }

std::optional<std::string> engine_word(const QString& text) {
  const QString w = word_of(text);
  if (w == QLatin1String(ENGINE_LEGACY)) return std::string(ENGINE_LEGACY);
  if (w == QLatin1String(ENGINE_TOPOLOGY)) return std::string(ENGINE_TOPOLOGY);
  return std::nullopt;
}

bool is_on_word(const QString& w) {
  return w == QLatin1String("1") || w == QLatin1String("true") || w == QLatin1String("on") ||
         w == QLatin1String("yes");
}
bool is_off_word(const QString& w) {
  return w == QLatin1String("0") || w == QLatin1String("false") || w == QLatin1String("off") ||
         w == QLatin1String("no");
}

}  // namespace

std::string geometry_engine() {
  try {
    if (qEnvironmentVariableIsSet("KORVANE_GEOMETRY_ENGINE")) {
      if (auto w = engine_word(qEnvironmentVariable("KORVANE_GEOMETRY_ENGINE"))) return *w;
    }
    SettingsStore store(SettingsScope::Program);
    const QVariant v = store.value(QStringLiteral("geometry_engine"));
    // A stored value of another type, such as a number, is passed over and the default applies.
    if (v.isValid() && v.typeId() == QMetaType::QString) {
      if (auto w = engine_word(v.toString())) return *w;
    }
  } catch (...) {
    // A settings read that fails counts as not set.
  }
  return ENGINE_LEGACY;
}

bool prune_enabled() {
  try {
    if (qEnvironmentVariableIsSet("KORVANE_TOPOLOGY_PRUNE")) {
      // " ON " becomes "on" and gives true at once; "maybe" matches neither list, so the stored
      // setting decides.
      const QString w = word_of(qEnvironmentVariable("KORVANE_TOPOLOGY_PRUNE"));
      if (is_on_word(w)) return true;
      if (is_off_word(w)) return false;
    }
    SettingsStore store(SettingsScope::Program);
    const QVariant v = store.value(QStringLiteral("topology_prune"));
    if (!v.isValid()) return false;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // No off words are tested here, because a text that is not an on word gives false anyway. A
    // stored integer is neither type and falls through to false, even when it is 1.
    if (v.typeId() == QMetaType::QString) return is_on_word(word_of(v.toString()));
  } catch (...) {
    // A settings read that fails counts as off.
  }
  return false;
}

}  // namespace korvane
