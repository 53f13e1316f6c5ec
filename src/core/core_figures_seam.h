// Calls into the shared area arithmetic, number formatting and the
// calculation-basis builders, gathered in one place for the drawing readers.
#pragma once

#include "core/figure_model.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane::seam {

// Signed area about the mean of the vertices, with compensated summation.
double precision_shoelace(const PointList& pts);

// {x:d} and {x:+d}: fixed decimals, ties to even on the binary value.
std::string fixed(double x, int decimals, bool always_sign = false);

std::optional<FormulaRecord> for_rectangle(const PointList& pts, double area);
FormulaRecord for_polygon(const PointList& pts, double area);
FormulaRecord for_circle(double cx, double cy, double r, double area);
FormulaRecord for_hatch(const std::vector<double>& boundary_areas, double total_area,
                        const std::optional<std::vector<bool>>& holes);

}  // namespace korvane::seam
