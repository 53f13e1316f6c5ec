// Faces built in code for the face-rule tests: rectangles and rectangles
// with rectangular holes, in drawing units.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/geos/geos_api.h"

#include <vector>

namespace korvane::testing {

inline PointList box_points(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline geos::GeomPtr box(double x0, double y0, double x1, double y1) {
  return geos::make_polygon(box_points(x0, y0, x1, y1));
}

// Makes the canvas a 1:100 sheet in paper millimetres: base scale 1 and one
// zone of scale 100 over `rect`, so one drawing unit is 100 real mm.
inline void make_one_to_hundred_sheet(CanvasModel& canvas, RectF rect) {
  canvas._base_scale = 1.0;
  ScaleZone zone;
  zone.rect = rect;
  zone.scale = 100.0;
  canvas._scale_zones.push_back(zone);
}

// A list of faces that owns them and hands out the borrowed pointers the rules take.
class Faces {
 public:
  std::size_t add(geos::GeomPtr g) {
    owned_.push_back(std::move(g));
    raw_.push_back(owned_.back().get());
    return raw_.size() - 1;
  }
  std::size_t add_box(double x0, double y0, double x1, double y1) { return add(box(x0, y0, x1, y1)); }
  std::size_t add_box_with_hole(double x0, double y0, double x1, double y1, double hx0, double hy0, double hx1,
                                double hy1) {
    return add(geos::make_polygon(box_points(x0, y0, x1, y1), {box_points(hx0, hy0, hx1, hy1)}));
  }
  const std::vector<const GEOSGeometry*>& list() const { return raw_; }
  const GEOSGeometry& operator[](std::size_t i) const { return *raw_[i]; }

 private:
  std::vector<geos::GeomPtr> owned_;
  std::vector<const GEOSGeometry*> raw_;
};

}  // namespace korvane::testing
