// The points a figure offers to the vertex snaps (the manual tracing's and
// the distance measuring's): true points of the figure, never the points a
// curve was flattened into for drawing.
#pragma once

#include "core/figures/figure_model.h"

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct FigureSnapPoint {
  PointF point;
  std::string_view kind;  // SnapEngine's endpoint or midpoint kind, or FIGURE_SNAP_CENTER
};

inline constexpr std::string_view FIGURE_SNAP_CENTER = "center";

// The vertices of straight figures (a bulged polyline's own vertices); an
// arc's two true ends, its centre and the middle of its sweep; a circle's
// centre; the two ends of other curves. Nothing of a region whose outline
// follows an arc (its corners are the ends of the lines and arcs it was
// closed from). Appends to `out`.
void figure_snap_points(const DrawingEntity& e, std::vector<FigureSnapPoint>& out);

// "端点", "中点" or "中心".
std::string figure_snap_label(std::string_view kind);

}  // namespace korvane
