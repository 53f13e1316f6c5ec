// The window's toolbar: its actions (the window connects them to the
// families they start), the mode actions in one exclusive group, the
// tool-list button in front of them with every action of the bar, and the
// two start-up switches at the end of that list.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace korvane {

class WindowServices;

class WindowToolbar {
 public:
  // The bar's widgets, made by _build (null until then).
  struct Widgets {
    QToolBar* _toolbar = nullptr;
    // Every action of the bar, in bar order (the tool list shows them all).
    std::vector<QAction*> _toolbar_actions;
    QAction* _act_open_dxf = nullptr;
    QAction* _act_replace_drawing = nullptr;
    QAction* _act_save = nullptr;
    QAction* _act_open_project = nullptr;
    QAction* _act_import_learning = nullptr;
    QAction* _act_measure = nullptr;
    QAction* _act_edit = nullptr;
    QAction* _act_manual = nullptr;
    QAction* _act_text = nullptr;
    QAction* _act_distance = nullptr;
    QAction* _act_export_img = nullptr;
    QAction* _act_formula = nullptr;
    QAction* _act_tools = nullptr;
    QAction* _act_output = nullptr;
    QAction* _act_help = nullptr;
    QAction* _act_keys = nullptr;
    QAction* _act_force_compose = nullptr;
    QActionGroup* _mode_grp = nullptr;
    QToolButton* _overflow_btn = nullptr;
    QMenu* _overflow_menu = nullptr;
  };

  explicit WindowToolbar(WindowServices& window);

  // Makes the bar on `frame` with every action, unconnected; the measure
  // mode's action is checked.
  void _build(QMainWindow& frame);
  const Widgets& widgets() const { return _w; }
  // The mode actions with their modes, in bar order.
  std::vector<std::pair<AppMode, QAction*>> mode_actions() const;

  // Refills the tool list from the bar's actions, then the two switches.
  void _populate_overflow_menu();
  void _toggle_single_instance(bool checked);
  void _toggle_scale_confirm(bool checked);

  // The width the toolbar needs to show every button without its overflow
  // arrow, and the window's first size from it: wide enough for that where
  // `available` (the screen's free area) allows, never larger than it.
  int _toolbar_full_width() const;
  static QSize _initial_window_size(QSize current, int toolbar_width, QRect available);

 private:
  QAction* add_toolbar_action(QMainWindow& frame, const QString& text, const QString& menu_label, const QString& tip);

  WindowServices& _window;
  Widgets _w;
};

}  // namespace korvane
