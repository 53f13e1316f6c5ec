// A drawing of plain LINEs and traced shapes built in code for the tests of
// the candidate sources.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/candidate_shapes.h"
#include "core/figures/manual_shape.h"

#include <memory>

namespace korvane::testing_support {

struct CandidateDrawing {
  EntityList all;
  ManualShapePtrList shapes;
  long long next_id = 1;

  EntityPtr line(double x1, double y1, double x2, double y2) {
    auto e = std::make_shared<DrawingEntity>("LINE", next_id++);
    e->points = {{x1, y1}, {x2, y2}};
    all.push_back(e);
    return e;
  }
  // A traced rectangle between the two corners.
  void trace(double x0, double y0, double x1, double y1, bool closed = true) {
    auto ms = std::make_shared<ManualShape>(static_cast<long long>(shapes.size()));
    ms->vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    ms->closed = closed;
    shapes.push_back(ms);
  }
  void trace_size(double x, double y, double w, double h, bool closed = true) {
    trace(x, y, x + w, y + h, closed);
  }
};

}  // namespace korvane::testing_support
