// Edge-length labels of selected figures: the text, where it goes beside
// its edge, its colour, and a free place among the labels already drawn.
// Plain functions, so the layout can be checked without painting.
#pragma once

#include "core/figures/geometry_types.h"
#include "ui/canvas/placed_labels.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <string>

namespace korvane {

// How the length of an edge is written.
struct EdgeLabelStyle {
  int decimals = 4;
  double unit_divisor = 1000.0;
  std::string unit_suffix = "m";
  bool show_angles = false;
};

// " (33.7°)", " (0.0° 水平)" or " (90.0° 垂直)" for the drawing direction a → b.
std::string edge_angle_text(PointF a, PointF b);

// The label of one edge: `symbol` (empty for none) and a blank before the
// real length (drawing length × `factor` in the style's unit), the zone tag
// after a blank when `zone_tag` is not empty, and the angle when asked.
QString edge_label_text(double drawing_length, double factor, const std::string& zone_tag, const std::string& symbol,
                        PointF a, PointF b, const EdgeLabelStyle& style);

// Where the text of the screen edge sa → sb starts: the baseline-left
// point, 10 px off the edge on the side away from `ref` (the figure's
// inside), and the folded screen angle of the edge in degrees (0 … 90).
struct EdgeLabelSpot {
  QPointF baseline;
  double fold_deg = 0.0;
};
EdgeLabelSpot edge_label_spot(QPointF sa, QPointF sb, QPointF ref);

// Label colour by the drawing direction a → b (dark grey for output).
QColor edge_label_color(PointF a, PointF b, bool print_rendering);

// The text box (w × h, baseline at `base`) moved to the first place that
// keeps more than 3 px from every placed box, or left where it is when no
// place is free; the box is recorded in `placed` and returned.
QRectF edge_label_place(QPointF base, double w, double h, double fold_deg, PlacedLabels& placed);

}  // namespace korvane
