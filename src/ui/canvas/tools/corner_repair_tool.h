// Repairing corners in measure mode: Ctrl+clicks join a broken wall to the
// other wall or its corner, Alt+clicks cut two crossing walls back to their
// intersection. The measure click hands its Ctrl and Alt clicks over; the
// tool holds the first pick of each until the second.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <optional>
#include <utility>

namespace korvane {

struct MeasureUndoRecord;

class CornerRepairTool : public CanvasTool {
 public:
  using CanvasTool::CanvasTool;

  // Ctrl+click: the first picks a line end, the second the other end or
  // the line to extend to.
  void connect_click(QPointF pos);
  // Alt+click: the kept side of one line, then of the line crossing it.
  void cut_click(QPointF pos);
  // The first pick of a corner connection (the end and its line) and of a
  // corner cut (the line and the click on its kept side).
  const std::optional<PointF>& corner_first() const { return _corner_first; }
  const EntityPtr& corner_first_line() const { return _corner_first_line; }
  const std::optional<std::pair<EntityPtr, PointF>>& trim_first() const { return _trim_first; }

  // After lines were added or moved: the line work moves on and the spatial
  // grid takes the changed figures (rebuilt when it was stale).
  static void grid_update(CanvasModel& model, const EntityList& changed);

  // Esc drops the pending cut, else the pending connection.
  bool key(QKeyEvent& event) override;
  // The marker of the first connection end and the first cut line.
  void paint_overlay(QPainter& painter) override;
  void cancel() override;

 private:
  // Pickers around a widget point (20 px, at least 1 drawing unit): the
  // nearest LINE end or ARC point, and the nearest LINE with the click point.
  std::optional<PointF> nearest_endpoint(QPointF pos) const;
  std::pair<EntityPtr, std::optional<PointF>> nearest_line(QPointF pos) const;
  // The LINE with an end within 2 px of the drawing point, and that end's index.
  std::pair<EntityPtr, int> endpoint_owner(PointF p) const;
  // The LINEs lying exactly over `line` (ends within `tol`), `line` included.
  EntityList coincident_lines(const EntityPtr& line, double tol = 1.0) const;
  // Splits the unselected polyline nearest the click into LINEs (one undo
  // record); true when it did.
  bool explode_polyline_near(QPointF pos);
  // The region the seed line closes, on drawings of at most 5000 figures.
  int corner_compose(const EntityPtr& seed);
  void extend_endpoint_to_line(const EntityPtr& line1, PointF free_pt, const EntityPtr& line2);
  // The end of a repair that changed the list: the record (with every
  // figure appended since `start`) pushed, the window told, and the message
  // of a closed or a still open outline.
  void finish_repair(MeasureUndoRecord rec, std::size_t start, int regions, const QString& closed,
                     const QString& open);

  std::optional<PointF> _corner_first;
  EntityPtr _corner_first_line;
  std::optional<std::pair<EntityPtr, PointF>> _trim_first;
};

}  // namespace korvane
