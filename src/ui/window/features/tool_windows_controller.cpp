/*
 * Builds the tools menu and opens the tool windows behind its entries, keeping each open window in
 * a map under a string key. The _show_ methods end in _open_tool_dialog, which first closes the
 * window held under the key and then asks the make_window source for a new one, so a key never
 * holds two. The map stores QPointers: a window destroyed elsewhere reads as null although its key
 * is still there. Symbol count and drawing comparison need a drawing first and answer with a
 * message when there is none.
 */
#include "ui/window/features/tool_windows_controller.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/measure_templates_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QCursor>
#include <QDialog>
#include <QMenu>

#include <memory>

namespace korvane {

namespace {

// Takes the window held under `key` out of `held` and closes it.
void close_held(std::map<std::string, QPointer<QDialog>>& held, const std::string& key) {
  const auto it = held.find(key);
  if (it == held.end()) return;
  QPointer<QDialog> dlg = it->second;
  // The entry leaves the map before close() runs, so code that the closing sets off already finds
  // the key free.
  held.erase(it);
  try {
    if (dlg) {
      dlg->close();
      // deleteLater leaves the destruction to the event loop, so a window may be closed from one
      // of its own handlers.
      dlg->deleteLater();
    }
  } catch (...) {
  }
}

}  // namespace

ToolWindowsController::ToolWindowsController(WindowServices& window, MeasureTemplatesController& templates,
                                             Sources sources)
    : _window(window), _templates(templates), _sources(std::move(sources)) {}

std::vector<std::pair<QString, std::function<void()>>> ToolWindowsController::_tool_menu_items() {
  return {
      {QStringLiteral("🔣 記号・個数を数える…"), [this] { _show_symbol_count(); }},
      {QStringLiteral("🏠 内装の数量（天井・壁・床・巾木）…"), [this] { _show_room_finish(); }},
      {QStringLiteral("🔍 新旧図面の比較…"), [this] { _show_drawing_compare(); }},
      {QString(), nullptr},
      {QStringLiteral("📋 計測テンプレートを保存…"), [this] { _templates._save_measure_template(); }},
      {QStringLiteral("📋 計測テンプレートを読み込む…"), [this] { _templates._load_measure_template(); }},
      {QString(), nullptr},
      {QStringLiteral("🗂 案件（複数図面）の集計…"), [this] { _show_case_dialog(); }},
  };
}

QMenu* ToolWindowsController::_build_tools_menu() {
  auto* menu = new QMenu(_window.window_widget());
  for (auto& [text, op] : _tool_menu_items()) {
    if (text.isEmpty()) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(text);
    // The operation is copied into the lambda because the vector of entries is gone after the
    // loop.
    QObject::connect(a, &QAction::triggered, a, [op = op] { op(); });
  }
  return menu;
}

QPoint ToolWindowsController::_tools_menu_position() const {
  QWidget* button = _sources.menu_button ? _sources.menu_button() : nullptr;
  if (button && button->isVisible()) return button->mapToGlobal(QPoint(0, button->height()));
  return QCursor::pos();
}

void ToolWindowsController::_show_tools_menu() {
  // The menu also has the window as its parent; without the unique_ptr each opening would leave
  // one more menu alive until the window goes.
  std::unique_ptr<QMenu> menu(_build_tools_menu());
  // The menu's exec triggers the chosen entry itself.
  prompter().exec_menu(*menu, _tools_menu_position());
}

QDialog* ToolWindowsController::tool_dialog(const std::string& key) const {
  const auto it = _tool_dialogs.find(key);
  // A key that is not held and a window already destroyed both give null; holds_tool_dialog tells
  // them apart.
  return it == _tool_dialogs.end() ? nullptr : it->second.data();
}

QDialog* ToolWindowsController::_open_tool_dialog(const std::string& key) {
  close_held(_tool_dialogs, key);
  // The source has to return a window for the key, since it is used at once.
  QDialog* dlg = _sources.make_window(key);
  _tool_dialogs[key] = dlg;
  dlg->show();
  dlg->raise();
  return dlg;
}

void ToolWindowsController::_close_drawing_tool_dialogs() {
  // The case window is not in the key list and so stays open when the drawing changes.
  for (const char* key : _DRAWING_TOOL_KEYS) close_held(_tool_dialogs, key);
}

QDialog* ToolWindowsController::_show_symbol_count() {
  // An unset source counts as no open document.
  if (!_sources.has_document || !_sources.has_document()) {
    prompter().information(_window.window_widget(), QStringLiteral("記号・個数を数える"),
                           QStringLiteral("先に図面を開いてください。"));
    return nullptr;
  }
  return _open_tool_dialog("symbol");
}

QDialog* ToolWindowsController::_show_room_finish() { return _open_tool_dialog("room_finish"); }

QDialog* ToolWindowsController::_show_drawing_compare() {
  if (_window.window_canvas().entities.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("新旧図面の比較"),
                           QStringLiteral("先に新しい版の図面を開いてください（それと前の版を比べます）。"));
    return nullptr;
  }
  return _open_tool_dialog("compare");
}

QDialog* ToolWindowsController::_show_case_dialog() { return _open_tool_dialog("case"); }

}  // namespace korvane
