// The side panel of the text mode: the list of the canvas's notes, adding a
// note at the centre of the view, deleting the note chosen in the list, the
// size, weight and colour of the note selected on the canvas, and the
// framed image exports. The canvas's list is the only store of the notes;
// every change goes through its annotation undo history. The panel owns
// only its widgets.
#pragma once

#include "core/canvas/canvas_model.h"

class QCheckBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QWidget;

namespace korvane {

class DrawingView;
class ExportsController;
class WindowServices;

class TextPanel {
 public:
  // The panel's widgets, made by _build_text_panel (null until then).
  struct Widgets {
    QListWidget* _ann_list = nullptr;
    QSpinBox* _ann_size_spin = nullptr;
    QCheckBox* _ann_bold_chk = nullptr;
    QPushButton* _ann_color_btn = nullptr;
    QPushButton* _btn_ann_add = nullptr;
    QPushButton* _btn_ann_delete = nullptr;
    QPushButton* _btn_ann_png = nullptr;
    QPushButton* _btn_ann_pdf = nullptr;
  };

  TextPanel(WindowServices& window, ExportsController& exports);

  QWidget* _build_text_panel();
  const Widgets& widgets() const { return _w; }

  // Refills the list from the canvas's notes (nothing before the panel is built).
  void _on_annotations_changed(const AnnotationList& annotations);
  // Asks for a text and places it at the centre of the view.
  void _add_annotation_dialog();
  // Deletes the note chosen in the list.
  void _delete_selected_annotation();
  // The size and weight boxes onto the note selected on the canvas.
  void _apply_ann_style();
  // Asks for a colour for the selected note (and the button's look).
  void _pick_ann_color();

 private:
  DrawingView& view() const;

  WindowServices& _window;
  ExportsController& _exports;
  Widgets _w;
};

}  // namespace korvane
