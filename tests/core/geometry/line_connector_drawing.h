// A drawing of LINEs, ARCs and SPLINEs built in code for the tests of the
// line connector.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/line_connector.h"

#include <memory>
#include <string>

namespace korvane::testing_support {

struct LineDrawing {
  EntityList lines, arcs, splines;
  long long next_id = 1;

  EntityPtr line(double x1, double y1, double x2, double y2, const std::string& layer = "0") {
    auto e = std::make_shared<DrawingEntity>("LINE", next_id++);
    e->points = {{x1, y1}, {x2, y2}};
    e->layer = layer;
    lines.push_back(e);
    return e;
  }
  EntityPtr arc(double cx, double cy, double r, double sa, double ea, const std::string& layer = "0") {
    auto e = std::make_shared<DrawingEntity>("ARC", next_id++);
    e->arc_mut().arc_cx = cx;
    e->arc_mut().arc_cy = cy;
    e->arc_mut().arc_r = r;
    e->arc_mut().arc_sa = sa;
    e->arc_mut().arc_ea = ea;
    e->layer = layer;
    arcs.push_back(e);
    return e;
  }
  EntityPtr spline(PointList pts, const std::string& layer = "0") {
    auto e = std::make_shared<DrawingEntity>("SPLINE", next_id++);
    e->points = std::move(pts);
    e->layer = layer;
    splines.push_back(e);
    return e;
  }
  // Closed polyline drawn as separate lines.
  void polygon(const PointList& pts, const std::string& layer = "0") {
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const auto& a = pts[i];
      const auto& b = pts[(i + 1) % pts.size()];
      line(a.x, a.y, b.x, b.y, layer);
    }
  }
  // An axis-parallel square of four lines from its lower left corner.
  void square(double x, double y, double side, const std::string& layer = "0") {
    polygon({{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}, layer);
  }
  EntityList connect(double tol = 1.0, bool bypass = false, const LineConnectorOptions& opt = {}) const {
    return LineConnector::connect(lines, arcs, splines, tol, bypass, opt);
  }
};

}  // namespace korvane::testing_support
