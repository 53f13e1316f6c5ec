// The two-point rectangle of measure mode: two corner clicks make an
// axis-parallel measured rectangle, or, in same-size mode, one click places
// the last size fitted to the cell lines around it. The measure click hands
// its clicks over while the tool is on.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace korvane {

class RectTool : public CanvasTool {
 public:
  using Size = std::pair<double, double>;
  using CanvasTool::CanvasTool;

  // Switching off also drops the held corner, same-size mode and the
  // remembered size.
  void set_active(bool on);
  bool active() const { return _rect_tool_active; }
  // Same-size mode: one click places the remembered size.
  void set_tile_active(bool on) { _rect_tile_active = on; }
  bool tile_active() const { return _rect_tile_active; }
  // The size of the last two-point rectangle (width, height in drawing units).
  const std::optional<Size>& tile_size() const { return _rect_tile_size; }
  void set_tile_size(std::optional<Size> size) { _rect_tile_size = size; }
  // The first corner, held until the second click.
  const std::optional<PointF>& first() const { return _rect_first; }

  // The measure click at a widget point: a corner, or a same-size placement.
  void click(QPointF pos);
  // The measured rectangle over two opposite corners, not yet in the list.
  EntityPtr make_region(PointF p1, PointF p2) const;
  // A box of about w × h fitted to the cell lines around (cx, cy):
  // (xmin, ymin, xmax, ymax).
  std::array<double, 4> snap_to_grid(double cx, double cy, double w, double h) const;
  // The accept row and the template (weight 5.0) of a rectangle; never fails.
  void record_feedback(const EntityPtr& region);

  // A right press drops the held corner, else the remembered size.
  bool press(const ToolMouse& event) override;
  // The preview follows the pointer while a corner is held (never taken).
  bool move(const ToolMouse& event) override;
  // Esc drops the held corner.
  bool key(QKeyEvent& event) override;
  // The rectangle from the held corner to the pointer.
  void paint_overlay(QPainter& painter) override;
  // Drops the held corner; the switches and the size stay.
  void cancel() override { _rect_first.reset(); }
  // Also forgets the texts of the old drawing.
  void new_drawing() override;

 private:
  bool _rect_tool_active = false;
  std::optional<PointF> _rect_first;
  bool _rect_tile_active = false;
  std::optional<Size> _rect_tile_size;
  // The texts and the drawing type of the drawing at _rectfb_cache_path.
  EntityList _rectfb_text_ents;
  std::optional<std::string> _rectfb_cache_path;
  std::optional<std::string> _rectfb_dtype;
};

}  // namespace korvane
