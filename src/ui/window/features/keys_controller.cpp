// The window's key bindings: the shortcuts of the toolbar actions from the
// key map, and the key-binding dialog behind "⌨ キー設定".
#include "ui/window/features/keys_controller.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/key_map.h"
#include "ui/window/prompter.h"
#include "ui/window/shortcut_dialog.h"

#include <QAction>
#include <QKeySequence>

namespace korvane {

namespace {

const char* const kBaseTip = "base_tip";

}  // namespace

KeysController::KeysController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

void KeysController::_apply_keymap(const std::optional<shortcuts::KeyMap>& keymap) {
  _keymap = keymap ? *keymap : shortcuts::load_keymap();
  _window.window_canvas()._keymap = _keymap;
  for (const auto& [id, action] : _sources.actions()) {
    if (!action) continue;
    try {
      const std::string key = shortcuts::normalize(shortcuts::key_or_default(_keymap, id));
      action->setShortcut(key.empty() ? QKeySequence() : QKeySequence::fromString(QString::fromStdString(key),
                                                                                   QKeySequence::PortableText));
      // The tooltip without key is kept the first time, so keys never pile up.
      QVariant base = action->property(kBaseTip);
      if (!base.isValid()) {
        base = action->toolTip();
        action->setProperty(kBaseTip, base);
      }
      const QString tip = base.toString();
      action->setToolTip(key.empty() ? tip
                                     : tip + QStringLiteral("（") + shortcuts::display(key) + QStringLiteral("）"));
    } catch (...) {
      // A key that cannot be set leaves that action as it was.
    }
  }
}

void KeysController::_show_shortcut_dialog() {
  ShortcutDialog dialog(_keymap.empty() ? shortcuts::load_keymap() : _keymap, _window.window_widget());
  if (prompter().exec_dialog(dialog) != QDialog::Accepted || !dialog.result_keymap()) return;
  shortcuts::save_keymap(*dialog.result_keymap());
  _apply_keymap(*dialog.result_keymap());
  _window.window_status(QStringLiteral("⌨ キーの割り当てを保存しました（ヘルプの「ショートカット」にも反映）"));
}

}  // namespace korvane
