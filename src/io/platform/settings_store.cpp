/*
 * Opens one of three per-user QSettings stores, chosen by scope, and passes reads and writes on to
 * it. Each SettingsStore owns its QSettings object; writes may stay pending until sync(),
 * destruction or Qt's event loop flushes them. stored_switch opens a store for a single read.
 */
#include "io/platform/settings_store.h"

namespace korvane {

std::pair<QString, QString> settings_names(SettingsScope scope) {
  switch (scope) {
    case SettingsScope::Main: return {QStringLiteral("Tovenar"), QStringLiteral("Tovenar")};
    case SettingsScope::Program: return {QStringLiteral("Abrinto"), QStringLiteral("Korvane")};
    case SettingsScope::Print: return {QStringLiteral("Korvane"), QStringLiteral("Korvane")};
  }
  return {};
}

SettingsStore::SettingsStore(SettingsScope scope) {
  const auto [organisation, application] = settings_names(scope);
  settings_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                          organisation, application);
}

SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString& key, const QVariant& default_value) const {
  return settings_->value(key, default_value);
}

bool SettingsStore::contains(const QString& key) const { return settings_->contains(key); }

void SettingsStore::set_value(const QString& key, const QVariant& value) {
  settings_->setValue(key, value);
}

void SettingsStore::remove(const QString& key) { settings_->remove(key); }

QStringList SettingsStore::child_keys(const QString& group) const {
  // beginGroup prefixes later keys until endGroup, so the pair must stay balanced or value() would
  // look in the wrong group.
  settings_->beginGroup(group);
  QStringList keys = settings_->childKeys();
  settings_->endGroup();
  return keys;
}

bool SettingsStore::sync() {
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

bool SettingsStore::ok() const { return settings_->status() == QSettings::NoError; }

bool stored_switch(SettingsScope scope, const QString& key, bool fallback) {
  try {
    SettingsStore s(scope);
    const QVariant v = s.value(key, fallback);
    // A missing key returns fallback through this branch, since it arrives as a boolean. Stored
    // text other than true or 1 gives false, not fallback.
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
  } catch (...) {
    return fallback;
  }
}

}  // namespace korvane
