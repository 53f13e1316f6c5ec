// The window's key bindings: the key map the canvas and the toolbar follow,
// the shortcuts of the toolbar actions with the key at the end of their
// tooltips, and the key-binding dialog behind "⌨ キー設定".
#pragma once

#include "core/platform/key_bindings.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;

namespace korvane {

class WindowServices;

class KeysController {
 public:
  using ActionList = std::vector<std::pair<std::string, QAction*>>;
  struct Sources {
    // The window-scope action ids and the toolbar actions they drive (an
    // action not made yet is null and skipped).
    std::function<ActionList()> actions;
  };

  KeysController(WindowServices& window, Sources sources);

  // The key map in force (empty before the first apply).
  const shortcuts::KeyMap& keymap() const { return _keymap; }
  // Applies `keymap` (the saved one when none is given) to the canvas and
  // the toolbar: shortcuts, and tooltips ending with the key in brackets.
  void _apply_keymap(const std::optional<shortcuts::KeyMap>& keymap = std::nullopt);
  void _show_shortcut_dialog();

 private:
  WindowServices& _window;
  Sources _sources;
  shortcuts::KeyMap _keymap;
};

}  // namespace korvane
