// Edit mode: vertex drags with the snap and the line constraint, click and
// rubber-band selection, copy and paste of figures, the right-click menu,
// added lines (the add-line sub-mode), marking short lines as noise,
// boundary picks (the boundary sub-mode), regions from the user's own lines
// and the edit overlay. The selection, the clipboard, the boundary picks,
// the add-line first point and the edit history are the canvas model's
// (the panels, the window and the history read them); the tool holds the
// drag, the rubber band and the pointer.
#pragma once

#include "core/canvas/canvas_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <QString>

#include <optional>
#include <string>

namespace korvane {

class EditTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // The figure whose vertex a drag moves, and the vertex (-1 for none).
  const EntityPtr& dragged() const { return _drag_ent; }
  int dragged_vertex() const { return _drag_pt_idx; }
  // The rubber band of a selection drag (widget coordinates).
  const std::optional<RectF>& rubber_rect() const { return _edit_rubber_rect; }
  // The figure vertex under the pointer (drawing coordinates).
  const std::optional<PointF>& hover_vertex() const { return _hover_pt; }
  // The vertex markers of the last paint, and the add-line preview's last label.
  int markers_painted() const { return _edit_markers_painted; }
  const QString& preview_label() const { return _edit_preview_label; }

  // The edit selection becomes every undeleted drawing figure whose vertices
  // all lie inside the widget rectangle (edges included).
  void rubber_select(const RectF& screen_rect);
  void copy();
  void paste();
  void context_menu(QPointF pos, QPoint global_pos);
  // Added lines: the first click holds a point, the second draws the line.
  void add_line_click(QPointF pos);
  std::optional<std::string> find_endpoint_match_layer(PointF p1, PointF p2, double strict_tol = 0.5,
                                                       double near_tol = 5.0) const;
  std::string current_layer() const;
  std::optional<std::string> infer_purpose_from_neighbors(PointF p1, PointF p2, double radius_mm = 5000.0) const;
  static void update_centroid(DrawingEntity& e);
  // The nearest end of an undeleted drawing LINE (not `exclude`) strictly
  // closer than `snap_tol` to `p`, else `p`.
  PointF snap_user_endpoint(PointF p, const DrawingEntity* exclude = nullptr, double snap_tol = 5.0) const;
  // The nearest centre of the 200 newest accepted regions of the measure
  // purpose (every purpose while unspecified) strictly within `tol` (30 drawing
  // units when none is given); none on any failure.
  std::optional<PointF> learned_endpoint_snap(double x, double y, std::optional<double> tol = std::nullopt) const;
  // Marks short LINEs as noise after asking for the threshold (one undo step).
  void noise_delete_short_lines();
  // Adds or removes the line under the widget point in the boundary picks.
  void boundary_click(QPointF pos);
  void clear_boundary_segs();
  // The edit panel's button: closed regions from the user-added lines alone
  // (ends that nearly meet are pulled together first; one undo step).
  void compose_from_user_lines();
  // Esc: drops the add-line first point, else the selection, else undoes
  // one step.
  void escape();

  // The edit-mode marks over the drawing: boundary picks, vertex markers,
  // the hovered vertex, the add-line preview, the drag hint, the snap mark.
  void paint_overlay(QPainter& painter) override;
  void paint_rubber_band(QPainter& painter);

  // Left: a vertex drag, a click or rubber-band selection, an added line or
  // a boundary pick by sub-mode; right: drops the add-line first point, else
  // the menu.
  bool press(const ToolMouse& event) override;
  bool move(const ToolMouse& event) override;
  bool release(const ToolMouse& event) override;
  // Entering edit mode starts with an empty selection.
  void activate() override;
  // Ends a vertex drag where it is, drops the rubber band, the hover and
  // the add-line first point.
  void cancel() override;
  // The figures went with the old drawing: a drag is dropped unfinished.
  void new_drawing() override;

 private:
  void left_press(QPointF pos);
  void pointer_move(QPointF pos);
  // The end of a press: a vertex drag ends (areas, grid, regions), a
  // rubber band selects, a click selects the figure under it.
  void end_press();
  void paint_add_line_preview(QPainter& painter);

  EntityPtr _drag_ent;
  int _drag_pt_idx = -1;
  PointF _drag_offset{0.0, 0.0};
  std::optional<PointF> _edit_rubber_start;
  std::optional<RectF> _edit_rubber_rect;
  EntityPtr _edit_click_candidate;
  bool _edit_drag_moved = false;
  std::optional<PointF> _hover_pt;
  PointF _edit_cursor{-1e9, -1e9};
  int _edit_markers_painted = 0;
  QString _edit_preview_label;
};

}  // namespace korvane
