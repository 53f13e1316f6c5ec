// Plain value types shared by every layer: points, colours, boxes.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane {

struct PointF {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

using PointList = std::vector<PointF>;

// An RGB colour with optional alpha, independent of Qt.
struct Color {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// Axis-aligned bounding box (min x, min y, max x, max y).
struct BBox {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;
  friend bool operator==(const BBox&, const BBox&) = default;
};

}  // namespace korvane
