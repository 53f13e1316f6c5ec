// Text mode: a click places a note (a text chosen from recent notes and room
// keywords, or typed), a press on a note drags it, a double click or the
// note menu edits its text, size, colour and weight or deletes it; the
// notes' own history. The notes, the selected note and the history are the
// canvas model's (saved, and read by the text panel); the tool holds the
// drag.
#pragma once

#include "core/canvas/canvas_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <QRectF>

#include <memory>

namespace korvane {

struct AnnotationUndoState;

class TextTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // The note a drag moves.
  const std::shared_ptr<TextAnnotation>& dragged() const { return _ann_drag; }

  // The newest live note whose box holds the widget point, and the widget
  // rectangle a click on a note hits.
  std::shared_ptr<TextAnnotation> hit(QPointF pos) const;
  QRectF hit_box(const TextAnnotation& note) const;
  // The note menu at a widget point (no entries without a note there).
  void right_menu(QPointF pos, QPoint global_pos);
  void edit(const std::shared_ptr<TextAnnotation>& note);
  void font_size(const std::shared_ptr<TextAnnotation>& note);
  void color(const std::shared_ptr<TextAnnotation>& note);
  void toggle_bold(const std::shared_ptr<TextAnnotation>& note);
  void delete_note(const std::shared_ptr<TextAnnotation>& note);
  // Deletes every live note after a question.
  void clear_all();
  // The notes' history: pushes the present state as an undo step and
  // empties redo; one step back or forward.
  void save_state();
  AnnotationUndoState snapshot() const;
  void restore_snapshot(const AnnotationUndoState& snapshot);
  void undo();
  void redo();
  // Esc: no note selected.
  void escape();

  // The notes over the drawing (every paint and output image).
  void paint_notes(QPainter& painter);

  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  // A left release ends the drag; one that moved the note reports the change.
  bool release(const ToolMouse& event) override;
  // A left double click on a note edits its text.
  bool double_click(const ToolMouse& event) override;
  // Ends a drag where it is (a move is reported).
  void cancel() override;
  // The drag is dropped with the old drawing, unreported.
  void new_drawing() override;

 private:
  void press_at(QPointF pos, Qt::MouseButton button, QPoint global_pos);
  void drag_to(QPointF pos);
  void end_drag();

  std::shared_ptr<TextAnnotation> _ann_drag;
  PointF _ann_drag_offset{0.0, 0.0};
  bool _ann_drag_moved = false;
};

}  // namespace korvane
