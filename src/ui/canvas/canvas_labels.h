// The canvas's value labels: real-size edge lengths beside the edges of
// selected figures, and labels placed near an anchor clear of the labels
// placed before them, with a dotted leader when they land far away (the
// distance tool's labels). Both read the canvas's view and settings.
#pragma once

#include "core/figures/figure_labels.h"
#include "core/figures/geometry_types.h"
#include "ui/canvas/placed_labels.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace korvane {

class DrawingView;

class CanvasLabels {
 public:
  explicit CanvasLabels(DrawingView& view) : view_(view) {}
  virtual ~CanvasLabels() = default;
  CanvasLabels(const CanvasLabels&) = delete;
  CanvasLabels& operator=(const CanvasLabels&) = delete;

  // Open polylines whose ends lie closer than this count as closed.
  static constexpr double kClosureTol = 1.0;
  // At most this many edge labels in one paint.
  static constexpr int kMaxEdgeLabels = 2000;
  // The edge lengths of the selected figures; `fig_map` is this paint's
  // figure_labels(), built here when absent.
  void paint_edge_lengths(QPainter& painter, const FigureLabelMap* fig_map = nullptr);
  // The corners edge labels use for a closed outline: the points without
  // collinear ones when at least 3 remain, else the points as they are.
  static PointList edge_label_points(const PointList& pts);
  // An edge label drawn by the last paint_edge_lengths call (text and box).
  struct DrawnEdgeLabel {
    QString text;
    QRectF box;
  };
  const std::vector<DrawnEdgeLabel>& last_edge_labels() const { return last_edge_labels_; }

  // The unit of edge lengths that follows the area unit chosen in a panel
  // (0 mm², 1 m², 2 cm², 3 坪).
  void set_length_unit_from_area_index(int idx);

  // Places a label near `anchor` clear of `placed` (screen rectangles of
  // this paint), with a dotted leader when it lands far away.
  virtual void draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                                      PlacedLabels& placed, std::optional<QPointF> p1 = std::nullopt,
                                      std::optional<QPointF> p2 = std::nullopt, int font_size = 8,
                                      std::optional<QPointF> interior_hint = std::nullopt);

 private:
  DrawingView& view_;
  std::vector<DrawnEdgeLabel> last_edge_labels_;
};

}  // namespace korvane
