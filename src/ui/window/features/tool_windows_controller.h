// The tools menu of the toolbar's "🧰 集計" and the registry of tool
// windows: one window per kind, the drawing-bound ones closed when another
// drawing or project is opened.
#pragma once

#include "ui/tools/tool_common.h"

#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QMenu;
class QPoint;
class QWidget;

namespace korvane {

class MeasureTemplatesController;
class WindowServices;

class ToolWindowsController {
 public:
  // The windows bound to the open drawing; "case" is not among them.
  static constexpr std::array<const char*, 3> _DRAWING_TOOL_KEYS{"symbol", "room_finish", "compare"};

  struct Sources {
    // Makes the tool window of a key: "symbol", "room_finish", "compare", "case".
    std::function<QDialog*(const std::string& key)> make_window;
    // True while a drawing document is open.
    std::function<bool()> has_document;
    // The toolbar's tools button, or null.
    std::function<QWidget*()> menu_button;
    // What the drawing-bound tool windows reach of the program.
    ToolHost tool_host;
  };

  ToolWindowsController(WindowServices& window, MeasureTemplatesController& templates, Sources sources);

  // The menu's entries in order; a separator is an empty text without operation.
  std::vector<std::pair<QString, std::function<void()>>> _tool_menu_items();
  QMenu* _build_tools_menu();
  // Under the toolbar's tools button when it is visible, else at the pointer.
  QPoint _tools_menu_position() const;
  void _show_tools_menu();
  void _close_drawing_tool_dialogs();
  QDialog* _show_symbol_count();
  QDialog* _show_room_finish();
  QDialog* _show_drawing_compare();
  QDialog* _show_case_dialog();
  // Whether a window is held under `key`, and that window (null when none
  // is held or it is gone).
  bool holds_tool_dialog(const std::string& key) const { return _tool_dialogs.count(key) > 0; }
  QDialog* tool_dialog(const std::string& key) const;
  // What the drawing-bound tool windows are made with.
  const ToolHost& tool_host() const { return _sources.tool_host; }

 private:
  // Closes the window held under `key` and opens a new one.
  QDialog* _open_tool_dialog(const std::string& key);

  WindowServices& _window;
  MeasureTemplatesController& _templates;
  Sources _sources;
  std::map<std::string, QPointer<QDialog>> _tool_dialogs;
};

}  // namespace korvane
