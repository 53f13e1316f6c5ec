/*
 * Cross-checks a polygon's area by running several formulas over one vertex list and grading their
 * spread. The extended check takes those results for a figure, measures each against the first
 * method and picks a note from which methods disagree and what shape the figure has. The
 * coordinate estimate stands apart from both and works on the decimal text of the numbers. Nothing
 * is kept between calls.
 */
#include "core/checks/area_multi_check.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/format/number_format.h"
#include "core/checks/recalc_check.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

namespace {

// Twice the signed area of triangle o, a, b; the sign flips with the turning direction, which the
// fan sum below relies on.
double cross(const PointF& o, const PointF& a, const PointF& b) {
  return (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
}

double dist(const PointF& a, const PointF& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

MultiMethodCheck _verify_area_multi_method(std::span<const PointF> pts, double) {
  MultiMethodCheck out;
  if (pts.size() < 3) return {"—", "頂点不足", {}};
  // A repeated closing point is dropped so that it adds no zero-length edge; three points are left
  // alone, since a triangle needs them all.
  if (pts.size() >= 4 && dist(pts.back(), pts.front()) < 0.01) pts = pts.first(pts.size() - 1);
  if (pts.size() < 3) return {"—", "頂点不足", {}};
  const std::size_t n = pts.size();
  double fan = 0, heron = 0;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double c = cross(pts[0], pts[i], pts[i + 1]);
    fan += c;
    const double a = dist(pts[i], pts[i + 1]), b = dist(pts[0], pts[i + 1]), e = dist(pts[0], pts[i]);
    const double s = (a + b + e) / 2;
    // Heron's formula gives no sign, so each triangle borrows the sign of its cross product; in a
    // concave outline the triangles outside it then subtract. The floor at 0 keeps rounding in a
    // flat triangle from feeding a negative number to the square root.
    const double t = std::sqrt(std::max(s * (s - a) * (s - b) * (s - e), 0.0));
    heron += c >= 0 ? t : -t;
  }
  // The fan summed doubled triangle areas, hence the halving; absolute values make the result
  // independent of the vertex direction.
  const double values[4] = {std::fabs(_precision_shoelace(pts)), std::fabs(FormulaBuilder::_shoelace(pts)), std::fabs(fan) / 2,
                            std::fabs(heron)};
  for (int k = 0; k < 4; ++k) out.methods.emplace_back(kAreaMethodNames[k], values[k]);
  // Tested after the methods are stored, so a crossing outline still reports its four values, but
  // before the deviation, because agreeing values would otherwise earn it a good grade.
  if (_polygon_self_intersects(pts)) {
    out.grade = "低";
    out.details = "自己交差を検出（頂点の順序・入力座標を確認してください）";
    return out;
  }
  const double mean = (values[0] + values[1] + values[2] + values[3]) / 4;
  // The mean is the divisor below, so a vanishing area has to leave here.
  if (mean < 1e-12) {
    out.grade = "—";
    out.details = "面積ゼロ";
    return out;
  }
  double dev = 0;
  // The largest distance from the mean, in percent. Values 100, 100, 100 and 100.4 have mean 100.1
  // and deviate by about 0.30 %, which grades "中" and prints with two decimals next to a spread of
  // 0.40.
  for (double v : values) dev = std::max(dev, std::fabs(v - mean) / mean * 100);
  const double spread = *std::max_element(values, values + 4) - *std::min_element(values, values + 4);
  int dp = 1;
  if (dev < 0.0001) {
    out.grade = "高", dp = 6;
  } else if (dev < 0.01) {
    out.grade = "高", dp = 4;
  } else if (dev < 1.0) {
    out.grade = "中", dp = 2;
  } else {
    out.grade = "低", dp = 1;
  }
  out.details = "4手法の最大偏差: " + format_fixed(dev, dp) + "% (" + format_fixed(spread, dp) + " mm²)";
  return out;
}

ExtendedAreaCheck _verify_area_extended(const DrawingEntity& ent, const std::string& label) {
  ExtendedAreaCheck out;
  out.entity_id = ent.entity_id;
  out.label = label;
  out.shape_class = _classify_shape(ent);
  const MultiMethodCheck check = _verify_area_multi_method(ent.points, ent.area);
  out.confidence = check.grade;
  // Stays 0 when the check returned no methods or a zero area; the differences then stay 0 too and
  // count as matches.
  double primary = 0;
  for (const auto& [name, value] : check.methods) {
    if (name == kAreaMethodNames[0]) primary = value;
  }
  std::vector<std::string> unmatched;
  bool standard_matches = true;
  for (const auto& [name, value] : check.methods) {
    MethodComparison m{name, value, name == kAreaMethodNames[0], false, 0.0, 0.0};
    if (primary > 0) {
      m.diff = std::fabs(value - primary);
      m.diff_pct = m.diff / primary * 100;
    }
    m.match = m.diff_pct < 0.0001;
    if (!m.match && !m.is_primary) unmatched.push_back(name);
    if (name == kAreaMethodNames[1] && !m.match) standard_matches = false;
    out.methods.push_back(m);
  }
  // Picks out the third and fourth methods by fragments of their names, so renaming them in
  // kAreaMethodNames affects the choice of note.
  const bool only_triangles = std::all_of(unmatched.begin(), unmatched.end(), [](const std::string& nm) {
    return nm.find("三角") != std::string::npos || nm.find("ヘロン") != std::string::npos;
  });
  if (unmatched.empty()) {
    out.note.clear();
  } else if (out.shape_class == "円弧含有" && only_triangles) {
    out.note = "円弧セグメントを含むため、頂点ベース手法では弦近似。主計算の精度には影響なし。";
  } else if (out.shape_class == "スプライン含有" && only_triangles) {
    out.note = "スプライン曲線を含むため、頂点ベース手法では折線近似。主計算の精度には影響なし。";
  } else if (!standard_matches) {
    out.note = "座標値の大きさにより浮動小数点精度の影響あり。高精度版（Kahan補償加算）を採用。";
  }
  return out;
}

CoordinatePrecision _estimate_coordinate_precision(std::span<const PointF> pts) {
  if (pts.size() < 2) return {15, 0.001, "データ不足"};
  std::vector<int> counts;
  double m = 0;
  for (const PointF& p : pts) {
    for (double v : {p.x, p.y}) {
      if (!std::isfinite(v)) continue;
      m = std::max(m, std::fabs(v));
      // Ten decimals are written and the zeros stripped: 12.5 leaves "12.5" and counts 1, while
      // 100 leaves "100." and counts 0. The decimal point stops the stripping.
      std::string t = format_fixed(v, 10);
      while (t.back() == '0') t.pop_back();
      const auto dot = t.find('.');
      counts.push_back(static_cast<int>(t.size() - dot - 1));
    }
  }
  // The most frequent count; at equal frequency the one seen first.
  std::map<int, int> freq;
  for (int c : counts) ++freq[c];
  int d = counts.empty() ? 3 : counts.front();
  for (int c : counts) {
    if (freq[c] > freq[d]) d = c;
  }
  // Digits before the point, none below 1. With a largest coordinate of 1234.5 and two usual
  // decimals this gives 4 + 2 = 6 significant digits, a resolution of 0.01 and an uncertainty of 2
  // × 0.01 × 1000 = 20.
  const int int_digits = m >= 1 ? static_cast<int>(format_fixed(std::floor(m), 0).size()) : 0;
  const int sig = std::min(int_digits + d, 15);
  const double res = std::pow(10.0, -d);
  const double unc = 2 * res * 1000;
  return {sig, res,
          "座標最大値: " + format_fixed(m, 1) + "mm, 小数桁数: " + std::to_string(d) + "桁, 有効桁数: " +
              std::to_string(sig) + "桁, 分解能: " + format_fixed(res, 4) + "mm, 面積不確かさ: ±" + format_fixed(unc, 4) +
              "mm²/m²"};
}

}  // namespace korvane
