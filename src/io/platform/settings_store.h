// The program's per-user settings stores: one wrapper over QSettings for the
// three organisation/application pairs.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace korvane {

enum class SettingsScope {
  Main,     // ("Tovenar", "Tovenar"): window, display, project information, key bindings
  Program,  // ("Abrinto", "Korvane"): single instance, AI and LLM options, service addresses
  Print,    // ("Korvane", "Korvane"): print markers
};

class SettingsStore {
 public:
  explicit SettingsStore(SettingsScope scope);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  QVariant value(const QString& key, const QVariant& default_value = {}) const;
  bool contains(const QString& key) const;
  void set_value(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Keys directly under `group` ("shortcuts" gives the action ids).
  QStringList child_keys(const QString& group) const;
  // Writes pending changes; false when the store reports an error.
  bool sync();
  // False when the store cannot be read or written.
  bool ok() const;

  QSettings& qsettings() { return *settings_; }

 private:
  std::unique_ptr<QSettings> settings_;
};

// A stored on/off switch: a boolean, or a text that counts as on only for
// "true" or "1" (any case, blanks around it ignored). A missing key or a
// store that cannot be read gives `fallback`.
bool stored_switch(SettingsScope scope, const QString& key, bool fallback = false);

// The organisation and application name of a scope.
std::pair<QString, QString> settings_names(SettingsScope scope);

}  // namespace korvane
