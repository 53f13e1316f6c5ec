// Small value types of the canvas: rectangles in drawing or screen
// coordinates and pixel sizes of a paint target.
#pragma once

namespace korvane {

// An axis-parallel rectangle given by its corner (x, y) and its size.
// In drawing coordinates "top" is the smaller y.
struct RectF {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const RectF&, const RectF&) = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace korvane
