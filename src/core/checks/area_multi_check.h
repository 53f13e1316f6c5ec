// An area computed four independent ways from the same vertices, graded by
// how far the ways agree, and the precision of a drawing's coordinates
// estimated from the decimals they carry.
#pragma once

#include "core/figures/figure_model.h"

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// Method names in their fixed order; values in the points' units².
inline constexpr const char* kAreaMethodNames[4] = {"座標求積法（高精度）", "座標求積法（標準）", "三角形分割（外積）",
                                                    "ヘロン法"};

struct MultiMethodCheck {
  std::string grade;    // "高", "中", "低" or "—"
  std::string details;  // "4手法の最大偏差: …", "頂点不足", "面積ゼロ", …
  std::vector<std::pair<std::string, double>> methods;  // empty below 3 vertices
};

struct MethodComparison {
  std::string name;
  double value = 0.0;
  bool is_primary = false;
  bool match = false;
  double diff = 0.0;
  double diff_pct = 0.0;
};

struct ExtendedAreaCheck {
  long long entity_id = 0;
  std::string label;
  std::string shape_class;
  std::vector<MethodComparison> methods;
  std::string confidence;  // the grade
  std::string note;
};

struct CoordinatePrecision {
  int significant_digits = 15;
  double resolution_mm = 0.001;
  std::string details;
};

// The four-method check; `area_primary` takes no part in it.
MultiMethodCheck _verify_area_multi_method(std::span<const PointF> pts, double area_primary);

// The check of one figure with each method compared to the primary one.
ExtendedAreaCheck _verify_area_extended(const DrawingEntity& ent, const std::string& label = "");

// Significant digits and resolution of the coordinates from the most
// frequent number of decimals they carry.
CoordinatePrecision _estimate_coordinate_precision(std::span<const PointF> pts);

}  // namespace korvane
