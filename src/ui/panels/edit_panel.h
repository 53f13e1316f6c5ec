// The side panel of the edit mode: undo and redo, copy and paste, delete,
// closing figures from added lines, the sub-mode and line-constraint
// choices, endpoint snapping and the closure and connection tolerances,
// the change counter and the DXF output. The figures are the canvas's
// records; the panel owns only its widgets.
#pragma once

#include <QString>

class QDoubleSpinBox;
class QPushButton;
class QRadioButton;
class QWidget;

namespace korvane {

class BoundaryController;
class ComposeController;
class DrawingView;
class ExportsController;
class UndoController;
class WindowServices;

class EditPanel {
 public:
  // The panel's widgets, made by _build_edit_panel (null until then); its
  // undo, redo and delete buttons and the change counter go to the undo
  // controller.
  struct Widgets {
    QPushButton* _btn_edit_copy = nullptr;
    QPushButton* _btn_edit_paste = nullptr;
    QPushButton* _btn_compose_user = nullptr;
    QRadioButton* _rb_edit_sel = nullptr;
    QRadioButton* _rb_add_line = nullptr;
    QRadioButton* _rb_boundary = nullptr;
    QRadioButton* _lc_auto = nullptr;
    QRadioButton* _lc_free = nullptr;
    QRadioButton* _lc_h = nullptr;
    QRadioButton* _lc_v = nullptr;
    // Tolerances, also kept in the settings store and the project.
    QDoubleSpinBox* _snap_tol_spin = nullptr;  // "許容距離:" of the endpoint snapping
    QPushButton* _btn_auto_snap = nullptr;
    QDoubleSpinBox* _closure_tol_spin = nullptr;
    QDoubleSpinBox* _tol_spin = nullptr;  // the line connection's
    QPushButton* _btn_edit_save_dxf = nullptr;
  };

  EditPanel(WindowServices& window, BoundaryController& boundary, ComposeController& compose,
            ExportsController& exports, UndoController& undo);

  QWidget* _build_edit_panel();
  const Widgets& widgets() const { return _w; }

  // Checks the constraint button of `mode` ("auto", "", "H", "V").
  void _on_line_constraint_changed(const QString& mode);

 private:
  DrawingView& view() const;

  WindowServices& _window;
  BoundaryController& _boundary;
  ComposeController& _compose;
  ExportsController& _exports;
  UndoController& _undo;
  Widgets _w;
};

}  // namespace korvane
