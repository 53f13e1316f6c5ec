/*
 * Runs the mode guides, the welcome guide and the help window as dialogs through the prompter.
 * Stored flags, set when a never-show box is ticked, silence a guide for good, while a set in
 * memory silences mode guides for the current run. Help opens on every call and draws on optional
 * callbacks.
 */
#include "ui/window/features/guides_controller.h"

#include "core/platform/app_version.h"
#include "io/platform/settings_store.h"
#include "ui/window/features/window_services.h"
#include "ui/window/guide_dialogs.h"
#include "ui/window/help_dialog.h"
#include "ui/window/key_map.h"
#include "ui/window/mode_guides.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QTextBrowser>

namespace korvane {

namespace {

// The key holds the enum's number, so value 3 gives "mode_guide_shown_3"; renumbering AppMode
// would tie stored flags to other modes.
QString mode_guide_key(AppMode mode) {
  return QStringLiteral("mode_guide_shown_%1").arg(static_cast<int>(mode));
}

void store_flag(const QString& key) {
  SettingsStore store(SettingsScope::Main);
  store.set_value(key, true);
  store.sync();
}

}  // namespace

GuidesController::GuidesController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// The static set is shared by all controllers in the process.
std::set<AppMode>& GuidesController::_mode_guide_shown_session() {
  static std::set<AppMode> shown;
  return shown;
}

void GuidesController::_show_mode_guide_if_first(AppMode mode) {
  std::set<AppMode>& shown = _mode_guide_shown_session();
  if (shown.count(mode)) return;
  const QString key = mode_guide_key(mode);
  // Copying a stored flag into the set spares later calls the settings lookup.
  if (stored_switch(SettingsScope::Main, key)) {
    shown.insert(mode);
    return;
  }
  ModeGuideDialog dialog(mode, _window.window_widget());
  prompter().exec_dialog(dialog);
  // However it was closed, the guide was seen in this run.
  shown.insert(mode);
  if (dialog.never_show_box()->isChecked()) store_flag(key);
}

void GuidesController::_show_welcome_guide() {
  const QString key = QStringLiteral("welcome_guide_shown");
  if (stored_switch(SettingsScope::Main, key)) return;
  long long samples = 0;
  try {
    // A missing or throwing callback counts as 0 samples, so the welcome still opens.
    samples = _sources.bundled_learning_samples ? _sources.bundled_learning_samples() : 0;
  } catch (...) {
    samples = 0;
  }
  WelcomeDialog dialog(_window.window_widget(), samples);
  prompter().exec_dialog(dialog);
  // Unticked, nothing is remembered, and the next call shows the welcome again.
  if (dialog.never_show_box()->isChecked()) store_flag(key);
}

void GuidesController::_show_help_dialog() {
  HelpSources sources;
  sources.app_version = QString::fromLatin1(APP_VERSION);
  sources.mode_guides = mode_guides();
  const shortcuts::KeyMap keymap = _sources.keymap ? _sources.keymap() : shortcuts::KeyMap{};
  // Covers both a missing callback and one that returns an empty map.
  sources.keymap = keymap.empty() ? shortcuts::default_keymap() : keymap;
  sources.learning_status = _sources.learning_status_html;
  HelpDialog dialog(sources, _window.window_widget());
  // Must come before exec_dialog, so the page is filled when the user sees it.
  if (_sources.show_learning_page) _sources.show_learning_page(dialog.learning_page());
  prompter().exec_dialog(dialog);
}

}  // namespace korvane
