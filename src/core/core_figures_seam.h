// The calculation-basis builders as the drawing readers call them, in one
// place.
#pragma once

#include "core/figure_model.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::seam {

std::optional<FormulaRecord> for_rectangle(const PointList& pts, double area);
FormulaRecord for_polygon(const PointList& pts, double area);
FormulaRecord for_circle(double cx, double cy, double r, double area);
FormulaRecord for_hatch(const std::vector<double>& boundary_areas, double total_area,
                        const std::optional<std::vector<bool>>& holes);

}  // namespace korvane::seam
