// Manual mode: vertices traced with the snap, closing with the real-size
// check, arc edges, the context menu and the small operations of the menu
// and the manual panel, the clicks of the panel's delete and split switches,
// and the learning feedback of kept and deleted shapes. The shapes, the
// shape being traced and their history are the canvas model's (they are
// saved); the tool holds the pointer and the switches.
#pragma once

#include "core/canvas/canvas_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace korvane {

struct ManualShape;

class ManualTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // The manual panel's switches: a click deletes the shape under it, or two
  // clicks split the shapes their line crosses. Setting either drops a
  // pending first split point.
  void set_delete_mode(bool on) { _manual_delete_mode_active = on; }
  bool delete_mode() const { return _manual_delete_mode_active; }
  void set_split_mode(bool on);
  bool split_mode() const { return _manual_split_mode_active; }
  // The first point of a split, held until the second click.
  const std::optional<PointF>& split_first() const { return _manual_split_first; }
  // The last pointer position over the canvas (drawing coordinates).
  const std::optional<PointF>& hover() const { return _manual_hover; }

  // The context menu for a widget position, not yet shown; its actions run
  // the operations below.
  std::unique_ptr<QMenu> build_menu(QPointF pos);
  void right_menu(QPointF pos, QPoint global_pos);
  void close_shape();
  // Asks whether to keep a shape whose longest real edge is implausible;
  // answers false (and takes the shape off the list) when declined.
  bool check_real_size(const std::shared_ptr<ManualShape>& shape);
  void undo_vertex();
  void discard_current();
  void set_arc_edge();
  void toggle_subtract();
  void delete_last();
  void clear_all(bool confirm = true);
  // Accept or reject feedback for a closed shape; never fails.
  void record_feedback(const ManualShape& shape, const std::string& label);
  // The delete switch's click at a widget position, and the split switch's
  // click at a snapped drawing point.
  void delete_click(QPointF pos);
  void split_click(PointF pt);
  // Pastes under the mouse when it is over the canvas, else in place, and
  // reports it; the new shapes.
  ManualShapeList paste_at_cursor();
  // Esc: drops the first split point, else the traced vertices, else the
  // empty shape being traced.
  void escape();

  // Confirmed shapes with markers, areas and edge lengths (every paint and
  // output image), and the shape being traced with the cursor aids.
  void paint_confirmed(QPainter& painter);
  void paint_tracing(QPainter& painter);

  // A left press adds a vertex (or closes the shape near its first one),
  // unless a switch takes it; a right press opens the menu.
  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  // Leaving manual mode: the traced polygon is dropped after a history
  // snapshot (one mis-click never loses every vertex), and both switches end.
  void deactivate() override;
  // Drops the first split point and the pointer.
  void cancel() override;

 private:
  std::optional<PointF> _manual_hover;
  bool _manual_delete_mode_active = false;
  bool _manual_split_mode_active = false;
  std::optional<PointF> _manual_split_first;
};

}  // namespace korvane
