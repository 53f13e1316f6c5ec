// The tools menu of the toolbar's "🧰 集計" and the registry of tool
// windows: one window per kind, the drawing-bound ones closed when another
// drawing or project is opened.
#include "ui/canvas/drawing_view.h"
#include "ui/tools/case_dialog.h"
#include "ui/tools/drawing_compare_dialog.h"
#include "ui/tools/room_finish_dialog.h"
#include "ui/tools/symbol_count_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace korvane {

// An entry with an empty caption and a null function stands for a separator. _build_tools_menu has
// to test the caption before it touches the function, because calling an empty std::function
// throws.
std::vector<std::pair<QString, std::function<void()>>> MainWindow::_tool_menu_items() {
  return {
      {QStringLiteral("🔣 記号・個数を数える…"), [this] { _show_symbol_count(); }},
      {QStringLiteral("🏠 内装の数量（天井・壁・床・巾木）…"), [this] { _show_room_finish(); }},
      {QStringLiteral("🔍 新旧図面の比較…"), [this] { _show_drawing_compare(); }},
      {QString(), nullptr},
      {QStringLiteral("📋 計測テンプレートを保存…"), [this] { _save_measure_template(); }},
      {QStringLiteral("📋 計測テンプレートを読み込む…"), [this] { _load_measure_template(); }},
      {QString(), nullptr},
      {QStringLiteral("🗂 案件（複数図面）の集計…"), [this] { _show_case_dialog(); }},
  };
}

QMenu* MainWindow::_build_tools_menu() {
  auto* menu = new QMenu(this);
  for (auto& [text, op] : _tool_menu_items()) {
    if (text.isEmpty()) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(text);
    // The binding refers into the temporary list that lives until the loop ends. The init capture
    // stores a copy of the function in the connection, so the entry can still be triggered
    // afterwards.
    connect(a, &QAction::triggered, this, [op = op] { op(); });
  }
  return menu;
}

QPoint MainWindow::_tools_menu_position() const {
  // The menu drops from the button's lower left corner: a button 30 px high gives the local point
  // (0, 30), mapped to the screen. Without a toolbar, an action or a visible button, the mouse
  // position is used instead.
  QWidget* button = _toolbar && _act_tools ? _toolbar->widgetForAction(_act_tools) : nullptr;
  if (button && button->isVisible()) return button->mapToGlobal(QPoint(0, button->height()));
  return QCursor::pos();
}

void MainWindow::_show_tools_menu() {
  // The window is the menu's parent and would keep it until the window itself is destroyed. The
  // unique_ptr deletes it once exec_menu returns, so repeated openings leave no menus behind.
  std::unique_ptr<QMenu> menu(_build_tools_menu());
  // The menu's exec triggers the chosen entry itself.
  prompter().exec_menu(*menu, _tools_menu_position());
}

// A window already open under `key` is closed and replaced by a new one from `factory`, not
// brought back to the front, so the new one starts from the window's present state.
QDialog* MainWindow::_open_tool_dialog(const std::string& key, const std::function<QDialog*(MainWindow*)>& factory) {
  if (auto it = _tool_dialogs.find(key); it != _tool_dialogs.end()) {
    // The pointer is copied out before the erase invalidates `it`, and the entry is gone before
    // close() runs. The QPointer reads as null if the dialog has already been destroyed.
    QPointer<QDialog> old = it->second;
    _tool_dialogs.erase(it);
    try {
      if (old) {
        old->close();
        old->deleteLater();
      }
    } catch (...) {
    }
  }
  QDialog* dlg = factory(this);
  _tool_dialogs[key] = dlg;
  dlg->show();
  dlg->raise();
  return dlg;
}

void MainWindow::_close_drawing_tool_dialogs() {
  // Tools whose key is not in this list stay open across a change of drawing.
  for (const char* key : _DRAWING_TOOL_KEYS) {
    const auto it = _tool_dialogs.find(key);
    if (it == _tool_dialogs.end()) continue;
    QPointer<QDialog> dlg = it->second;
    _tool_dialogs.erase(it);
    try {
      if (dlg) {
        dlg->close();
        dlg->deleteLater();
      }
    } catch (...) {
    }
  }
}

QDialog* MainWindow::_show_symbol_count() {
  if (!_dxf_doc) {
    prompter().information(this, QStringLiteral("記号・個数を数える"), QStringLiteral("先に図面を開いてください。"));
    return nullptr;
  }
  return _open_tool_dialog("symbol", [](MainWindow* mw) { return new SymbolCountDialog(mw); });
}

QDialog* MainWindow::_show_room_finish() {
  return _open_tool_dialog("room_finish", [](MainWindow* mw) { return new RoomFinishDialog(mw); });
}

QDialog* MainWindow::_show_drawing_compare() {
  // The comparison needs entities in the current view as its newer side, so an empty view is
  // turned away with a hint and a null result.
  if (!_view || _view->entities.empty()) {
    prompter().information(this, QStringLiteral("新旧図面の比較"),
                           QStringLiteral("先に新しい版の図面を開いてください（それと前の版を比べます）。"));
    return nullptr;
  }
  return _open_tool_dialog("compare", [](MainWindow* mw) { return new DrawingCompareDialog(mw); });
}

QDialog* MainWindow::_show_case_dialog() {
  return _open_tool_dialog("case", [](MainWindow* mw) { return new CaseDialog(mw); });
}

}  // namespace korvane
