#include "core/core_figures_seam.h"

#include <cstdio>

namespace korvane::seam {

double precision_shoelace(const PointList& pts) {
  const std::size_t n = pts.size();
  if (n < 3) return 0.0;
  double cx = 0.0, cy = 0.0;
  for (const auto& p : pts) {
    cx += p.x;
    cy += p.y;
  }
  cx /= static_cast<double>(n);
  cy /= static_cast<double>(n);
  double s = 0.0, c = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    const double term = (a.x - cx) * (b.y - cy) - (b.x - cx) * (a.y - cy);
    const double y = term - c;
    const double t = s + y;
    c = (t - s) - y;
    s = t;
  }
  return s / 2.0;
}

std::string fixed(double x, int decimals, bool always_sign) {
  char buf[64];
  std::snprintf(buf, sizeof buf, always_sign ? "%+.*f" : "%.*f", decimals, x);
  return buf;
}

namespace {
FormulaRecord basic_record(std::string name, double area) {
  FormulaRecord f;
  f.formula_name = std::move(name);
  f.result = area;
  return f;
}
}  // namespace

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
