// Marks that the take-off tool windows lay over the drawing: symbol
// positions, added and removed shapes, boxes around changed places and the
// box now chosen. Screen-only: never printed, never exported, never part of
// a measurement. Coordinates are drawing units.
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace korvane {

// (x0, y0, x1, y1); the corners may come in any order.
using ToolBox = std::array<double, 4>;

struct ToolMarks {
  // At most this many entries of `points`, `added` and `removed` are painted.
  static constexpr std::size_t MAX_POINTS = 20000;
  static constexpr std::size_t MAX_POLYS = 20000;

  std::vector<PointF> points;
  // A closed shape repeats its first point; one point stands for a
  // point-like change.
  std::vector<PointList> added;
  std::vector<PointList> removed;
  std::vector<ToolBox> boxes;
  std::optional<ToolBox> focus;

  bool empty() const { return points.empty() && added.empty() && removed.empty() && boxes.empty() && !focus; }
};

}  // namespace korvane
