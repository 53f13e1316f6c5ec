/*
 * Builds calculation-basis records that hold just a formula name and the area passed in; the
 * points, radius and ring areas are not read, so the caller's area is taken as it stands.
 */
#include "core/core_figures_seam.h"


namespace korvane::seam {

namespace {
FormulaRecord basic_record(std::string name, double area) {
  FormulaRecord f;
  f.formula_name = std::move(name);
  f.result = area;
  return f;
}
}  // namespace

// Gives no record, so callers must accept an empty result.
std::optional<FormulaRecord> for_rectangle(const PointList& pts, double area) {
  return std::nullopt;
}

FormulaRecord for_polygon(const PointList& pts, double area) {
  return basic_record("ガウスの面積公式（シューレース公式）", area);
}

FormulaRecord for_circle(double cx, double cy, double r, double area) {
  return basic_record("円の面積公式", area);
}

FormulaRecord for_hatch(const std::vector<double>& boundary_areas, double total_area,
                        const std::optional<std::vector<bool>>& holes) {
  return basic_record("ハッチング面積", total_area);
}

}  // namespace korvane::seam
